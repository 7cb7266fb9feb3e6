// Costs as a student's data grows, each beside its reference in the same run:
//
//   idle cycles: the download cycle (with the badge counts the main window takes after each
//   step) and the upload cycle, nothing new on the local platform, on a database holding a
//   student's years of data (100,000 rows across courseware, papers and their questions,
//   results, details, questions and the lists; the files the rows name are present) against
//   the same cycles on the delivered database;
//
//   first cycle: 2,000 new packages on that database against ten times the cycle of 200
//   (time per package flat);
//
//   lists: each list form holding 100,000 rows: the form created and shown until its list is
//   painted (the material lists then search over all dates), and a page turn, against a plain
//   QTableView over a model of the same statement's rows, created, loaded and painted.
//
// Times are medians; each ratio is the median of the runs' ratios, printed beside its target.
// Run offscreen, Release build.
#include "bench/support/BenchPackage.h"
#include "bench/support/BenchPlatform.h"
#include "bench/support/Median.h"
#include "bench/support/PlainModel.h"
#include "bench/support/QuietDisk.h"
#include "client/browse/MyKejian.h"
#include "client/browse/SearchCon.h"
#include "client/data/CommonNet.h"
#include "client/data/CommonService.h"
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "client/data/Global.h"
#include "client/data/WindowMessages.h"
#include "client/review/ErrorRecord.h"
#include "client/review/Question.h"
#include "client/review/TestResult.h"
#include "client/sync/AutoDownloadThread.h"
#include "client/sync/AutoSynchroThread.h"
#include "client/sync/DownloadMgr.h"
#include "client/sync/UnCompleteStatistics.h"
#include "client/widgets/DataList.h"
#include "client/widgets/Paging.h"
#include "platform/base/JetDate.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/win/Messages.h"
#include "tools/testplatform/PlatformServer.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using bench::median;
using Clock = std::chrono::steady_clock;

// Sets up temporary program folders, fills them with generated rows and files, and times the
// client's sync cycles and list forms against references measured in the same process. Each
// program folder gets a copy of the delivered database, and enter() swaps the global data module
// to whichever folder is current. The idle part alternates the delivered and the filled database
// on each run, and the first-cycle part alternates the 200- and 2,000-package lists. The lists
// part builds a separate folder, then for each form times opening and page turns beside a
// QTableView over the same statement. For every run a ratio is recorded, and the median of those
// ratios is compared with its target by verdict().
constexpr int kIdleRuns = 9;
// kSmall and kLarge must stay ten apart, because firstPart divides the large time by 10 times the
// small one.
constexpr int kSmall = 200;
constexpr int kLarge = 2000;
constexpr int kFirstRuns = 3;
// The package size is given in bytes, 16 KiB, and is printed in KB; firstPart fills 96 bytes less
// than this with random content.
constexpr qsizetype kPackageSize = 16 * 1024;
constexpr int kListRows = 100000;
constexpr int kListRuns = 7;
// Each run turns 40 pages, so the first 40 pages, 400 rows at ten a page, are what the page-turn
// figures cover.
constexpr int kPageTurns = 40;
// Targets are upper bounds on the median ratios: years/delivered for the idle cycles, large/(10 x
// small) for first cycles, form/plain for lists.
constexpr double kIdleTarget = 1.5;
constexpr double kPerPackageTarget = 1.1;
constexpr double kListTarget = 1.0;

// Used as the UserId of every generated row and as a folder name in the generated csw and Paper
// paths.
const QString kUser = QStringLiteral("bench");

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

const char *verdict(double ratio, double target)
{
    // The bound is inclusive: a ratio of exactly 1.10 against the 1.1 target reports "holds".
    return ratio <= target ? "holds" : "missed";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The path's last component is dropped to get its folder, e.g. "/t/Courseware/bench/p5.csw"
    // gives "/t/Courseware/bench". Success means the whole byte array was written.
    QDir().mkpath(path.section('/', 0, -2));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A program folder with a copy of the delivered database.
struct Program {
    // The folder and everything written into it are removed when the Program is destroyed, so a
    // Program must outlive any data module opened on it.
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    bool make()
    {
        QDir(path()).mkpath(QStringLiteral("Data"));
        QDir(path()).mkpath(QStringLiteral("log"));
        const QString db = path() + QStringLiteral("/Data/Tavinor.sdb");
        // Only a failed copy fails make(); the permission change and the pic link are not checked.
        if (!QFile::copy(QStringLiteral(CORVELLO_BUILT_DB), db))
            return false;
        // QFile::copy keeps the source's permissions, so a read-only built database would
        // otherwise stay read-only here.
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
        QFile::link(QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/pic"), path() + QStringLiteral("/pic"));
        return true;
    }
};

// The data module of the program folder in use.
std::unique_ptr<TfrmDM> g_dm;

void enter(const Program &program)
{
    // The old data module is destroyed before the program folder changes, and the new one is built
    // only after, so it belongs to the new folder.
    g_dm.reset();
    base::setProgramDir(program.path());
    g_dm = std::make_unique<TfrmDM>();
}

// Runs sql with those of params it names.
bool run(db::Connection &c, const QString &sql, const db::Params &params = {})
{
    // Only parameters whose ":name" appears in the statement are passed. This lets one shared set
    // such as {u, d} serve every insert, e.g. the PaperQuestion insert names only :u, so d is
    // dropped.
    db::Params used;
    for (const auto &p : params) {
        if (sql.contains(QLatin1Char(':') + p.first))
            used.append(p);
    }
    // A negative result counts as failure, and the connection's error is printed with the
    // statement.
    if (c.execute(sql, used) < 0) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(c.lastError()), qPrintable(sql));
        return false;
    }
    return true;
}

