// One courseware step listing 200 packages of 512 KB from the local test platform (list
// request, fetch, header read, file move and row insert per package), against plain libcurl
// fetching the same 200 files to disk over one reused connection. Prints the medians of
// kRuns runs and the median of the runs' ratios beside its target; and, since the step brings
// each package to the disk before its row commits, libcurl's time with one flush added.
#include "bench/support/BenchPackage.h"
#include "bench/support/Median.h"
#include "bench/support/QuietDisk.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/sync/DownloadCenter.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "tools/testplatform/PlatformServer.h"
#include "tools/testplatform/SoapService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using bench::median;

constexpr int kPackages = 200;
// The 512 KB includes the package framing: content is made 96 bytes shorter, and totalBytes sums
// the actual package sizes.
constexpr qsizetype kPackageSize = 512 * 1024;
// With three runs, each median is the second of the sorted values.
constexpr int kRuns = 3;
constexpr double kTargetRatio = 1.2;

using Clock = std::chrono::steady_clock;

// Uses a steady clock, so wall-clock adjustments during a run do not distort the time.
double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// libcurl write callback. Returning fewer items than given makes libcurl abort the transfer with a
// write error.
size_t writeToFile(char *data, size_t size, size_t count, void *file)
{
    return std::fwrite(data, size, count, static_cast<FILE *>(file));
}

