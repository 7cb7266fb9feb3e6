// Real download and upload cycles against the local platform's sample set and a real FTP
// server: rows, files, the badge refreshes in order, flags, the "DownloadLog" row and the
// timers.
#include "tests/support/CycleFixture.h"

#include "client/data/CommonNet.h"
#include "client/data/Global.h"
#include "client/sync/UnCompleteStatistics.h"
#include "platform/base/JetDate.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Recordset.h"
#include "tools/testplatform/UploadRoutes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

using namespace cycles_test;

namespace {

// The six badge refreshes a full download cycle reports, in step order, from teacher replies to
// papers; the repeat cycle further down must report the same six even when it stores nothing new.
const QList<int> kAllSteps = {STTeacherReply, STKejian, STHomework, STReCommandReading, STClassNotice, STPaper};

// Every stored relative path of a column names a file that exists.
void expectFiles(db::Connection &conn, const QString &sql)
{
    // The query must open, or the ASSERT returns from this helper at once and the remaining checks
    // are skipped.
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn, sql)) << rs.lastError().toStdString();
    // An empty result would let the loop below pass without checking anything, so it is flagged on
    // its own.
    EXPECT_FALSE(rs.isEmpty()) << sql.toStdString();
    for (rs.first(); !rs.eof(); rs.next()) {
        const QString relative = rs.field(0).asString();
        // Only column 0 is read; the stored path is relative, base::programPath places it under
        // the program folder, and isFile fails for a directory as well as for a missing entry.
        EXPECT_TRUE(QFileInfo(base::programPath(relative)).isFile()) << relative.toStdString();
    }
}

// Adds nothing to CycleFixture; signIn, runDownloadCycle, rows, count, scalar, conn and
// takeRefreshes all come from it.
class EndToEndTest : public CycleFixture { };

