// The download steps' reply readers, each run as a whole step against a fake service that
// answers with the input, a fresh copy of the student's tables and a file server on
// 127.0.0.1 that answers every fetch (packages with a small package, anything else with a
// small question file), so what a reply names is fetched, composed and stored. The first
// byte picks the step, the rest is the reply.
// Invariants: a refused reply (empty, not XML, status "1", or one item that does not
// convert) stores nothing and fetches nothing; a list step stores all of a reply or none of
// it; files land only in the program's own folders for downloads, never outside the
// program folder and never over the database.

#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/remote/WebService_pellwickSoap.h"
#include "client/sync/DownloadCenter.h"
#include "fuzz/support/ClientProcess.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/base/Clock.h"
#include "platform/base/JetDate.h"
#include "platform/base/ProgramDir.h"
#include "platform/compose/PackageWriter.h"
#include "platform/db/Recordset.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include <httplib.h>
#include <pugixml.hpp>

namespace {

const QString kUser = QStringLiteral("stu1");
const QStringList kTables {QStringLiteral("Homework"), QStringLiteral("RecommandReading"),
    QStringLiteral("ClassNotice"), QStringLiteral("Questions"), QStringLiteral("Papers"),
    QStringLiteral("PaperQuestion"), QStringLiteral("CswFiles")};

// Pins base::now() for the whole run, so expect() and the step judge DownDate against the same
// moment. For example, a DownDate of 2014-03-05 14:22:08 is later and skipped, while 14:22:07 is
// equal and so not later.
class FixedClock : public base::IClock {
public:
    QDateTime now() const override { return base::parseDateText(QStringLiteral("2014-03-05 14:22:07")); }
    qint64 tickMs() const override { return 0; }
};

// Set from each input before the step runs. FakeService hands it back unchanged for every call.
QString g_reply;

class FakeService : public WebService_pellwickSoap {
public:
    // Both arguments are ignored and the call always succeeds with status 200, so any refusal a
    // check sees comes from reading the reply text, not from the transport.
    net::SoapResult invoke(const QString &, const QString &) override
    {
        net::SoapResult r;
        r.ok = true;
        r.text = g_reply;
        r.httpStatus = 200;
        return r;
    }
};

// Every request answered, and counted.
class FileServer {
public:
    FileServer()
    {
        m_package = package();
        // Counts every GET and POST before answering. A path ending in .csw or .mer, compared in
        // lower case, gets the built package. Any other path gets the small question file.
        const auto answer = [this](const httplib::Request &req, httplib::Response &res) {
            ++m_requests;
            const QString path = QString::fromStdString(req.path).toLower();
            if (path.endsWith(QLatin1String(".csw")) || path.endsWith(QLatin1String(".mer")))
                res.set_content(m_package.toStdString(), "application/octet-stream");
            else
                res.set_content("<paper><question type=\"1\" id=\"1\">题</question></paper>", "text/xml");
        };
        m_server.Get(".*", answer);
        m_server.Post(".*", answer);
        // Takes a free loopback port. A value of zero or less means there is no port, and the run
        // stops because no fetch could be answered.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            fuzz::fail(__FILE__, __LINE__, QStringLiteral("the file server does not start"));
        // The socket listens from the bind on: requests wait in its queue until the loop runs.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    // stop() must come first: listen_after_bind() only returns once the server is stopped, so
    // joining first would wait forever.
    ~FileServer()
    {
        m_server.stop();
        m_thread.join();
    }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    // m_requests is atomic because the handler runs on the server's thread while the fuzz thread
    // reads and clears the count.
    int requests() const { return m_requests; }
    void clear() { m_requests = 0; }

private:
    // Built once, in memory, through a PackageWriter over a QBuffer: header, then body, then one
    // entry, then finish.
    static QByteArray package()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        compose::PackageWriter w(buffer);
        TCswFileInfo info;
        info.cDate = QStringLiteral("2014-02-01 08:30:00");
        info.cTitle = QStringLiteral("课件一");
        info.cGrade = 7;
        info.cSubject = 2;
        info.cColume = 1;
        info.cFileId = QStringLiteral("F100");
        w.writeHeader(info);
        w.beginBody(info.cTitle, 1);
        w.addEntry(QStringLiteral("F100.xml"),
            QByteArrayLiteral("<paper><question type=\"1\" id=\"1\">题</question></paper>"));
        w.finish();
        return bytes;
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_requests {0};
    QByteArray m_package;
};

// Allocated once and never deleted. The atexit handler in LLVMFuzzerInitialize releases its
// members one by one in a fixed order.
struct Process {
    FixedClock clock;
    std::unique_ptr<FileServer> server;
    std::unique_ptr<TfrmDM> dm;
    std::unique_ptr<TDownloadCenter> center;
    db::Connection cnn;
};
Process *g_process = nullptr;

// True when execute reports zero or more rows.
bool exec(const QString &sql, const db::Params &params = {})
{
    return g_process->cnn.execute(sql, params) >= 0;
}

// Delete then insert, so the key ends up with exactly one row whether or not it existed before.
void setParam(const QString &key, const QString &value)
{
    exec(QStringLiteral("delete from SysParams where ParamKey=:k"), {{QStringLiteral("k"), key}});
    exec(QStringLiteral("insert into SysParams(ParamKey, ParamValue) values(:k, :v)"),
        {{QStringLiteral("k"), key}, {QStringLiteral("v"), value}});
}

// Rows in rowid order, so two snapshots are equal only when the same rows appear in the same order
// with the same values.
QString snapshot(const QString &table)
{
    return fuzz::rowsOf(g_process->cnn, QStringLiteral("select * from %1 order by rowid").arg(table));
}

// Distinct PKIDs of kUser's rows in ascending order, directly comparable with the sorted,
// deduplicated list that expect() builds. A failed query stops the run.
QList<qint64> pkids(const QString &table)
{
    db::Recordset rs;
    QList<qint64> out;
    if (!rs.open(g_process->cnn,
            QStringLiteral("select distinct PKID from %1 where UserId=:u order by PKID").arg(table),
            {{QStringLiteral("u"), kUser}}))
        fuzz::fail(__FILE__, __LINE__, rs.lastError());
    for (rs.first(); !rs.eof(); rs.next())
        out << rs.field(0).asLargeInt();
    return out;
}

// --- what the reply format allows, read independently ------------------------------------

QString textOf(const pugi::xml_node &item, const char *name)
{
    return QString::fromUtf8(item.child(name).text().get());
}

// Requires an optional sign followed by ASCII digits only, within the qint32 range. For example,
// "2147483648" matches the pattern and converts, but exceeds the maximum, so it fails. " 7" fails
// the pattern.
bool strictInt(const pugi::xml_node &item, const char *name)
{
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = textOf(item, name);
    bool ok = false;
    t.toLongLong(&ok);
    const qint64 v = t.toLongLong();
    return digits.match(t).hasMatch() && ok && v >= std::numeric_limits<qint32>::min()
        && v <= std::numeric_limits<qint32>::max();
}

// Blank or whitespace-only text passes. Anything else must pass strictInt.
bool optionalInt(const pugi::xml_node &item, const char *name)
{
    return textOf(item, name).trimmed().isEmpty() || strictInt(item, name);
}

// nullopt whenever parseDateText yields an invalid QDateTime.
std::optional<QDateTime> date(const pugi::xml_node &item, const char *name)
{
    const QDateTime d = base::parseDateText(textOf(item, name));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

// Compares the date first, then milliseconds since midnight. An equal moment is not later.
bool isLater(const QDateTime &d, const QDateTime &now)
{
    return d.date() > now.date()
        || (d.date() == now.date() && d.time().msecsSinceStartOfDay() > now.time().msecsSinceStartOfDay());
}

// Only element children count as items, so text or comments between items are ignored.
QList<pugi::xml_node> elements(const pugi::xml_node &parent)
{
    QList<pugi::xml_node> out;
    for (pugi::xml_node n : parent.children()) {
        if (n.type() == pugi::node_element)
            out << n;
    }
    return out;
}

enum Step { Homework, Reading, Notice, TeacherReply, Paper, Courseware, StepCount };

struct Expectation {
    bool refused = false;
    QList<qint64> listed; // the PKIDs a list step stores when it takes the reply
};

// Decides acceptance from the reply alone, before the step runs. A blank reply, unparsable XML, no
// root element, or a Result of "1" means refused. Otherwise each item in the step's list element
// is checked, and one bad item refuses the whole reply. For example, a Homework list with valid
// items of PkId 9 and 3 gives listed [3, 9].
Expectation expect(Step step, const QString &reply, const QDateTime &now)
{
    Expectation e;
    if (reply.trimmed().isEmpty())
        return {true, {}};
    const QByteArray bytes = reply.toUtf8();
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default, pugi::encoding_utf8)
        || !doc.document_element())
        return {true, {}};
    const pugi::xml_node root = doc.document_element();
    // The text is trimmed, so " 1 " also refuses. Any other Result value, or none at all, goes on
    // to the items.
    if (QString::fromUtf8(root.child("Result").text().get()).trimmed() == QLatin1String("1"))
        return {true, {}};
    // Picks the list element for the step. If it is missing, root.child gives an empty node,
    // elements() finds no items, and the reply is taken with nothing listed.
    const char *list = step == Homework ? "Homework"
        : step == Reading               ? "Recommandation"
        : step == Notice                ? "Announcement"
        : step == TeacherReply          ? "Questions"
        : step == Paper                 ? "PaperList"
                                        : "Courseware";
    for (const pugi::xml_node &item : elements(root.child(list))) {
        bool ok = true;
        switch (step) {
        case Homework: {
            const auto down = date(item, "DownDate");
            // The skip happens before any field is validated. A future item, say DownDate
            // 2014-03-06 with PkId "x", is passed over and does not refuse the reply.
            if (down && isLater(*down, now))
                continue;
            ok = down && strictInt(item, "PkId") && optionalInt(item, "Subject") && date(item, "CreateDate")
                && strictInt(item, "ColumnType");
            break;
        }
        case Reading:
        case Notice:
            ok = strictInt(item, "PkId") && date(item, "DownDate") && date(item, "CreateDate");
            break;
        // Teacher replies have no PkId check and add nothing to listed.
        case TeacherReply:
            ok = date(item, "AskDate") && optionalInt(item, "Subject") && date(item, "AnswerDate");
            break;
        case Paper: {
            const auto down = date(item, "DownDate");
            if (down && isLater(*down, now))
                continue;
            ok = down && date(item, "CreateDate") && date(item, "EP_CreateTime");
            for (const char *n : {"EP_Code", "Subject_Id", "Grade_Id", "EP_Count", "EP_ExamTime", "EP_TotalPoints"})
                ok = ok && strictInt(item, n);
            // Each question of a paper must carry all four integer fields. One bad question
            // refuses the whole reply.
            for (const pugi::xml_node &q : elements(item.child("Questions"))) {
                for (const char *n : {"EQ_Code", "Epeq_Serial", "Epeq_Point", "EQ_Zkg"})
                    ok = ok && strictInt(q, n);
            }
            break;
        }
        default: {
            const auto down = date(item, "DownDate");
            if (down && isLater(*down, now))
                continue;
            ok = down && strictInt(item, "FileSize") && date(item, "CreateDate");
            break;
        }
        }
        if (!ok)
            return {true, {}};
        // Only the three list steps record PkIds. The text was already accepted by strictInt, so
        // toLongLong converts it exactly.
        if (step == Homework || step == Reading || step == Notice)
            e.listed << textOf(item, "PkId").toLongLong();
    }
    // Sorted and made unique, so a PkId repeated within a reply counts once, matching the distinct
    // ids that pkids returns.
    std::sort(e.listed.begin(), e.listed.end());
    e.listed.erase(std::unique(e.listed.begin(), e.listed.end()), e.listed.end());
    return e;
}

// Files below the program folder that are neither the database nor a download in one of
// the download folders; folders may be made anywhere below it.
QStringList strayFiles()
{
    static const QStringList downloads {QStringLiteral("csw/"), QStringLiteral("RecommandRead/"),
        QStringLiteral("Question/"), QStringLiteral("Paper/")};
    QStringList out;
    const QString dir = base::programDir();
    for (const QString &p : fuzz::treeOf(dir)) {
        const QFileInfo fi(dir + '/' + p);
        // Entries ending in '@' are always reported, wherever they sit.
        if (p.endsWith('@')) {
            out << p;
            continue;
        }
        // The database and its journal, write-ahead log and shared-memory index.
        static const QStringList database {QStringLiteral("Data/Tavinor.sdb"),
            QStringLiteral("Data/Tavinor.sdb-journal"), QStringLiteral("Data/Tavinor.sdb-wal"),
            QStringLiteral("Data/Tavinor.sdb-shm")};
        // Folders may appear anywhere. The database files and the top-level package name are the
        // only non-download files allowed.
        if (fi.isDir() || database.contains(p) || p == QLatin1String("Tavinor.sky"))
            continue;
        // For example, "csw/F100.csw" passes, while "Data/x.txt" is reported.
        if (std::none_of(downloads.begin(), downloads.end(), [&](const QString &d) { return p.startsWith(d); }))
            out << p;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_process = new Process;
    fuzz::openDeliveredDatabase(g_process->cnn);
    // The clock is set before the file server, data module and download center exist, so
    // everything made afterwards reads the fixed time.
    base::setClock(&g_process->clock);
    g_process->server = std::make_unique<FileServer>();
    const QString files = g_process->server->url(QStringLiteral("/files/"));
    // Every server address points at the local file server's /files/ path, so any URL a step
    // builds from these parameters reaches FileServer.
    for (const char *key : {"WebServer", "FtpServer", "QesFtpServer", "ReadingFtpServer", "ReplyQuesPicServer"})
        setParam(QString::fromLatin1(key), files);
    setParam(QStringLiteral("UrlDownloadComplete"), QStringLiteral("DownloadComplete.ashx"));
    setParam(QStringLiteral("UserId"), kUser);
    g_CurUserId.set(kUser);
    g_UserInfo.update([](TUserInfo &u) {
        u.g_UserId = QStringLiteral("yz_7");
        u.g_Password = QStringLiteral("pw");
    });
    // Installed before the data module and download center are created, so any service they
    // request through the factory is a FakeService.
    setWebServiceFactory([](const QString &, const net::SoapOptions &) { return std::make_unique<FakeService>(); });
    g_process->dm = std::make_unique<TfrmDM>();
    g_process->center = std::make_unique<TDownloadCenter>(0, false);
    g_process->center->downloadMgr().httpOptions().connectTimeoutMs = 2000;
    g_process->center->downloadMgr().httpOptions().idleTimeoutMs = 2000;
    // Server time comes from the fixed clock, keeping the step's date filter in line with
    // expect().
    g_process->center->setServerTimeSource([](QDateTime &t) {
        t = base::now();
        return true;
    });
    // Turns off synchronous writes on the center's connection, trading durability for speed on
    // each input.
    g_process->center->connection().execute(QStringLiteral("PRAGMA synchronous=OFF"));
    // The center and data module are released before the connection closes and the server stops.
    // The factory and clock are cleared last.
    std::atexit([] {
        g_process->center.reset();
        g_process->dm.reset();
        g_process->cnn.close();
        g_process->server.reset();
        setWebServiceFactory({});
        base::setClock(nullptr);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // For example, a first byte of 13 gives 13 % 6 = 1, which is Reading.
    const Step step = Step(data[0] % StepCount);
    g_reply = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // Each input starts from the same seed: every table emptied, one question the teacher can
    // answer, and one Homework row with PKID 5.
    for (const QString &t : kTables)
        exec(QStringLiteral("delete from %1").arg(t));
    // A question the teacher may answer, and homework listed before.
    exec(QStringLiteral("insert into Questions(UserId, Subject1, Ask, AskDate, quesStatus, IsUploaded) "
                        "values(:u, 2, 'ask', :d, 1, 1)"),
        {{QStringLiteral("u"), kUser},
            {QStringLiteral("d"), base::toJetDay(base::parseDateText(QStringLiteral("2014-03-01 09:30:00")))}});
    exec(QStringLiteral("insert into Homework(UserId, PKID, Title, CStatus) values(:u, 5, 'old', 1)"),
        {{QStringLiteral("u"), kUser}});
    QStringList before;
    for (const QString &t : kTables)
        before << snapshot(t);
    const QString table = step == Homework ? QStringLiteral("Homework")
        : step == Reading                  ? QStringLiteral("RecommandReading")
                                           : QStringLiteral("ClassNotice");
    // Homework, Reading and Notice come first in Step, so step <= Notice selects exactly the list
    // steps.
    const QList<qint64> idsBefore = step <= Notice ? pkids(table) : QList<qint64>();
    g_process->server->clear();
    // Download folders and any package file are removed, so the stray-file check sees only this
    // input's effects. The request count is cleared just above for the same reason.
    for (const char *folder : {"csw", "RecommandRead", "Question"})
        QDir(base::programPath(QString::fromLatin1(folder))).removeRecursively();
    QFile::remove(base::programPath(QStringLiteral("Tavinor.sky")));

    // Computed before the step, from the same fixed now, so nothing the step writes can sway the
    // expectation.
    const Expectation e = expect(step, g_reply, base::now());
    TDownloadCenter &c = *g_process->center;
    const StepResult result = step == Homework ? c.DownLoadHomework()
        : step == Reading                      ? c.DownloadReadingBook()
        : step == Notice                       ? c.DownloadClassNotice()
        : step == TeacherReply                 ? c.DownloadTeacherReply()
        : step == Paper                        ? c.DownloadPaper()
                                               : c.DownloadDailyCoursewares();
    // AlreadyRunning would mean an earlier input left a step marked as running in the shared
    // center.
    FUZZ_CHECK(result != StepResult::AlreadyRunning, QStringLiteral("a step was left running"));

    QStringList after;
    for (const QString &t : kTables)
        after << snapshot(t);
    const int requests = g_process->server->requests();
    // Read once for the whole run because it is static.
    static const bool verbose = qEnvironmentVariableIsSet("CORVELLO_FUZZ_VERBOSE");
    if (verbose) {
        QStringList changed;
        for (qsizetype i = 0; i < kTables.size(); ++i) {
            if (before[i] != after[i])
                changed << kTables[i];
        }
        std::fprintf(stderr, "step %d: %s, %d requests, changed: %s\n", int(step), e.refused ? "refused" : "taken",
            requests, qPrintable(changed.join(QLatin1Char(' '))));
    }
    // A refused reply must leave all seven tables identical and make no fetch at all.
    if (e.refused) {
        for (qsizetype i = 0; i < kTables.size(); ++i)
            FUZZ_CHECK(before[i] == after[i], QStringLiteral("a refused reply changed ") + kTables[i]);
        FUZZ_CHECK(requests == 0, QStringLiteral("a refused reply made %1 requests").arg(requests));
    }
    // For example, idsBefore [5] and listed [3, 9] give all = [3, 5, 9]. The table must then hold
    // [5] or [3, 5, 9]; [3, 5] is a partial store and fails.
    if (step <= Notice) {
        const QList<qint64> ids = pkids(table);
        QList<qint64> all = idsBefore + e.listed;
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        FUZZ_CHECK(ids == idsBefore || ids == all, QStringLiteral("part of a reply was stored in ") + table);
        // Reading is exempt because it may fetch the files its items name. Homework and notices
        // must never fetch.
        if (step != Reading)
            FUZZ_CHECK(requests == 0, QStringLiteral("a list step made %1 requests").arg(requests));
    }
    const QStringList stray = strayFiles();
    FUZZ_CHECK(stray.isEmpty(), QStringLiteral("files written: ") + stray.join(QLatin1Char(',')));
    // fuzz::root() may hold nothing but "program", hidden entries included.
    const QStringList rootEntries
        = QDir(fuzz::root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    FUZZ_CHECK(rootEntries == QStringList {QStringLiteral("program")},
        QStringLiteral("written beside the program folder: ") + rootEntries.join(','));
    return 0;
}