// Fetches every URL into folder with one easy handle; the number of connections opened, or -1.
long curlFetchAll(const std::vector<QByteArray> &urls, const QString &folder)
{
    // A single easy handle is reused for every URL, so libcurl can keep the connection to the
    // server open between requests.
    CURL *curl = curl_easy_init();
    long connections = 0;
    int n = 0;
    for (const QByteArray &url : urls) {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/f%1.csw").arg(n++));
        FILE *f = std::fopen(path.constData(), "wb");
        if (!f)
            return -1;
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, f);
        const CURLcode rc = curl_easy_perform(curl);
        std::fclose(f);
        long status = 0, opened = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // CURLINFO_NUM_CONNECTS counts only connections the last transfer had to open (0 when it
        // reused one), so the sum is 1 when one connection served all the files.
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &opened);
        if (rc != CURLE_OK || status != 200)
            return -1;
        connections += opened;
    }
    curl_easy_cleanup(curl);
    return connections;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    QTemporaryDir programDir;
    QDir(programDir.path()).mkpath(QStringLiteral("Data"));
    if (!QFile::copy(QStringLiteral(CORVELLO_BUILT_DB), programDir.path() + QStringLiteral("/Data/Tavinor.sdb"))) {
        std::fprintf(stderr, "cannot copy the delivered database\n");
        return 1;
    }
    // The copy is made owner-writable so the step can insert rows into it.
    QFile::setPermissions(
        programDir.path() + QStringLiteral("/Data/Tavinor.sdb"), QFile::ReadOwner | QFile::WriteOwner);
    base::setProgramDir(programDir.path());

    testplatform::PlatformServer server;
    if (!server.start(0)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    qputenv("CORVELLO_PLATFORM", server.baseUrl().toUtf8());

    // A fixed seed gives the same package bytes on every execution of the benchmark.
    std::mt19937 rng(20260305);
    QByteArray content(kPackageSize - 96, Qt::Uninitialized);
    for (char &c : content)
        c = char(rng());
    std::vector<QByteArray> urls;
    qint64 totalBytes = 0;
    QString list = QStringLiteral("<CourseWareList><Result>0</Result><Courseware>");
    for (int n = 0; n < kPackages; ++n) {
        const QByteArray package = bench::makePackage(n, content);
        totalBytes += package.size();
        server.addFile(QStringLiteral("/Courseware/bench/p%1.csw").arg(n), package);
        urls.push_back(server.url(QStringLiteral("/Courseware/bench/p%1.csw").arg(n)).toUtf8());
        list += QStringLiteral("<Item><FileId>B%1</FileId><FileName>bench@p%1</FileName><Title>p</Title>"
                               "<FileSize>%2</FileSize><DownDate>2014-03-05 09:00:00</DownDate>"
                               "<CreateDate>2014-03-04 08:00:00</CreateDate></Item>")
                    .arg(n)
                    .arg(package.size());
    }
    list += QStringLiteral("</Courseware></CourseWareList>");
    const auto soap = testplatform::SoapService::install(server);
    // The same full list is returned whatever the request holds, so every run is offered all 200
    // packages.
    soap->add(QStringLiteral("GetCourseWareList"), [list](const QString &) { return list; });
    // The server time is fixed once here, at setup.
    server.setReply("POST", QStringLiteral("/Interface/GetServerTime.ashx"),
        testplatform::Reply::text(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));

    {
        db::Connection c;
        if (!openProgramDatabase(c)) {
            std::fprintf(stderr, "cannot open the database\n");
            return 1;
        }
        // Points the program's web and file addresses at the local server and sets the stored user
        // id the step runs as.
        c.execute(QStringLiteral("update SysParams set ParamValue=:v where ParamKey='WebServer'"),
            {{QStringLiteral("v"), server.url(QStringLiteral("/"))}});
        c.execute(QStringLiteral("update SysParams set ParamValue=:v where ParamKey='FtpServer'"),
            {{QStringLiteral("v"), server.url(QStringLiteral("/Courseware/"))}});
        c.execute(QStringLiteral("update SysParams set ParamValue='bench' where ParamKey='UserId'"));
    }
    g_CurUserId.set(QStringLiteral("bench"));
    g_UserInfo.update([](TUserInfo &u) {
        u.g_UserId = QStringLiteral("yz_1");
        u.g_Password = QStringLiteral("pw");
    });

    std::vector<double> stepMs, curlMs, ratios, flushedMs, flushedRatios;
    long curlConnections = 0;
    for (int run = 0; run < kRuns; ++run) {
        // The step, from a student with nothing stored.
        {
            db::Connection c;
            openProgramDatabase(c);
            // Clearing the rows and the csw folder makes each run download and store all kPackages
            // again from an empty start.
            c.execute(QStringLiteral("delete from CswFiles"));
            QDir(programDir.path() + QStringLiteral("/csw")).removeRecursively();
            TDownloadCenter center(0, false);
            // Flushes the previous part's writes so they are not charged to this timed part.
            bench::quietDisk();
            const auto t0 = Clock::now();
            center.DownloadDailyCoursewares();
            const double ms = msSince(t0);
            // The run counts only if every package was stored; otherwise the benchmark stops with
            // an error.
            if (center.downloadMgr().m_nSucceeded != kPackages) {
                std::fprintf(
                    stderr, "the step stored %d of %d packages\n", center.downloadMgr().m_nSucceeded, kPackages);
                return 1;
            }
            stepMs.push_back(ms);
        }
        // The raw library fetching the same files.
        {
            QTemporaryDir out;
            bench::quietDisk();
            const auto t0 = Clock::now();
            // Overwritten on each run, so the printed connection count is the last run's.
            curlConnections = curlFetchAll(urls, out.path());
            const double ms = msSince(t0);
            if (curlConnections < 0) {
                std::fprintf(stderr, "libcurl failed\n");
                return 1;
            }
            curlMs.push_back(ms);
            // The step brings every package to the disk before its row: the raw library's
            // files brought there with one flush at the end, for comparison.
            bench::quietDisk();
            // Measured from the same t0, so this time is the fetch plus the one sync.
            flushedMs.push_back(msSince(t0));
        }
        // Ratios are taken per run and their median is reported, which can differ from the ratio
        // of medians. For example, steps 1000, 2000, 1500 ms against curl 500, 1500, 2000 ms give
        // a median ratio of 1.33, while the ratio of medians is 1.0.
        ratios.push_back(stepMs.back() / curlMs.back());
        flushedRatios.push_back(stepMs.back() / flushedMs.back());
    }
    const double step = median(stepMs), curl = median(curlMs), ratio = median(ratios);
    const double flushed = median(flushedMs), flushedRatio = median(flushedRatios);

    // MB here means 10^6 bytes; the throughput is mb / (ms / 1000), so 100 MB in 2000 ms prints
    // 50.0 MB/s.
    const double mb = totalBytes / 1e6;
    std::printf("%d packages, %.1f MB, median of %d runs\n", kPackages, mb, kRuns);
    std::printf("courseware step (list, fetch, file, row): %8.1f ms  %7.1f MB/s\n", step, mb / (step / 1000));
    std::printf("plain libcurl, one connection (%ld opened): %8.1f ms  %7.1f MB/s\n", curlConnections, curl,
        mb / (curl / 1000));
    std::printf("ratio step / libcurl: %.2f  (target at most %.1f: %s)\n", ratio, kTargetRatio,
        ratio <= kTargetRatio ? "holds" : "missed");
    std::printf("plain libcurl, then one flush to the disk: %8.1f ms  %7.1f MB/s\n", flushed, mb / (flushed / 1000));
    std::printf("ratio step / libcurl with the flush: %.2f\n", flushedRatio);
    server.stop();
    curl_global_cleanup();
    return 0;
}
