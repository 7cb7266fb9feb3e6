// Saving one scored 25-question result (answer file and rows in one transaction on the data
// module's main connection):
//
//   idle: nothing else touches the database;
//   beside a download cycle: the cycle thread stores 120 packages and 20 composed papers
//   from the local test platform while the main thread saves, as when a student closes a
//   paper during a cycle. Each step of the cycle writes its rows in short transactions of
//   its own, so the slowest save stays far below the longest step instead of waiting for it.
//
// Reference: plain SQLite running the same statements in one transaction and writing and
// syncing the same file, idle and beside a cycle, with its waits for the write lock.
#include "bench/support/BenchPackage.h"
#include "bench/support/BenchPlatform.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/data/WindowMessages.h"
#include "client/papermodel/DecideScores.h"
#include "client/sync/AutoDownloadThread.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseKey.h"
#include "platform/win/Messages.h"
#include "tools/testplatform/PlatformServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

// Questions 1 to 15 are choices, 16 to 23 are fill-ins and 24 to 25 are written answers;
// benchPaper and scoredAttempt both branch on these bounds.
constexpr int kQuestions = 25;
// kIdleSaves timed saves follow three untimed warm-up saves; the plain SQLite loop runs kIdleSaves
// + 3 and drops its first three.
constexpr int kIdleSaves = 40;
constexpr int kPackages = 120;
// Each package is built from content 96 bytes shorter than this size.
constexpr qsizetype kPackageSize = 512 * 1024;
constexpr int kPapers = 20;
using bench::kDateFormat;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    // Empty input yields 0, so the report still prints when no save ran during a cycle.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Taking the element at size / 2 gives the upper middle for even sizes: with 40 saves it is
    // the 21st smallest (index 20).
    return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // The index is floor(p * n), clamped to the last element: p = 0.95 picks index 38 of 40
    // values, and index 9, the maximum, of 10.
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double maxOf(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// 15 choices, 8 fill-ins of three blanks and 2 written answers, two knowledge items each.
QByteArray benchPaper()
{
    // Each exercise gets two knowledge items, 10000 + q % 7 and 20000 + q % 5; for q = 9 that is
    // 10002 and 20004. RawSave::run uses the same formula, so both kinds of save update the same
    // counter rows.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><paper grade=\"7\" subject=\"3\" "
                                 "category=\"1\" Colume=\"2\" CourceID=\"C\" Title=\"bench\">");
    for (int q = 1; q <= kQuestions; ++q) {
        const QString gist
            = QStringLiteral("%1 知识点%2,%3 知识点%4").arg(10000 + q % 7).arg(q % 7).arg(20000 + q % 5).arg(q % 5);
        const QString head
            = QStringLiteral("<exercise id=\"%1\" type=\"%2\" level=\"%3\" difficulty=\"2\" import=\"1\" "
                             "point=\"4\" zkg=\"%4\" gist=\"%5\">");
        // Choices are type 1 with three Choise elements, the second checked; fill-ins are type 2
        // with three blanks; written answers are type 5 with zkg 2 and an analysis.
        if (q <= 15)
            xml += head.arg(q).arg(1).arg(q % 5).arg(1).arg(gist)
                + QStringLiteral("<Choise Checked=\"0\"/><Choise Checked=\"1\"/><Choise Checked=\"0\"/></exercise>");
        else if (q <= 23)
            xml += head.arg(q).arg(2).arg(q % 5).arg(1).arg(gist)
                + QStringLiteral("<FillBlank>一_壹</FillBlank><FillBlank>二</FillBlank><FillBlank>三</FillBlank>"
                                 "</exercise>");
        else
            xml += head.arg(q).arg(5).arg(q % 5).arg(2).arg(gist)
                + QStringLiteral("<analysis><txt StyleNo=\"0\">解析：略</txt></analysis></exercise>");
    }
    return (xml + QStringLiteral("</paper>")).toUtf8();
}

