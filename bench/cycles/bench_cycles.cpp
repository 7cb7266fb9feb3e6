// Whole download cycles (the thread the main window starts) against the local test platform:
//
//   first cycle: 200 courseware packages of 512 KB and 30 papers of 25 questions, from a
//   student with nothing stored: wall time, payload bytes, requests and peak memory, beside
//   plain libcurl fetching the same files over one reused connection in the same run, and
//   the same with one flush to the disk at its end (the cycle flushes before its rows);
//
//   idle cycle: nothing new on the platform: requests, database opens and time, beside plain
//   libcurl sending the same requests.
//
// Peak memory is the process's high-water mark, reset before each measured part. Times are
// medians of kRuns runs (kIdleRuns for the idle cycle); each ratio is the median of the runs'
// ratios, printed beside its target.
#include "bench/support/BenchPackage.h"
#include "bench/support/BenchPlatform.h"
#include "bench/support/Median.h"
#include "bench/support/ProcStatus.h"
#include "bench/support/QuietDisk.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/sync/AutoDownloadThread.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/win/Messages.h"
#include "tools/testplatform/PlatformServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

struct sqlite3;

// Every database file opened by the program goes through here.
static std::atomic<int> g_databaseOpens {0};
extern "C" int __real_sqlite3_open_v2(const char *name, sqlite3 **db, int flags, const char *vfs);
extern "C" int __wrap_sqlite3_open_v2(const char *name, sqlite3 **db, int flags, const char *vfs)
{
    ++g_databaseOpens;
    return __real_sqlite3_open_v2(name, db, flags, vfs);
}

namespace {

constexpr int kPackages = 200;
constexpr qsizetype kPackageSize = 512 * 1024;
constexpr int kPapers = 30;
constexpr int kQuestions = 25;
constexpr int kRuns = 3;
// Idle cycles are short, so more of them keep the median steady on a busy machine.
constexpr int kIdleRuns = 21;
constexpr double kFirstTarget = 1.3;
constexpr double kIdleTarget = 3;
using bench::kDateFormat;
using bench::median;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

const char *verdict(double ratio, double target)
{
    return ratio <= target ? "holds" : "missed";
}

// The process's peak resident memory since the last reset, in MB.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}
double peakMb()
{
    return bench::statusMb("VmHWM");
}

// A question document of about 4 KB.
QByteArray makeQuestion(int paper, int question)
{
    QString text = QStringLiteral("第%1题：").arg(question);
    while (text.size() < 1300)
        text += QStringLiteral("已知函数求其最小值，");
    return QStringLiteral("<paper><question type=\"1\" id=\"1\">%1 (%2)</question></paper>")
        .arg(text)
        .arg(paper)
        .toUtf8();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section('/', 0, -2));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct Request {
    QByteArray target;
    QByteArray body;
    bool post;
};

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

size_t writeToFile(char *data, size_t size, size_t count, void *file)
{
    return std::fwrite(data, size, count, static_cast<FILE *>(file));
}

// The same files with one easy handle; false on any failure.
bool curlFetchAll(const std::vector<QByteArray> &urls, const QString &folder)
{
    CURL *curl = curl_easy_init();
    bool ok = true;
    int n = 0;
    for (const QByteArray &url : urls) {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/f%1").arg(n++));
        FILE *f = std::fopen(path.constData(), "wb");
        if (!f) {
            ok = false;
            break;
        }
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, f);
        const CURLcode rc = curl_easy_perform(curl);
        std::fclose(f);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (rc != CURLE_OK || status != 200) {
            ok = false;
            break;
        }
    }
    curl_easy_cleanup(curl);
    return ok;
}

// The requests a cycle sent, replayed with one easy handle.
bool curlReplay(const QString &base, const QList<Request> &requests)
{
    CURL *curl = curl_easy_init();
    bool ok = true;
    for (const Request &r : requests) {
        const QByteArray url = base.toUtf8() + r.target;
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        if (r.post) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.constData());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(r.body.size()));
        } else {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        if (curl_easy_perform(curl) != CURLE_OK)
            ok = false;
    }
    curl_easy_cleanup(curl);
    return ok;
}

// The main window's handle: takes the badge refreshes and drops them.
class Sink : public QObject {
public:
    Sink() { handle = win::registerHandle(this); }
    win::Handle handle = 0;
};