TEST_F(EndToEndTest, DownloadCycleStoresTheSampleSetAndRefreshesEveryBadgeInStepOrder)
{
    signIn();
    runDownloadCycle();

    EXPECT_EQ(takeRefreshes(), kAllSteps);
    EXPECT_TRUE(downloadTimer.isActive());
    // After the cycle the download timer is running again with a 60000 ms interval.
    EXPECT_EQ(downloadTimer.interval(), 60000);

    EXPECT_EQ(rows(QStringLiteral("CswFiles")), 3);
    EXPECT_EQ(rows(QStringLiteral("Papers")), 2);
    // The two sample papers, 9001 and 9002, hold five questions between them.
    EXPECT_EQ(count(QStringLiteral("select count(*) from PaperQuestion where EP_Code in (9001, 9002)")), 5);
    EXPECT_EQ(rows(QStringLiteral("Homework")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select FileName from Homework where PKID=7001")).toString(),
        QStringLiteral("sample\\2014\\exercise1"));
    EXPECT_EQ(rows(QStringLiteral("RecommandReading")), 1);
    EXPECT_EQ(rows(QStringLiteral("ClassNotice")), 1);
    // The student's single question, in quesStatus 2 after the reply step.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Questions where UserId='student1' and quesStatus=2")), 1);
    // The homework's exercise is one of the courseware packages the same cycle stored.
    EXPECT_EQ(count(QStringLiteral("select count(*) from CswFiles c, Homework h where c.UserId='student1' and "
                                   "h.UserId='student1' and c.FileName=h.FileName")),
        1);

    // Each column that holds a stored file's relative path must name an existing file: courseware,
    // papers, readings and the reply's attachment.
    expectFiles(conn(), QStringLiteral("select LocalFileName from CswFiles where UserId='student1'"));
    expectFiles(conn(), QStringLiteral("select LocalFileName from Papers where UserId='student1'"));
    expectFiles(conn(), QStringLiteral("select LocalFileName from RecommandReading where UserId='student1'"));
    expectFiles(conn(), QStringLiteral("select ReplyAttach from Questions where UserId='student1'"));
    // The reply was acknowledged.
    EXPECT_EQ(platform.requestCount(QStringLiteral("/Interface/DownloadComplete.ashx")), 1);

    // One DownloadLog row with what each step stored.
    db::Recordset log;
    ASSERT_TRUE(log.open(conn(), QStringLiteral("select * from DownloadLog")));
    // Exactly one row; the repeat cycle below must not add a second.
    ASSERT_EQ(log.recordCount(), 1);
    EXPECT_EQ(log.field(QStringLiteral("UserId")).asString(), QStringLiteral("student1"));
    EXPECT_EQ(log.field(QStringLiteral("KejianNum")).asInteger(), 3);
    EXPECT_EQ(log.field(QStringLiteral("HomeworkNum")).asInteger(), 1);
    EXPECT_EQ(log.field(QStringLiteral("PaperNum")).asInteger(), 2);
    EXPECT_EQ(log.field(QStringLiteral("RecommandReadNum")).asInteger(), 1);
    EXPECT_EQ(log.field(QStringLiteral("ClassNoticeNum")).asInteger(), 1);
    EXPECT_EQ(log.field(QStringLiteral("TeacherReplyNum")).asInteger(), 1);
    const double begin = log.field(QStringLiteral("BeginTime")).asFloat();
    // BeginTime must lie within 0.02 of now in base::toJetDay units, so the row was written by
    // this run, and EndTime may not come before it.
    EXPECT_NEAR(begin, base::toJetDay(QDateTime::currentDateTime()), 0.02);
    EXPECT_LE(begin, log.field(QStringLiteral("EndTime")).asFloat());

    // The badges count what arrived today: every sample item is unopened; the homework's
    // exercise, a test, counts under the homework only.
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    // The window runs from midnight today to midnight tomorrow, so only what arrived today counts.
    TUnCompleteStatistics badges(today, today.addDays(1));
    ASSERT_TRUE(badges.DoTask(STUnknown)) << badges.lastError().toStdString();
    // Three courseware rows but a badge of 2: one of the three packages is the homework's
    // exercise, which counts under homework only.
    EXPECT_EQ(badges.FCs.FKejianNum, 2);
    EXPECT_EQ(badges.FCs.FPaperNum, 2);
    EXPECT_EQ(badges.FCs.FHomeworkNum, 1);
    EXPECT_EQ(badges.FCs.FTeacherReplyNum, 1);
    EXPECT_EQ(badges.FCs.FRecommandReadNum, 1);
    EXPECT_EQ(badges.FCs.FClassNoticeNum, 1);

    // The next cycle finds nothing new: no second row, nothing stored twice.
    runDownloadCycle();
    EXPECT_EQ(takeRefreshes(), kAllSteps);
    // On failure the message prints the counts of the row whose ID is 2, to show what an unwanted
    // second row held.
    EXPECT_EQ(count(QStringLiteral("select count(*) from DownloadLog")), 1) << scalar(
        QStringLiteral("select KejianNum || ' ' || HomeworkNum || ' ' || PaperNum || ' ' || RecommandReadNum || ' ' || "
                       "ClassNoticeNum || ' ' || TeacherReplyNum from DownloadLog where ID=2"))
                                                                                   .toString()
                                                                                   .toStdString();
    EXPECT_EQ(rows(QStringLiteral("CswFiles")), 3);
    EXPECT_EQ(rows(QStringLiteral("Papers")), 2);
    EXPECT_EQ(rows(QStringLiteral("Questions")), 1);
    // Neither cycle may have produced any entry in boxes; on failure the texts are joined with
    // '|'.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
}

// Pending work of the sample student: a courseware result of column 7 with an answer and a
// remedy link, a paper result with an answer, knowledge and ability counters, and a question
// with a picture.
void plantPendingWork(const QString &picture)
{
    // The current time with six decimals, spliced into the SQL as a number, so every planted
    // result and the question fall on today.
    const QString now = QString::number(base::toJetDay(QDateTime::currentDateTime()), 'f', 6);
    // Each statement opens its own connection. An ASSERT inside this lambda returns only from the
    // lambda, so the remaining inserts still run after a failure while gtest records it.
    auto exec = [&](const QString &sql) {
        db::Connection c;
        ASSERT_TRUE(openProgramDatabase(c));
        ASSERT_GE(c.execute(sql), 0) << c.lastError().toStdString() << "\n" << sql.toStdString();
    };
    // Courseware result R1: ColumnType 7, TestType 0, IsUploaded 0.
    exec(QStringLiteral(
        "insert into TestResult(PKID, UserId, FileId, Grade, Subject, Version, Title, ColumnType, CostTime, "
        "FileName, Scores, Point, TestTime, IsUploaded, TestType) values('R1', 'student1', 'KJ-1001', 7, 3, "
        "1, '示例课件一', 7, 0.001, 'sample\\2014\\lesson1', 80, 100, %1, 0, 0)")
             .arg(now));
    exec(QStringLiteral(
        "insert into TestDetail(UserID, TestResultID, QestionID, Point, Score, QestionType, Zkg, IsUploaded, "
        "UserAnswer, TestAnswer) values('student1', 'R1', 1, 5, 5, '1', '1', 0, 'A', 'A')"));
    // The remedy link, pointing from R0 to R1.
    exec(
        QStringLiteral("insert into TestTrack(UserID, TestID, TestID2, IsUploaded) values('student1', 'R0', 'R1', 0)"));
    // Paper result P1: FileId '9001', ColumnType 2, TestType 1.
    exec(QStringLiteral(
        "insert into TestResult(PKID, UserId, FileId, Grade, Subject, Version, Title, ColumnType, CostTime, "
        "FileName, Scores, Point, TestTime, IsUploaded, TestType) values('P1', 'student1', '9001', 7, 3, 1, "
        "'示例试卷一', 2, 0.002, '9001.csw', 5, 10, %1, 0, 1)")
             .arg(now));
    exec(QStringLiteral(
        "insert into PaperQuestion(EP_Code, EQ_Code, Epeq_Serial, Epeq_Point) values(9001, 90011, 1, 5)"));
    exec(QStringLiteral(
        "insert into TestDetail(UserID, TestResultID, QestionID, Point, Score, QestionType, Zkg, IsUploaded, "
        "UserAnswer, TestAnswer) values('student1', 'P1', 1, 5, 5, '1', '1', 0, 'B', 'B')"));
    exec(QStringLiteral("insert into KnowledgeToUpload(UserId, KnowledgeId, Subject, Title, TestCount, CorrectCount, "
                        "ErrorCount, IsUploaded) values('student1', 11, 3, '方程', 2, 1, 1, 0)"));
    exec(QStringLiteral(
        "insert into AbilityToUpload(UserId, Subject, AbilityIndex, AbilityName, TestCount, CorrectCount, "
        "IsUploaded) values('student1', 3, 1, '计算', 2, 1, 0)"));
    // AskAttach takes the given picture path as it stands; the offline test below passes QString()
    // here.
    exec(QStringLiteral("insert into Questions(UserId, Subject1, Ask, AskDate, quesStatus, QuestionType, AskAttach) "
                        "values('student1', 3, '这道题怎么做？', %1, 0, 1, '%2')")
             .arg(now, picture));
}

TEST_F(EndToEndTest, UploadCycleSendsEveryPendingRowAndThePictureByFtp)
{
    signIn();
    startFtp();
    // The row keeps a backslash path, while the file is written with forward slashes; both name
    // the same file.
    const QString picture = QStringLiteral("Question\\student1\\ask\\q1.png");
    dir.writeFile(QStringLiteral("Question/student1/ask/q1.png"), QByteArray("PNG-BYTES"));
    plantPendingWork(picture);

    runUploadCycle();

    EXPECT_TRUE(uploadTimer.isActive());
    // Two pending results: Upload, UploadPaper, pause, Upload, UploadPaper, pause, Upload.
    const QString upload = log(QStringLiteral("upload.log"));
    QStringList calls;
    // Every occurrence of the shared prefix is classified by the longer text that follows it;
    // others are ignored, and at moves one past each hit so the search goes on.
    for (qsizetype at = 0; (at = upload.indexOf(QStringLiteral("上传"), at)) >= 0; ++at) {
        if (QStringView(upload).mid(at).startsWith(QStringLiteral("上传试卷数据: ")))
            calls << QStringLiteral("UploadPaper");
        else if (QStringView(upload).mid(at).startsWith(QStringLiteral("上传数据: ")))
            calls << QStringLiteral("Upload");
    }
    // Three Upload and two UploadPaper entries for two pending results.
    EXPECT_EQ(calls, QStringList({"Upload", "UploadPaper", "Upload", "UploadPaper", "Upload"}));
    // The two pauses together must take at least 2 × 200 = 400 ticks of the fixture's clock.
    EXPECT_GE(clock.ticks(), 2 * 200);

    // Yet the platform records only one request at each address, so the log entries outnumber the
    // requests.
    EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPath)), 1);
    EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPaperPath)), 1);
    for (const char *table : {"TestResult", "TestDetail", "TestTrack", "KnowledgeToUpload", "AbilityToUpload"})
        EXPECT_EQ(count(QStringLiteral("select count(*) from %1 where IsUploaded<>1").arg(QLatin1String(table))), 0)
            << table;
    // The question moves from quesStatus 0, as planted, to 1.
    EXPECT_EQ(scalar(QStringLiteral("select quesStatus from Questions where UserId='student1'")).toInt(), 1);

    // What the platform received: the paper's code, and the answers of both results, the
    // remedy link and the picture's name in the one general upload.
    const testplatform::Request paper = platform.requests(QString::fromLatin1(testplatform::kUploadPaperPath)).first();
    // The body is URL-encoded, so the tags appear as %3C and %3E; 9001 matches P1's FileId.
    EXPECT_TRUE(paper.body.contains("%3CEp_Code%3E9001%3C/Ep_Code%3E")) << paper.body.toStdString();
    const QByteArray sent = platform.requests(QString::fromLatin1(testplatform::kUploadPath)).first().body;
    // AskAttach carries only the picture's file name, not the planted folder path.
    for (const char *part :
        {"%3CTestResultID%3ER1%3C", "%3CTestResultID%3EP1%3C", "%3CTestTrack%3E%3CItem%3E", "%3CAskAttach%3Eq1.png%3C"})
        EXPECT_TRUE(sent.contains(part)) << part << "\n" << sent.toStdString();
    // The picture went first, into the student's folder on the question server.
    QStringList stored;
    for (QDirIterator it(ftp->root(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        stored << QDir(ftp->root()).relativeFilePath(it.next());
    // Exactly one file reached the FTP server: the picture.
    ASSERT_EQ(stored.size(), 1) << stored.join(' ').toStdString();
    EXPECT_TRUE(stored.first().startsWith(QStringLiteral("web/"))) << stored.first().toStdString();
    // Only the web/ prefix and this ending are checked; the middle of the path is left open.
    EXPECT_TRUE(stored.first().endsWith(QStringLiteral("/question/yz_10001/q1.png"))) << stored.first().toStdString();
    QFile file(ftp->path(stored.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("PNG-BYTES"));
}

// With nothing pending, the log still shows one Upload call and no UploadPaper, yet no request
// reaches the upload address.
TEST_F(EndToEndTest, UploadCycleWithoutPendingResultsUploadsOnce)
{
    signIn();
    runUploadCycle();
    const QString upload = log(QStringLiteral("upload.log"));
    EXPECT_EQ(upload.count(QStringLiteral("上传数据: ")), 1);
    EXPECT_EQ(upload.count(QStringLiteral("上传试卷数据: ")), 0);
    EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPath)), 0);
    EXPECT_TRUE(uploadTimer.isActive());
}

TEST_F(EndToEndTest, OfflineUploadTickTouchesNothingAndLeavesTheTimerOff)
{
    signIn();
    plantPendingWork(QString());
    // Cleared so requestCount() below counts only what the offline tick sends, not the sign-in's
    // requests.
    platform.clearLog();
    // With the network check reporting offline, the tick sends nothing, leaves both planted
    // results at IsUploaded 0 and leaves the timer stopped.
    setNetworkCheck([] { return false; });
    runUploadCycle();
    EXPECT_FALSE(uploadTimer.isActive());
    EXPECT_EQ(platform.requestCount(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult where IsUploaded=0")), 2);

    // Back online, a cycle started directly sends the work and switches the timer on again.
    setNetworkCheck([] { return true; });
    // The same direct run, now online, uploads both results and starts the timer again.
    runUploadCycle();
    EXPECT_TRUE(uploadTimer.isActive());
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult where IsUploaded<>1")), 0);
}

} // namespace