TDecideScores scoredAttempt(const QByteArray &paper)
{
    TDecideScores s;
    // The standard answer comes from the paper first; the user answers below are matched to it by
    // question id and blank number.
    s.WindowInfo.Item = TPaperItem::fromGlobals();
    s.GetStandardAnswer(paper, {});
    for (int q = 1; q <= kQuestions; ++q) {
        const QString id = QString::number(q);
        if (q <= 15) {
            // Choices are answered "B", except questions divisible by 3 (3, 6, 9, 12, 15), which
            // are answered "A".
            s.GetUserAnswerFromPaper(id, 1, q % 3 ? QStringLiteral("B") : QStringLiteral("A"));
        } else if (q <= 23) {
            // Each fill-in question gets the same three answers, one per blank number 1 to 3.
            s.GetUserAnswerFromPaper(id, 1, QStringLiteral("壹"));
            s.GetUserAnswerFromPaper(id, 2, QStringLiteral("二"));
            s.GetUserAnswerFromPaper(id, 3, QStringLiteral("四"));
        } else {
            // Each written answer is a 1 500-byte block, so every save also carries a larger value
            // per written question.
            s.GetUserAnswer2FromPaper(id, 1, std::make_shared<QByteArray>(QByteArray(1500, 'w')));
        }
    }
    // Scores are calculated once here; every timed save copies the finished result.
    s.CalculateScores();
    // Cost time is counted in days: 600 s is 600 / 86400 ≈ 0.00694, which the plain SQLite insert
    // writes as 0.007.
    s.FCostTime = 600.0 / 86400.0;
    s.WindowInfo.FileId = QStringLiteral("KJ-1");
    s.WindowInfo.FCurCswFileName = QStringLiteral("csw\\bench\\3\\lesson.csw");
    return s;
}

QDateTime commitTime(int n)
{
    // Each save gets a commit time n seconds after a fixed start, so no two saves share a time.
    return QDateTime(QDate(2014, 3, 5), QTime(8, 0)).addSecs(n);
}

double timeSave(const TDecideScores &attempt, int n)
{
    // Copying gives every save the same scored state with only the commit time changed; the copy
    // happens before the clock starts.
    TDecideScores s = attempt;
    s.FCommitTime = commitTime(n);
    QString id;
    const auto t0 = Clock::now();
    const bool ok = s.SavePaperResult(id);
    const double ms = msSince(t0);
    // Any failed save ends the whole program with status 1, so no figures are printed from a
    // broken run.
    if (!ok) {
        std::fprintf(stderr, "a save failed\n");
        std::exit(1);
    }
    return ms;
}

// The same rows with plain SQLite: one transaction, prepared statements, the same file.
class RawSave {
public:
    // Opens the existing file read-write without the create flag and applies the program's
    // database key. The 15 s busy timeout lets BEGIN IMMEDIATE wait for another writer instead of
    // failing at once.
    explicit RawSave(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        const QByteArray key = db::databasePassword().toUtf8();
        sqlite3_key(m_db, key.constData(), int(key.size()));
        sqlite3_busy_timeout(m_db, 15000);
    }
    ~RawSave() { sqlite3_close_v2(m_db); }

    // One entry per call to run, recorded even when taking the lock failed.
    std::vector<double> lockWaits; // time to take the write lock, per save