// Runs one download cycle as the main window starts it; its wall time in ms.
double runCycle()
{
    QTimer timer;
    timer.setInterval(60000);
    const auto t0 = Clock::now();
    QPointer<QThread> thread = new TAutoDownloadThread(&timer, QString(), QDateTime(), QDateTime(), true);
    QEventLoop loop;
    QObject::connect(thread, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (thread)
        loop.exec();
    return msSince(t0);
}

int rowCount(db::Connection &c, const QString &table)
{
    db::Recordset rs;
    if (!rs.open(c, QStringLiteral("select count(*) from ") + table) || rs.isEmpty())
        return -1;
    return rs.field(0).asInteger();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    QTemporaryDir programDir;
    QDir(programDir.path()).mkpath(QStringLiteral("Data"));
    QDir(programDir.path()).mkpath(QStringLiteral("log"));
    const QString dbFile = programDir.path() + QStringLiteral("/Data/Tavinor.sdb");
    if (!QFile::copy(QStringLiteral(CORVELLO_BUILT_DB), dbFile)) {
        std::fprintf(stderr, "cannot copy the delivered database\n");
        return 1;
    }
    QFile::setPermissions(dbFile, QFile::ReadOwner | QFile::WriteOwner);
    base::setProgramDir(programDir.path());

    // The platform's files on disk, served from there.
    QTemporaryDir served;
    std::mt19937 rng(20260305);
    QByteArray content(kPackageSize - 96, Qt::Uninitialized);
    for (char &c : content)
        c = char(rng());
    testplatform::PlatformServer server;
    if (!server.start(0)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    qputenv("CORVELLO_PLATFORM", server.baseUrl().toUtf8());
    std::vector<QByteArray> urls;
    qint64 fileBytes = 0;
    const QDateTime published
        = QDateTime::fromString(QDateTime::currentDateTime().addSecs(-60).toString(kDateFormat), kDateFormat);
    const QString down = published.toString(kDateFormat);
    const QString created = published.addDays(-1).toString(kDateFormat);
    QString courseware;
    for (int n = 0; n < kPackages; ++n) {
        const QByteArray package = bench::makePackage(n, content);
        const QString path = QStringLiteral("/Courseware/bench/p%1.csw").arg(n);
        if (package.isEmpty() || !writeFile(served.path() + path, package))
            return 1;
        fileBytes += package.size();
        urls.push_back(server.url(path).toUtf8());
        courseware += bench::coursewareItem(n, package.size(), down, created);
    }
    QString papers;
    for (int p = 0; p < kPapers; ++p) {
        QString questions;
        for (int q = 1; q <= kQuestions; ++q) {
            const QString path = QStringLiteral("/Question/bench/e%1/q%2.xml").arg(p).arg(q);
            const QByteArray bytes = makeQuestion(p, q);
            if (!writeFile(served.path() + path, bytes))
                return 1;
            fileBytes += bytes.size();
            urls.push_back(server.url(path).toUtf8());
            questions += bench::questionItem(p, q);
        }
        papers += bench::paperItem(p, kQuestions, down, created, questions);
    }
    server.serveFolder(QStringLiteral("/"), served.path());

    bench::installLists(server, published, courseware, papers);

    {
        db::Connection c;
        if (!openProgramDatabase(c))
            return 1;
        c.execute(QStringLiteral(
                      "UPDATE SysParams SET ParamValue = :base || substr(ParamValue, 7 + instr(substr(ParamValue, 8), "
                      "'/')) WHERE ParamValue LIKE 'http://%' AND instr(substr(ParamValue, 8), '/') > 0"),
            {{QStringLiteral("base"), server.baseUrl()}});
        c.execute(QStringLiteral("update SysParams set ParamValue='bench' where ParamKey='UserId'"));
    }
    g_CurUserId.set(QStringLiteral("bench"));
    g_UserInfo.update([](TUserInfo &u) {
        u.g_UserId = QStringLiteral("yz_1");
        u.g_Password = QStringLiteral("pw");
    });
    TfrmDM dm;
    Sink mainWindow;
    g_MainHandle.store(mainWindow.handle);

    std::vector<double> cycleMs, curlMs, firstRatios, flushedMs, flushedRatios;
    double cyclePeak = 0, curlPeak = 0;
    int cycleRequests = 0;
    for (int run = 0; run < kRuns; ++run) {
        {
            db::Connection c;
            openProgramDatabase(c);
            for (const char *table : {"CswFiles", "Papers", "PaperQuestion", "DownloadLog"})
                c.execute(QStringLiteral("delete from ") + QLatin1String(table));
            QDir(programDir.path() + QStringLiteral("/csw")).removeRecursively();
            QDir(programDir.path() + QStringLiteral("/Paper")).removeRecursively();
        }
        server.clearLog();
        bench::quietDisk();
        resetPeak();
        cycleMs.push_back(runCycle());
        cyclePeak = std::max(cyclePeak, peakMb());
        cycleRequests = server.requestCount();
        db::Connection c;
        openProgramDatabase(c);
        if (rowCount(c, QStringLiteral("CswFiles")) != kPackages || rowCount(c, QStringLiteral("Papers")) != kPapers) {
            std::fprintf(stderr, "the cycle stored %d of %d packages and %d of %d papers\n",
                rowCount(c, QStringLiteral("CswFiles")), kPackages, rowCount(c, QStringLiteral("Papers")), kPapers);
            return 1;
        }

        QTemporaryDir out;
        bench::quietDisk();
        resetPeak();
        const auto t0 = Clock::now();
        if (!curlFetchAll(urls, out.path())) {
            std::fprintf(stderr, "libcurl failed\n");
            return 1;
        }
        curlMs.push_back(msSince(t0));
        curlPeak = std::max(curlPeak, peakMb());
        firstRatios.push_back(cycleMs.back() / curlMs.back());
        // The cycle brings every file to the disk before its row: the raw library's files
        // brought there with one flush at the end, for comparison.
        bench::quietDisk();
        flushedMs.push_back(msSince(t0));
        flushedRatios.push_back(cycleMs.back() / flushedMs.back());
    }

    // Idle: the platform has nothing newer than what the first cycle stored.
    std::vector<double> idleMs, replayMs, idleRatios;
    int idleRequests = 0, idleOpens = 0;
    QList<Request> replay;
    for (int run = 0; run < kIdleRuns; ++run) {
        server.clearLog();
        const int opens = g_databaseOpens.load();
        idleMs.push_back(runCycle());
        idleOpens = g_databaseOpens.load() - opens;
        idleRequests = server.requestCount();
        replay.clear();
        for (const testplatform::Request &r : server.requests())
            replay.append({r.target, r.body, r.method == "POST"});
        const auto t0 = Clock::now();
        if (!curlReplay(server.baseUrl(), replay)) {
            std::fprintf(stderr, "libcurl replay failed\n");
            return 1;
        }
        replayMs.push_back(msSince(t0));
        idleRatios.push_back(idleMs.back() / replayMs.back());
    }
    const double cycle = median(cycleMs), curl = median(curlMs), firstRatio = median(firstRatios);
    const double flushed = median(flushedMs), flushedRatio = median(flushedRatios);
    const double idle = median(idleMs), replayed = median(replayMs), idleRatio = median(idleRatios);

    const double mb = fileBytes / 1e6;
    std::printf("first cycle: %d packages of 512 KB, %d papers of %d questions; %.1f MB of files; median of %d runs\n",
        kPackages, kPapers, kQuestions, mb, kRuns);
    std::printf("  download cycle:           %9.1f ms  %7.1f MB/s  %5d requests  peak %6.1f MB\n", cycle,
        mb / (cycle / 1000), cycleRequests, cyclePeak);
    std::printf("  plain libcurl, same files: %8.1f ms  %7.1f MB/s  %5zu requests  peak %6.1f MB\n", curl,
        mb / (curl / 1000), urls.size(), curlPeak);
    std::printf("  ratio cycle / libcurl: %.2f  (target at most %.1f: %s)\n", firstRatio, kFirstTarget,
        verdict(firstRatio, kFirstTarget));
    std::printf("  plain libcurl, then one flush: %4.1f ms\n", flushed);
    std::printf("  ratio cycle / libcurl with the flush: %.2f\n", flushedRatio);
    std::printf("idle cycle (nothing new), median of %d runs\n", kIdleRuns);
    std::printf(
        "  download cycle:           %9.1f ms  %5d requests  %3d database opens\n", idle, idleRequests, idleOpens);
    std::printf(
        "  plain libcurl, same requests: %5.1f ms  %5lld requests\n", replayed, static_cast<long long>(replay.size()));
    std::printf("  ratio cycle / libcurl: %.2f  (target at most %.0f: %s)\n", idleRatio, kIdleTarget,
        verdict(idleRatio, kIdleTarget));
    server.stop();
    curl_global_cleanup();
    return 0;
}