// The student signed in on the platform at base.
bool signIn(const QString &base)
{
    db::Connection c;
    return openProgramDatabase(c)
        && run(c,
            QStringLiteral(
                "UPDATE SysParams SET ParamValue = :base || substr(ParamValue, 7 + instr(substr(ParamValue, 8), "
                "'/')) WHERE ParamValue LIKE 'http://%' AND instr(substr(ParamValue, 8), '/') > 0"),
            {{QStringLiteral("base"), base}})
        && run(c, QStringLiteral("update SysParams set ParamValue=:u where ParamKey='UserId'"),
            {{QStringLiteral("u"), kUser}});
}

// Rows numbered 0..n-1 for an insert's select.
QString numbers(int n)
{
    // The seed row 0 is always produced, so n = 3 yields 0, 1, 2, and any n below 1 still yields
    // the single row 0.
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ").arg(n - 1);
}

// Years of a student's data, the newest two days old: 100,000 rows, with the files of the
// courseware, papers and paper questions on disk.
bool fillYears(double today)
{
    // The counts add to 100,000 rows: 30,000 + 5,000 + 15,000 paper questions + 10,000 + 30,000
    // details + 5,000 + 2,000 + 1,000 + 1,000 + 1,000.
    constexpr int csw = 30000, papers = 5000, questionsPerPaper = 3, results = 10000, detailsPerResult = 3;
    constexpr int asked = 5000, homework = 2000, notices = 1000, reading = 1000, log = 1000;
    db::Connection c;
    if (!openProgramDatabase(c) || !c.beginTransaction())
        return false;
    // Dates are day numbers from base::toJetDay. Offsets subtract days, so ":d - 2" is two days
    // before today.
    const db::Params p {{QStringLiteral("u"), kUser}, {QStringLiteral("d"), today}};
    // Columns 1-6 and 8, subjects 1-9, about one item every hour and a half over six years.
    const bool ok = run(c,
                        numbers(csw)
                            + QStringLiteral(
                                "INSERT INTO CswFiles (UserId, FileId, FileDate, Grade, Subject, ColumnType, CourceID, "
                                "Version, Title, FileSize, DownLoadTime, FileName, LocalFileName, FTPDownDate, "
                                "PublishDate, cswFileVersion, CStatus) SELECT :u, 'Y' || i, :d - 3 - i * 0.07, 4, "
                                "1 + i % 9, substr('1234568', 1 + i % 7, 1) + 0, 'C' || i, 1, '第' || i || "
                                "'课 二次函数的图像与性质', 4096, :d - 2 - i * 0.07, 'years@y' || i, 'csw\\' || :u || "
                                "'\\' || (1 + i % 9) || '\\cswfiles\\years\\y' || i || '.csw', :d - 2 - i * 0.07, "
                                ":d - 3 - i * 0.07, 1, 1 FROM n"),
                        p)
        && run(c,
            numbers(papers)
                + QStringLiteral(
                    "INSERT INTO Papers (UserId, EP_Code, EP_FingerKey, FileID, Subject, Grade, ColumnType, EP_Title, "
                    "EP_Count, EP_FileSize, EP_FTPFileName, LocalFileName, EP_ExamTime, EP_TotalPoints, PublishDate, "
                    "FtpDownDate, CStatus) SELECT :u, 100000 + i, 'K' || i, 100000 + i, 1 + i % 9, 7, 2, '试卷' || i, "
                    "3, 0, 'e' || i, 'Paper\\' || :u || '\\years\\' || (100000 + i) || '\\csw\\' || (100000 + i) || "
                    "'.csw', 2700, 100, :d - 3 - i * 0.4, :d - 2 - i * 0.4, 1 FROM n"),
            p)
        && run(c,
            numbers(papers * questionsPerPaper)
                + QStringLiteral(
                    "INSERT INTO PaperQuestion (EP_Code, EQ_Code, Epeq_Serial, Epeq_Point, EQ_FtpPath, "
                    "EQ_FtpFileName, LocalFileName) SELECT 100000 + i / 3, i, 1 + i % 3, 4, 'years/e' || (i / 3), "
                    "'q' || (i % 3) || '.xml', 'Paper\\' || :u || '\\years\\' || (100000 + i / 3) || '\\qcsw\\q' || "
                    "(i % 3) || '.xml' FROM n"),
            p)
        && run(c,
            numbers(results)
                + QStringLiteral(
                    "INSERT INTO TestResult (PKID, UserId, FileId, Grade, Subject, Version, Title, ColumnType, "
                    "CostTime, FileName, Scores, ZGScores, KGScores, Point, TestTime, AnswerFileName, IsUploaded, "
                    "TestType) SELECT 'R' || i, :u, 'Y' || (i * 3), 4, 1 + (i * 3) % 9, 1, '测试' || i, 2, 0.01, "
                    "'years@y' || (i * 3), 80, 0, 80, 100, :d - 2 - i * 0.2, '', 1, 0 FROM n"),
            p)
        && run(c,
            numbers(results * detailsPerResult)
                + QStringLiteral(
                    "INSERT INTO TestDetail (UserID, TestResultID, QestionID, ParentQestionID, Ability, Difficulty, "
                    "Important, Point, Score, QestionType, Zkg, IsUploaded, UserAnswer, TestAnswer) SELECT :u, "
                    "'R' || (i / 3), 1 + i % 3, -1, 1, 1, 1, 4, 4 * (i % 2), '1', '1', 1, 'A', 'B' FROM n"),
            p)
        && run(c,
            numbers(asked)
                + QStringLiteral("INSERT INTO Questions (UserId, Subject1, TeacherName, Ask, AskDate, quesStatus, "
                                 "QuestionType, AnswerDate, Answer, IsUploaded) SELECT :u, 1 + i % 9, '老师', "
                                 "'问题' || i, :d - 2 - i * 0.4, 3, 1, :d - 1.9 - i * 0.4, '回答', 1 FROM n"),
            p)
        && run(c,
            numbers(homework)
                + QStringLiteral("INSERT INTO Homework (UserId, PKID, Subject, Title, Content, PublishMan, "
                                 "PublishDate, FtpDownDate, FileName, ColumnType, CStatus) SELECT :u, i, 1 + i % 9, "
                                 "'作业' || i, '内容', '老师', :d - 3 - i, :d - 2 - i, '', 1, 1 FROM n"),
            p)
        && run(c,
            numbers(notices)
                + QStringLiteral("INSERT INTO ClassNotice (UserId, PKID, Title, Content, PublishMan, PublishDate, "
                                 "FtpDownDate, readStatus) SELECT :u, i, '通知' || i, '内容', '老师', :d - 3 - i, "
                                 ":d - 2 - i, 1 FROM n"),
            p)
        && run(c,
            numbers(reading)
                + QStringLiteral("INSERT INTO RecommandReading (UserId, PKID, Title, Content, PublishMan, FtpDownDate, "
                                 "PublishDate, AttachFile, readStatus) SELECT :u, i, '阅读' || i, '内容', '老师', "
                                 ":d - 2 - i, :d - 3 - i, '', 1 FROM n"),
            p)
        && run(c,
            numbers(log)
                + QStringLiteral("INSERT INTO DownloadLog (UserId, BeginTime, EndTime, KejianNum, HomeworkNum, "
                                 "PaperNum, RecommandReadNum, ClassNoticeNum, TeacherReplyNum) SELECT :u, "
                                 ":d - 2 - i, :d - 2 - i, 5, 1, 1, 1, 1, 0 FROM n"),
            p);
    // All inserts share one transaction, which is committed only if every statement succeeded.
    if (!ok || !c.commit())
        return false;

    // The files the rows name.
    db::Recordset rs;
    // These three tables produce 30,000 + 5,000 + 15,000 = 50,000 names, each written below as a
    // 512-byte file.
    if (!rs.open(c,
            QStringLiteral("select LocalFileName from CswFiles union all select LocalFileName from Papers union all "
                           "select LocalFileName from PaperQuestion")))
        return false;
    const QByteArray bytes(512, 'x');
    QSet<QString> folders;
    for (rs.first(); !rs.eof(); rs.next()) {
        // Stored names use backslashes, e.g. 'csw\bench\3\cswfiles\years\y2.csw', and are turned
        // into paths under the current program folder.
        const QString path = base::programDir() + QLatin1Char('/') + rs.field(0).asString().replace('\\', '/');
        const QString folder = path.section('/', 0, -2);
        // Many files share a folder, such as the three questions of one paper, so each folder is
        // created only once.
        if (!folders.contains(folder)) {
            QDir().mkpath(folder);
            folders.insert(folder);
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// kListRows rows in each list: courseware to open, papers, homework, test records with one
// wrong answer each and questions to teachers, over six years.
bool fillLists(double today)
{
    db::Connection c;
    if (!openProgramDatabase(c) || !c.beginTransaction())
        return false;
    const db::Params p {{QStringLiteral("u"), kUser}, {QStringLiteral("d"), today}};
    const QString n = numbers(kListRows);
    // 100,000 rows over 2,000 days puts one row every 0.02 days, about half an hour, spanning
    // about five and a half years.
    const double step = 2000.0 / kListRows;
    // With six decimals the step prints as 0.020000. The expression keeps ":d", so run() still
    // passes the d parameter to statements that embed it.
    const QString day = QStringLiteral("(:d - 0.5 - i * %1)").arg(step, 0, 'f', 6);
    // Odd rows get CStatus 1 and even rows 0; column types cycle through 1, 4, 6 and 8.
    const bool ok = run(c,
                        n
                            + QStringLiteral(
                                "INSERT INTO CswFiles (UserId, FileId, Grade, Subject, ColumnType, Version, Title, "
                                "LocalFileName, FTPDownDate, PublishDate, CStatus) SELECT :u, 'L' || i, 4, 1 + i % 9, "
                                "substr('1468', 1 + i % 4, 1) + 0, 1, '第' || i || '课 二次函数的图像与性质综合练习', "
                                "'csw\\lists\\' || i || '.csw', %1, %1 - 1, i % 2 FROM n")
                                  .arg(day),
                        p)
        && run(c,
            n
                + QStringLiteral("INSERT INTO Papers (UserId, EP_Code, FileID, Subject, Grade, ColumnType, EP_Title, "
                                 "EP_Count, LocalFileName, EP_ExamTime, EP_TotalPoints, PublishDate, FtpDownDate, "
                                 "CStatus) SELECT :u, 200000 + i, 200000 + i, 1 + i % 9, 7, 2, '试卷' || i, 25, "
                                 "'Paper\\lists\\' || i || '.csw', 2700, 100, %1 - 1, %1, i % 2 FROM n")
                      .arg(day),
            p)
        && run(c,
            n
                + QStringLiteral(
                    "INSERT INTO Homework (UserId, PKID, Subject, Title, Content, PublishMan, PublishDate, "
                    "FtpDownDate, FileName, ColumnType, CStatus) SELECT :u, i, 1 + i % 9, '作业' || i, '内容', "
                    "'老师', %1 - 1, %1, CASE WHEN i % 2 THEN 'lists@h' || i ELSE '' END, 1, i % 2 FROM n")
                      .arg(day),
            p)
        && run(c,
            n
                + QStringLiteral(
                    "INSERT INTO TestResult (PKID, UserId, FileId, Grade, Subject, Version, Title, ColumnType, "
                    "CostTime, FileName, Scores, ZGScores, KGScores, Point, TestTime, AnswerFileName, IsUploaded, "
                    "TestType) SELECT 'T' || i, :u, 'L' || i, 4, 1 + i % 9, 1, '测试' || i, 2, 0.01, 'lists@t' || i, "
                    "80, 0, 80, 100, %1, '', 1, 0 FROM n")
                      .arg(day),
            p)
        && run(c,
            n
                + QStringLiteral("INSERT INTO TestDetail (UserID, TestResultID, QestionID, ParentQestionID, Ability, "
                                 "Difficulty, Important, Point, Score, QestionType, Zkg, IsUploaded) SELECT :u, "
                                 "'T' || i, 1, -1, 1, 1, 1, 4, 0, '1', '1', 1 FROM n"),
            p)
        && run(c,
            n
                + QStringLiteral("INSERT INTO Questions (UserId, Subject1, TeacherName, Ask, AskDate, quesStatus, "
                                 "QuestionType, AnswerDate, Answer, IsUploaded) SELECT :u, 1 + i % 9, '老师', "
                                 "'问题' || i, %1, 3, 1, %1 + 0.1, '回答', 1 FROM n")
                      .arg(day),
            p);
    return ok && c.commit();
}

// The main window's handle: recounts a badge after each step, as the main window does.
class MainWindow : public QObject {
public:
    // Registering gives the object a handle, which main stores as g_MainHandle so window messages
    // are delivered here.
    MainWindow() { handle = win::registerHandle(this); }
    ~MainWindow() override { win::unregisterHandle(handle); }
    bool event(QEvent *e) override
    {
        // Any message event is consumed by returning true; only WM_REFRESHUNCOMPLETE does work,
        // and other event types go to QObject.
        if (e->type() != win::MessageEvent::eventType())
            return QObject::event(e);
        const auto *m = static_cast<win::MessageEvent *>(e);
        if (m->msg == WM_REFRESHUNCOMPLETE) {
            // The count covers today from midnight to the next midnight, for the sync type carried
            // in wParam.
            const QDateTime today(QDate::currentDate(), QTime(0, 0));
            TUnCompleteStatistics counts(today, today.addDays(1));
            counts.DoTask(static_cast<TSynType>(m->wParam));
            ++badges;
        }
        return true;
    }
    win::Handle handle = 0;
    int badges = 0;
};

// Runs one cycle thread until it is gone; its wall time in ms.
double runThread(const std::function<QThread *()> &start)
{
    const auto t0 = Clock::now();
    // The QPointer becomes null if the thread is destroyed, so runThread can tell whether it is
    // already gone.
    QPointer<QThread> thread = start();
    QEventLoop loop;
    // The wall time runs from before start() until the thread object is destroyed, which quits the
    // loop.
    QObject::connect(thread, &QObject::destroyed, &loop, &QEventLoop::quit);
    // If the thread is already destroyed by now, the loop is skipped so the wait cannot hang.
    if (thread)
        loop.exec();
    return msSince(t0);
}

double downloadCycle()
{
    QTimer timer;
    // The timer is only given its interval and handed to the thread; it is destroyed when the
    // cycle returns.
    timer.setInterval(60000);
    return runThread([&] { return new TAutoDownloadThread(&timer, QString(), zeroSyncDate(), zeroSyncDate(), true); });
}

double uploadCycle()
{
    QTimer timer;
    timer.setInterval(30000);
    return runThread([&] { return new TAutoSynchroThread(&timer); });
}

int count(const QString &sql)
{
    db::Connection c;
    db::Recordset rs;
    // -1 stands for a database that cannot be opened, a failed query or a query with no row;
    // otherwise the first column of the first row is returned as an integer.
    if (!openProgramDatabase(c) || !rs.open(c, sql) || rs.isEmpty())
        return -1;
    return rs.field(0).asInteger();
}

// The packages a first cycle stores go again, and their files.
void forgetPackages(const Program &program)
{
    db::Connection c;
    openProgramDatabase(c);
    // Only bench packages have FileIds starting with 'B'; generated rows use 'Y' and 'L', so they
    // stay.
    c.execute(QStringLiteral("delete from CswFiles where FileId like 'B%'"));
    for (int s = 1; s <= 9; ++s)
        QDir(program.path() + QStringLiteral("/csw/%1/%2/cswfiles/bench").arg(kUser).arg(s)).removeRecursively();
}

// --- lists ---------------------------------------------------------------------------------

using bench::PlainModel;

void paint(QWidget &w)
{
    // Grabbing renders the widget, so the time includes painting. An empty pixmap is reported but
    // does not stop the run.
    const QPixmap shot = w.grab();
    if (shot.isNull())
        std::fprintf(stderr, "nothing painted\n");
}

struct ListFigures {
    // Each vector gets one entry per run; the turn vectors hold each run's median over its page
    // turns.
    std::vector<double> open, plainOpen, openRatios, turn, plainTurn, turnRatios;
    int rows = 0;
};

// A list form: created and shown, it fills its list (for the material lists, then searches
// over all dates); frame is its list frame, statement what its list ran.
struct ListForm {
    const char *name;
    std::function<std::unique_ptr<QWidget>()> create;
    std::function<void(QWidget &)> afterShow;
    std::function<TfraDataList *(QWidget &)> frame;
    std::function<QString(QWidget &)> statement;
    std::function<int(QWidget &)> rows;
};

void measureList(const ListForm &f, ListFigures &out)
{
    // What the plain view shows: the form's statement, its visible columns, its grid's size.
    QString sql;
    QStringList columns;
    QSize gridSize;
    {
        // This pass is not timed: it only reads the statement, row count, grid size and visible
        // columns, and the form is destroyed at the end of the block.
        std::unique_ptr<QWidget> form = f.create();
        form->show();
        if (f.afterShow)
            f.afterShow(*form);
        const TfraDataList *list = f.frame(*form);
        sql = f.statement(*form);
        out.rows = f.rows(*form);
        gridSize = list->DBGrid1->size();
        // Only visible columns are passed to the plain model, so both views show the same fields.
        for (const ListColumn &c : list->cds->columns()) {
            if (c.visible)
                columns << c.field;
        }
    }
    // With seven runs, the form goes first in four and the plain view in three.
    for (int run = 0; run < kListRuns; ++run) {
        std::unique_ptr<QWidget> form;
        TfraDataList *list = nullptr;
        std::unique_ptr<db::Recordset> rs;
        std::unique_ptr<PlainModel> model;
        // Declared in this order, they are destroyed in reverse: the view before the model, and
        // the model before the recordset it was built on.
        std::unique_ptr<QTableView> view;
        const auto openForm = [&] {
            const auto t0 = Clock::now();
            form = f.create();
            form->show();
            if (f.afterShow)
                f.afterShow(*form);
            list = f.frame(*form);
            paint(*list);
            return msSince(t0);
        };
        const auto openPlain = [&] {
            const auto t0 = Clock::now();
            rs = std::make_unique<db::Recordset>();
            // The statement runs on the data module's con1, so enter() must have set up g_dm
            // first.
            rs->open(g_dm->con1, sql);
            model = std::make_unique<PlainModel>(*rs, columns);
            view = std::make_unique<QTableView>();
            view->setModel(model.get());
            view->resize(gridSize);
            view->show();
            paint(*view);
            return msSince(t0);
        };
        // Each goes first every other run: the second finds the memory the first took.
        if (run % 2 == 0) {
            out.open.push_back(openForm());
            out.plainOpen.push_back(openPlain());
        } else {
            out.plainOpen.push_back(openPlain());
            out.open.push_back(openForm());
        }
        // The ratio is form over plain for this run; main prints the median of these per-run
        // ratios, not the ratio of the medians.
        out.openRatios.push_back(out.open.back() / out.plainOpen.back());

        // Page turns: the form's next page, the view scrolled by a page.
        std::vector<double> turns, plainTurns;
        for (int t = 0; t < kPageTurns; ++t) {
            auto t0 = Clock::now();
            // The form's page turn and the view's scroll are timed back to back, each including
            // its repaint.
            list->FFraPage->btnNextClick();
            paint(*list);
            turns.push_back(msSince(t0));
            QScrollBar *bar = view->verticalScrollBar();
            t0 = Clock::now();
            // QTableView scrolls by item by default, so adding 10 moves ten rows, one page of the
            // size printed in listsPart.
            bar->setValue(bar->value() + 10);
            paint(*view);
            plainTurns.push_back(msSince(t0));
        }
        out.turn.push_back(median(turns));
        out.plainTurn.push_back(median(plainTurns));
        out.turnRatios.push_back(out.turn.back() / out.plainTurn.back());
    }
}

std::unique_ptr<QWidget> materialForm(TSynType kind)
{
    return std::make_unique<TfrmMyKejian>(kind);
}

void searchAllDates(QWidget &w)
{
    auto &form = static_cast<TfrmMyKejian &>(w);
    // The begin date is ten years back, which is before the oldest generated row, about 2,000 days
    // old, so the search returns every row.
    form.FFraSearch->dtpBegin->setDate(QDate::currentDate().addYears(-10));
    form.FFraSearch->dtpEnd->setDate(QDate::currentDate());
    form.FFraSearch->imgSearchClick();
}

// Idle cycles, the two databases taking turns.
void idlePart(
    testplatform::PlatformServer &server, const QDateTime &published, const Program &delivered, const Program &years)
{
    // The lists are installed with empty strings, so every cycle in this part finds nothing new.
    bench::installLists(server, published, QString(), QString());
    std::vector<double> idle[2], upload[2], idleRatios, uploadRatios;
    int requests[2] = {0, 0};
    for (int r = 0; r < kIdleRuns; ++r) {
        // Within each run the delivered database goes first and the filled one second, so each
        // ratio compares neighbouring measurements.
        for (int d = 0; d < 2; ++d) {
            enter(d == 0 ? delivered : years);
            server.clearLog();
            idle[d].push_back(downloadCycle());
            // The count is read right after the download cycle and before the upload cycle. Each
            // run overwrites it, so the last run's value is printed.
            requests[d] = server.requestCount();
            upload[d].push_back(uploadCycle());
        }
        // The ratio is years over delivered, e.g. 12 ms against 10 ms gives 1.20, which holds
        // against the 1.5 target.
        idleRatios.push_back(idle[1].back() / idle[0].back());
        uploadRatios.push_back(upload[1].back() / upload[0].back());
    }
    std::printf("idle cycles (nothing new), median of %d runs\n", kIdleRuns);
    std::printf(
        "  download cycle and badges, delivered database: %7.2f ms  %3d requests\n", median(idle[0]), requests[0]);
    std::printf(
        "  download cycle and badges, years of data:      %7.2f ms  %3d requests\n", median(idle[1]), requests[1]);
    std::printf("  ratio years / delivered: %.2f  (target at most %.1f: %s)\n", median(idleRatios), kIdleTarget,
        verdict(median(idleRatios), kIdleTarget));
    std::printf("  upload cycle, delivered database: %7.2f ms\n", median(upload[0]));
    std::printf("  upload cycle, years of data:      %7.2f ms\n", median(upload[1]));
    std::printf("  ratio years / delivered: %.2f  (target at most %.1f: %s)\n", median(uploadRatios), kIdleTarget,
        verdict(median(uploadRatios), kIdleTarget));
}

// First cycles on the years of data: 200 packages, then 2,000, taking turns.
bool firstPart(testplatform::PlatformServer &server, const QDateTime &published, const Program &years)
{
    // The platform's packages, on disk and served from there.
    QTemporaryDir served;
    // The fixed seed gives the same package bytes on every start of the program.
    std::mt19937 rng(20260311);
    QByteArray content(kPackageSize - 96, Qt::Uninitialized);
    for (char &c : content)
        c = char(rng());
    QString listed[2];
    // All 2,000 packages are written once. The 200-package list is made of the first 200 items of
    // the full list, so both lists name the same files.
    for (int n = 0; n < kLarge; ++n) {
        const QByteArray package = bench::makePackage(n, content);
        if (package.isEmpty()
            || !writeFile(served.path() + QStringLiteral("/Courseware/bench/p%1.csw").arg(n), package))
            return false;
        const QString item = bench::coursewareItem(n, package.size(), published.toString(bench::kDateFormat),
            published.addDays(-1).toString(bench::kDateFormat));
        listed[1] += item;
        if (n < kSmall)
            listed[0] += item;
    }
    // Serving the temporary folder at "/" lets the listed items be fetched from the files just
    // written.
    server.serveFolder(QStringLiteral("/"), served.path());

    enter(years);
    std::vector<double> first[2], perPackageRatios;
    for (int r = 0; r < kFirstRuns; ++r) {
        for (int s = 0; s < 2; ++s) {
            const int packages = s == 0 ? kSmall : kLarge;
            // Each cycle starts with no bench packages stored, so every listed package counts as
            // new.
            forgetPackages(years);
            bench::installLists(server, published, listed[s], QString());
            bench::quietDisk();
            first[s].push_back(downloadCycle());
            // A cycle that stores a different number of packages than were listed ends the part
            // with an error, so timings are kept only for complete cycles.
            const int stored = count(QStringLiteral("select count(*) from CswFiles where FileId like 'B%'"));
            if (stored != packages) {
                std::fprintf(stderr, "the cycle stored %d of %d packages\n", stored, packages);
                return false;
            }
        }
        // A ratio of 1.0 means time per package is flat, e.g. 200 packages in 400 ms and 2,000 in
        // 4,400 ms give 4400 / 4000 = 1.10, just at the target.
        perPackageRatios.push_back(first[1].back() / (10 * first[0].back()));
    }
    // Removing the packages after the last run leaves the filled database as it was before this
    // part.
    forgetPackages(years);
    std::printf("first cycle on the years of data, packages of %lld KB, median of %d runs\n",
        static_cast<long long>(kPackageSize / 1024), kFirstRuns);
    std::printf("  %4d packages: %8.1f ms  %6.3f ms a package\n", kSmall, median(first[0]), median(first[0]) / kSmall);
    std::printf("  %4d packages: %8.1f ms  %6.3f ms a package\n", kLarge, median(first[1]), median(first[1]) / kLarge);
    std::printf("  ratio %d / (10 x %d): %.2f  (target at most %.1f: %s)\n", kLarge, kSmall, median(perPackageRatios),
        kPerPackageTarget, verdict(median(perPackageRatios), kPerPackageTarget));
    return true;
}

// Lists of 100,000 rows each.
bool listsPart(double today)
{
    Program lists;
    if (!lists.make())
        return false;
    // The folder is made current before filling, because fillLists opens the program database of
    // the current folder.
    base::setProgramDir(lists.path());
    if (!fillLists(today)) {
        std::fprintf(stderr, "cannot fill the lists\n");
        return false;
    }
    enter(lists);
    // The three material forms share these accessors; each of the other forms reads its own frame
    // and query.
    const auto kejian = [](QWidget &w) { return static_cast<TfrmMyKejian &>(w).FFraData; };
    const auto kejianSql = [](QWidget &w) { return static_cast<TfrmMyKejian &>(w).qryData.sql(); };
    const auto kejianRows = [](QWidget &w) { return static_cast<TfrmMyKejian &>(w).qryData.recordCount(); };
    // Only the material forms get searchAllDates after show; the others list their rows as
    // created.
    const std::vector<ListForm> forms = {
        {"courseware", [] { return materialForm(STKejian); }, searchAllDates, kejian, kejianSql, kejianRows},
        {"papers", [] { return materialForm(STPaper); }, searchAllDates, kejian, kejianSql, kejianRows},
        {"homework", [] { return materialForm(STHomework); }, searchAllDates, kejian, kejianSql, kejianRows},
        {"test records", [] { return std::make_unique<TfrmTestResult>(nullptr); }, nullptr,
            [](QWidget &w) { return static_cast<TfrmTestResult &>(w).FFraData; },
            [](QWidget &w) { return static_cast<TfrmTestResult &>(w).adoTestResult.sql(); },
            [](QWidget &w) { return static_cast<TfrmTestResult &>(w).adoTestResult.recordCount(); }},
        {"wrong questions", [] { return std::make_unique<TfrmErrorRecord>(nullptr); }, nullptr,
            [](QWidget &w) { return static_cast<TfrmErrorRecord &>(w).FFraData; },
            [](QWidget &w) { return static_cast<TfrmErrorRecord &>(w).qryErrorRecord.sql(); },
            [](QWidget &w) { return static_cast<TfrmErrorRecord &>(w).qryErrorRecord.recordCount(); }},
        {"questions", [] { return std::make_unique<TfrmQuestion>(nullptr); }, nullptr,
            [](QWidget &w) { return static_cast<TfrmQuestion &>(w).FFraData; },
            [](QWidget &w) { return static_cast<TfrmQuestion &>(w).ads.sql(); },
            [](QWidget &w) { return static_cast<TfrmQuestion &>(w).ads.recordCount(); }},
    };
    std::printf("lists of %d rows, page size 10, median of %d runs (page turns: median of %d each)\n", kListRows,
        kListRuns, kPageTurns);
    for (const ListForm &f : forms) {
        ListFigures fig;
        measureList(f, fig);
        // Both figures are medians of the per-run ratios measured in measureList.
        const double openRatio = median(fig.openRatios), turnRatio = median(fig.turnRatios);
        std::printf("  %-16s %6d rows  open %8.1f ms, plain QTableView %8.1f ms: %.2f (target at most %.1f: %s)\n",
            f.name, fig.rows, median(fig.open), median(fig.plainOpen), openRatio, kListTarget,
            verdict(openRatio, kListTarget));
        std::printf("  %-16s             page turn %5.2f ms, plain QTableView %5.2f ms: %.2f (target at most %.1f: "
                    "%s)\n",
            "", median(fig.turn), median(fig.plainTurn), turnRatio, kListTarget, verdict(turnRatio, kListTarget));
    }
    // The data module goes before the lists folder is removed at return.
    g_dm.reset();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // An offscreen platform set by the caller is kept; otherwise offscreen is forced so the forms
    // need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Line buffering makes each result line appear as soon as it is printed, even when output is
    // piped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The parts to run ("idle", "first", "lists"); all without arguments.
    const QStringList args = app.arguments().mid(1);
    // With no arguments every part runs; otherwise only the parts named.
    const auto part = [&](const char *name) { return args.isEmpty() || args.contains(QLatin1String(name)); };
    // The network check always reports true, so the cycles proceed against the local server.
    setNetworkCheck([] { return true; });
    g_CurUserId.set(kUser);
    g_UserInfo.update([](TUserInfo &u) {
        u.g_UserId = QStringLiteral("yz_1");
        u.g_Password = QStringLiteral("pw");
        u.g_PreGrade = 3;
        u.g_grade = 7;
    });
    g_Common = std::make_shared<TCommon>();
    MainWindow mainWindow;
    g_MainHandle.store(mainWindow.handle);

    testplatform::PlatformServer server;
    // Port 0 lets the system pick a free port, which baseUrl() then reports.
    if (!server.start(0)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    qputenv("CORVELLO_PLATFORM", server.baseUrl().toUtf8());
    // The time a minute ago is passed through the date format and back, so it holds only the
    // precision of that format, the same as the text given to the lists.
    const QDateTime published = QDateTime::fromString(
        QDateTime::currentDateTime().addSecs(-60).toString(bench::kDateFormat), bench::kDateFormat);
    // Dates in the generated rows count back from this day number.
    const double today = base::toJetDay(QDateTime::currentDateTime());

    int rc = 0;
    if (part("idle") || part("first")) {
        Program delivered, years;
        if (!delivered.make() || !years.make()) {
            std::fprintf(stderr, "cannot copy the delivered database\n");
            return 1;
        }
        // The timing covers the 100,000 rows and the 50,000 files written by fillYears.
        const auto t0 = Clock::now();
        base::setProgramDir(years.path());
        if (!fillYears(today)) {
            std::fprintf(stderr, "cannot fill the database\n");
            return 1;
        }
        std::printf("years of data: 100,000 rows and their files written in %.1f s\n", msSince(t0) / 1000);
        // Both databases are pointed at the local server and signed in as the bench user, so their
        // cycles differ only in data.
        for (const Program *p : {&delivered, &years}) {
            base::setProgramDir(p->path());
            if (!signIn(server.baseUrl()))
                return 1;
        }
        if (part("idle"))
            idlePart(server, published, delivered, years);
        if (part("first") && !firstPart(server, published, years))
            rc = 1;
        // The data module goes before the delivered and filled folders are removed at the end of
        // the block.
        g_dm.reset();
    }
    // The lists part is skipped once the first-cycle part has failed.
    if (rc == 0 && part("lists") && !listsPart(today))
        rc = 1;
    g_dm.reset();
    // The data module is released before finalizeDataInterface and before the server stops.
    finalizeDataInterface();
    server.stop();
    return rc;
}