    bool run(const TDecideScores &s, const QString &folder, int n)
    {
        // The RAW prefix keeps these result ids apart from those of the client's saves.
        const QString id = QStringLiteral("RAW%1").arg(n);
        // Written to a temporary name, synced and renamed, as a file that must survive a crash.
        const QByteArray content = s.UserAnswerToXml();
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/raw%1.ans").arg(n));
        const QByteArray temp = path + ".tmp";
        // The answer file is written, synced and renamed before the transaction starts; this disk
        // work counts in the caller's time but not in lockWaits.
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        // A write counts only if it returns the full size and fsync succeeds; otherwise run
        // returns false before touching the database.
        const bool written
            = ::write(fd, content.constData(), size_t(content.size())) == content.size() && ::fsync(fd) == 0;
        ::close(fd);
        if (!written || ::rename(temp.constData(), path.constData()) != 0)
            return false;
        const auto t0 = Clock::now();
        // BEGIN IMMEDIATE takes the write lock at the start, so its duration is the wait behind a
        // writer on the download thread.
        bool ok = exec("BEGIN IMMEDIATE");
        lockWaits.push_back(msSince(t0));
        // Scores, KG scores and total points are bound from the attempt; every other column is a
        // literal.
        ok = ok
            && step("insert into TestResult(PKID,UserId,FileId,Grade,Subject,Version,Title,ColumnType,CostTime,"
                    "FileName,Scores,ZGScores,KGScores,Point,TestTime,AnswerFileName,IsUploaded,TestType) "
                    "values(?,'bench','KJ-1',7,3,1,'bench',2,0.007,'lesson',?,0,?,?,41703.3,'x',0,0)",
                {id, s.FPoint, s.FPoint, s.FPaperKGPoint + s.FPaperZGPoint});
        // The user answer list is read at the same index as the standard list, so it must have at
        // least as many entries; each step runs only while every earlier step has succeeded.
        for (qsizetype i = 0; ok && i < s.StdAnswer.qPAnswer.size(); ++i) {
            const TQestionAnswerStru &q = s.StdAnswer.qPAnswer[i];
            const TQestionAnswerStru &u = s.UserAnswer.qPAnswer[i];
            // value(0) yields the first answer of each list, or a default-constructed one when the
            // list is empty.
            ok = step("insert into TestDetail(UserID,TestResultID,QestionID,Ability,Difficulty,Important,Point,Score,"
                      "QestionType,Zkg,IsUploaded,UserAnswer,TestAnswer) values('bench',?,?,?,2,1,?,?,?,?,0,?,?)",
                {id, q.qid.toInt(), q.qLevel.toInt(), q.qpoint, u.qpoint, q.qtype, q.qzkg, u.qAnswer.value(0).qanswer,
                    q.qAnswer.value(0).qanswer});
            // An answer counts as correct when the user's points equal the standard points.
            const bool correct = u.qpoint == q.qpoint;
            // i + 1 is the question number, so these are the same knowledge ids that benchPaper
            // writes into gist; for i = 8 they are 10002 and 20004.
            for (const int knowledge : {10000 + int(i + 1) % 7, 20000 + int(i + 1) % 5}) {
                ok = ok && counter("KnowledgeToUpload", "KnowledgeId", knowledge, correct);
            }
            ok = ok && counter("AbilityToUpload", "AbilityIndex", q.qLevel.toInt(), correct);
        }
        // Marks the courseware row that main inserted, as the client's save does.
        ok = ok && step("update CswFiles set CStatus=1 where FileID='KJ-1' and UserId='bench'", {});
        // Commits only when every step succeeded and otherwise rolls back; the result is false if
        // either the statements or the commit or rollback failed.
        return exec(ok ? "COMMIT" : "ROLLBACK") && ok;
    }

private:
    bool exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Values are bound by their QVariant type to 1-based parameters: double, int, or otherwise
    // UTF-8 text. SQLITE_TRANSIENT is needed because the UTF-8 buffer is a temporary that dies
    // before the statement runs. Returns nullptr when preparing fails.
    sqlite3_stmt *prepare(const QString &sql, const QVariantList &values)
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            return nullptr;
        for (int i = 0; i < values.size(); ++i) {
            const QVariant &v = values[i];
            if (v.typeId() == QMetaType::Double)
                sqlite3_bind_double(st, i + 1, v.toDouble());
            else if (v.typeId() == QMetaType::Int)
                sqlite3_bind_int(st, i + 1, v.toInt());
            else
                sqlite3_bind_text(st, i + 1, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
        }
        return st;
    }

    bool step(const QString &sql, const QVariantList &values)
    {
        sqlite3_stmt *st = prepare(sql, values);
        // Only SQLITE_DONE counts as success, so a statement that returns rows reports failure;
        // finalizing a null statement does nothing.
        const bool ok = st && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        return ok;
    }

    // The counter row is found with a select and then updated, or inserted when none exists,
    // inside the caller's open transaction. Table and column names are formatted into the SQL, and
    // the key value is bound.
    bool counter(const char *table, const char *key, int value, bool correct)
    {
        const QString t = QString::fromLatin1(table);
        const QString k = QString::fromLatin1(key);
        sqlite3_stmt *st = prepare(
            QStringLiteral("select rowid from %1 where Subject=3 and %2=? and UserId='bench'").arg(t, k), {value});
        const bool found = st && sqlite3_step(st) == SQLITE_ROW;
        const qint64 rowid = found ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_finalize(st);
        if (found)
            return step(QStringLiteral("update %1 set TestCount=TestCount+1, IsUploaded=0, CorrectCount=CorrectCount+? "
                                       "where rowid=?")
                            .arg(t),
                {correct ? 1 : 0, QVariant::fromValue(qint64(rowid)).toInt()});
        return step(QStringLiteral("insert into %1(UserId,%2,Subject,TestCount,CorrectCount,IsUploaded) "
                                   "values('bench',?,3,1,?,0)")
                        .arg(t, k),
            {value, correct ? 1 : 0});
    }

    sqlite3 *m_db = nullptr;
};

// Serves a first download of packages and papers; later cycles find nothing new.
void servePlatform(testplatform::PlatformServer &server, const QString &folder)
{
    // A fixed seed makes the package bytes the same on every run.
    std::mt19937 rng(20260305);
    QByteArray content(kPackageSize - 96, Qt::Uninitialized);
    for (char &c : content)
        c = char(rng());
    // Rounding the time through kDateFormat keeps only the precision the format holds, so the
    // published time matches the strings given to the lists exactly.
    const QDateTime published
        = QDateTime::fromString(QDateTime::currentDateTime().addSecs(-60).toString(kDateFormat), kDateFormat);
    const QString down = published.toString(kDateFormat);
    const QString created = published.addDays(-1).toString(kDateFormat);
    QString courseware;
    for (int n = 0; n < kPackages; ++n) {
        // Each package is stored in the served folder at the same path its list entry names; a
        // failed write ends the program.
        const QString path = QStringLiteral("/Courseware/bench/p%1.csw").arg(n);
        QDir().mkpath(folder + QStringLiteral("/Courseware/bench"));
        QFile f(folder + path);
        const QByteArray package = bench::makePackage(n, content);
        if (!f.open(QIODevice::WriteOnly) || f.write(package) != package.size())
            std::exit(1);
        courseware += bench::coursewareItem(n, package.size(), down, created);
    }
    QString papers;
    for (int p = 0; p < kPapers; ++p) {
        QString questions;
        for (int q = 1; q <= kQuestions; ++q) {
            // Paper p gets one file per question, at e<p>/q<q>.xml in the served folder.
            const QString dir = QStringLiteral("/Question/bench/e%1").arg(p);
            QDir().mkpath(folder + dir);
            QFile f(folder + dir + QStringLiteral("/q%1.xml").arg(q));
            const QByteArray bytes = QStringLiteral(
                "<paper><question type=\"1\" id=\"1\">题目%1<Choise Checked=\"1\"/></question></paper>")
                                         .arg(q)
                                         .toUtf8();
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                std::exit(1);
            questions += bench::questionItem(p, q);
        }
        papers += bench::paperItem(p, kQuestions, down, created, questions);
    }
    // The folder is served from the root, so the package and question paths above are also their
    // URL paths.
    server.serveFolder(QStringLiteral("/"), folder);
    bench::installLists(server, published, courseware, papers);
}

// The main window's handle: notes when each download step ends.
class Sink : public QObject {
public:
    // Registers the object for window messages; main publishes the handle as g_MainHandle so the
    // download thread posts its step ends here.
    Sink() { handle = win::registerHandle(this); }
    bool event(QEvent *e) override
    {
        // The end time is recorded on the main thread, and the event still goes on to
        // QObject::event.
        if (e->type() == win::MessageEvent::eventType()
            && static_cast<win::MessageEvent *>(e)->msg == WM_REFRESHUNCOMPLETE)
            stepEnds.push_back(Clock::now());
        return QObject::event(e);
    }
    win::Handle handle = 0;
    std::vector<Clock::time_point> stepEnds;
};

struct Beside {
    std::vector<double> saves;
    double cycleMs = 0;
    std::vector<double> steps; // durations, as the main thread hears of their ends
};

// Runs a first download cycle and calls save on the main thread until it ends.
Beside runBeside(Sink &mainWindow, const std::function<double()> &save)
{
    Beside b;
    mainWindow.stepEnds.clear();
    // The timer is handed to the download thread with a 60 s interval; it is not started here.
    QTimer timer;
    timer.setInterval(60000);
    const auto start = Clock::now();
    // The QPointer turns null once the thread object is destroyed, and only that ends the save
    // loop.
    QPointer<QThread> thread = new TAutoDownloadThread(&timer, QString(), QDateTime(), QDateTime(), true);
    while (thread) {
        b.saves.push_back(save());
        // Processing events between saves delivers the step-end messages to the Sink while the
        // cycle runs.
        QCoreApplication::processEvents();
    }
    b.cycleMs = msSince(start);
    auto previous = start;
    // Each step's duration is the gap between successive end times, starting from the cycle start:
    // ends at 300 ms and 1 100 ms give 300 and 800.
    for (const auto &end : mainWindow.stepEnds) {
        b.steps.push_back(std::chrono::duration<double, std::milli>(end - previous).count());
        previous = end;
    }
    return b;
}

// Forgets what the cycle stored, so the next cycle downloads everything again.
void resetDownloads(const QString &programDir)
{
    db::Connection c;
    openProgramDatabase(c);
    // Every CswFiles row except KJ-1 is deleted, keeping the row that the saves update, and the
    // downloaded folders are removed.
    c.execute(QStringLiteral("delete from CswFiles where FileId<>'KJ-1'"));
    for (const char *table : {"Papers", "PaperQuestion", "DownloadLog"})
        c.execute(QStringLiteral("delete from ") + QLatin1String(table));
    QDir(programDir + QStringLiteral("/csw/bench")).removeRecursively();
    QDir(programDir + QStringLiteral("/Paper/bench")).removeRecursively();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    // The copied database goes into a temporary program folder, and setProgramDir points the
    // client code at it.
    QTemporaryDir programDir;
    QDir(programDir.path()).mkpath(QStringLiteral("Data"));
    const QString dbFile = programDir.path() + QStringLiteral("/Data/Tavinor.sdb");
    if (!QFile::copy(QStringLiteral(CORVELLO_BUILT_DB), dbFile)) {
        std::fprintf(stderr, "cannot copy the delivered database\n");
        return 1;
    }
    // Owner read and write are set so the copy is writable even if the source file was read-only.
    QFile::setPermissions(dbFile, QFile::ReadOwner | QFile::WriteOwner);
    base::setProgramDir(programDir.path());

    QTemporaryDir served;
    testplatform::PlatformServer server;
    // Port 0 lets the system choose a free port; baseUrl reports the port that was chosen.
    if (!server.start(0)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    qputenv("CORVELLO_PLATFORM", server.baseUrl().toUtf8());
    servePlatform(server, served.path());
    {
        db::Connection c;
        if (!openProgramDatabase(c))
            return 1;
        c.execute(QStringLiteral(
                      "UPDATE SysParams SET ParamValue = :base || substr(ParamValue, 7 + instr(substr(ParamValue, 8), "
                      "'/')) WHERE ParamValue LIKE 'http://%' AND instr(substr(ParamValue, 8), '/') > 0"),
            {{QStringLiteral("base"), server.baseUrl()}});
        c.execute(QStringLiteral("update SysParams set ParamValue='bench' where ParamKey='UserId'"));
        // The KJ-1 row starts at status 0, and each save sets it to 1.
        c.execute(QStringLiteral("insert into CswFiles(UserId, FileId, FileName, CStatus) values('bench', 'KJ-1', "
                                 "'lesson', 0)"));
    }
    // User 'bench', subject 3 and column 2 match the literals in RawSave's SQL, so both kinds of
    // save touch the same rows.
    g_CurUserId.set(QStringLiteral("bench"));
    g_UserInfo.update([](TUserInfo &u) {
        u.g_UserId = QStringLiteral("yz_1");
        u.g_Password = QStringLiteral("pw");
        u.g_grade = 7;
    });
    g_CurSubject = 3;
    g_CurColumn = 2;
    // The data module is created before any save and lives to the end of main.
    TfrmDM dm;
    Sink mainWindow;
    g_MainHandle.store(mainWindow.handle);

    // n numbers every save in the program, so each client save gets its own commit time.
    const TDecideScores attempt = scoredAttempt(benchPaper());
    int n = 0;

    // Idle database.
    for (int i = 0; i < 3; ++i)
        timeSave(attempt, n++);
    // The three untimed saves above warm up the connection and caches before the idle saves are
    // timed.
    std::vector<double> idle;
    for (int i = 0; i < kIdleSaves; ++i)
        idle.push_back(timeSave(attempt, n++));

    // Plain SQLite, idle.
    std::vector<double> raw;
    {
        // The raw connection lives in its own scope, so it is closed before the download cycles
        // start.
        RawSave rawSave(dbFile);
        QTemporaryDir out;
        for (int i = 0; i < kIdleSaves + 3; ++i) {
            const auto t0 = Clock::now();
            if (!rawSave.run(attempt, out.path(), i)) {
                std::fprintf(stderr, "the plain SQLite save failed\n");
                return 1;
            }
            // The first three plain SQLite runs are warm-up and are not recorded.
            if (i >= 3)
                raw.push_back(msSince(t0));
        }
    }

    // Beside a download cycle: save again and again on the main thread until the cycle ends,
    // once with the client's save and once with plain SQLite, each beside a fresh first cycle.
    RawSave rawBeside(dbFile);
    QTemporaryDir rawOut;
    // Starting at 1000 keeps these RAW ids and file names apart from the idle runs, which used 0
    // to 42.
    int rawN = 1000;
    const Beside ours = runBeside(mainWindow, [&] { return timeSave(attempt, n++); });
    // The first cycle's downloads are forgotten, so the plain SQLite run also sits beside a full
    // first cycle.
    resetDownloads(programDir.path());
    const Beside plain = runBeside(mainWindow, [&] {
        const auto t0 = Clock::now();
        if (!rawBeside.run(attempt, rawOut.path(), rawN++))
            std::exit(1);
        return msSince(t0);
    });

    std::printf("saving one result of %d questions (answer file and rows in one transaction)\n", kQuestions);
    std::printf("  idle database:             median %7.2f ms  max %7.2f ms  (%zu saves)\n", median(idle), maxOf(idle),
        idle.size());
    std::printf("  beside a download cycle:   median %7.2f ms  max %7.2f ms  (%zu saves during a %.0f ms cycle)\n",
        median(ours.saves), maxOf(ours.saves), ours.saves.size(), ours.cycleMs);
    // A ratio of at most 2 means saving beside a cycle takes at most twice as long as saving on an
    // idle database.
    std::printf("  ratio beside / idle (median): %.2f  (target at most 2)\n", median(ours.saves) / median(idle));
    std::printf("  95th percentile %.2f ms\n", percentile(ours.saves, 0.95));
    std::printf("  download steps (ms, in order):");
    for (const double ms : ours.steps)
        std::printf(" %.0f", ms);
    std::printf("\n  slowest save %.2f ms against the longest step %.0f ms\n", maxOf(ours.saves), maxOf(ours.steps));
    std::printf("plain SQLite, same statements and file\n");
    std::printf("  idle database:             median %7.2f ms  max %7.2f ms\n", median(raw), maxOf(raw));
    std::printf("  beside a download cycle:   median %7.2f ms  max %7.2f ms  (%zu saves during a %.0f ms cycle)\n",
        median(plain.saves), maxOf(plain.saves), plain.saves.size(), plain.cycleMs);
    // These waits are the time BEGIN IMMEDIATE spent blocked behind the cycle's writers.
    std::printf("  waiting for the write lock beside the cycle: median %.2f ms  max %.2f ms\n",
        median(rawBeside.lockWaits), maxOf(rawBeside.lockWaits));
    server.stop();
    return 0;
}
