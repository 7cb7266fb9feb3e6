// Faults during real cycles: the service down, a failing step, malformed replies, cut-off
// files and a refusing FTP server. Each keeps what was stored before, stores nothing
// half-done, and the next cycle completes the work.
#include "tests/support/CycleFixture.h"

#include "client/data/Global.h"
#include "platform/base/JetDate.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Recordset.h"
#include "tools/testplatform/UploadRoutes.h"

#include <QDirIterator>
#include <QFileInfo>

using namespace cycles_test;

namespace {

// The step ids in the exact order a complete cycle reports its refreshes; takeRefreshes() is
// compared with this whole list, so a change in the order of the cycle's steps fails every test
// that uses it.
const QList<int> kAllSteps = {STTeacherReply, STKejian, STHomework, STReCommandReading, STClassNotice, STPaper};

class FaultTest : public CycleFixture {
protected:
    // Material of an earlier day, with a file, that no fault may touch.
    void plantEarlierData()
    {
        // A Jet day number for a week ago, written in fixed notation with six decimals so it goes
        // into the SQL text without an exponent and keeps its time-of-day fraction.
        const QString lastWeek = QString::number(base::toJetDay(QDateTime::currentDateTime().addDays(-7)), 'f', 6);
        // The planted notice is already read (readStatus 1), so a fault that deleted it or reset
        // its status is caught by expectEarlierDataIntact.
        exec(QStringLiteral("insert into ClassNotice(UserId, PKID, Title, FtpDownDate, PublishDate, readStatus) "
                            "values('student1', 6999, '旧公告', %1, %1, 1)")
                 .arg(lastWeek));
        // The stored path uses backslashes like the program's own rows; the file it names is
        // written just below under forward slashes.
        exec(QStringLiteral(
            "insert into CswFiles(UserId, FileId, ColumnType, Subject, FTPDownDate, LocalFileName, CStatus) "
            "values('student1', 'OLD-1', 1, 3, %1, 'csw\\student1\\3\\cswfiles\\old.csw', 1)")
                 .arg(lastWeek));
        dir.writeFile(QStringLiteral("csw/student1/3/cswfiles/old.csw"), QByteArray("OLD PACKAGE"));
    }
    void expectEarlierDataIntact()
    {
        // Each check counts rows with their stored id and status together, so a row rewritten with
        // another status counts as lost.
        EXPECT_EQ(count(QStringLiteral("select count(*) from ClassNotice where PKID=6999 and readStatus=1")), 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from CswFiles where FileId='OLD-1' and CStatus=1")), 1);
        EXPECT_EQ(dir.readFile(QStringLiteral("csw/student1/3/cswfiles/old.csw")), QByteArray("OLD PACKAGE"));
    }
    // What a complete first cycle stores, besides the earlier data.
    void expectSampleSetStored()
    {
        // One planted row plus three from the sample courseware; the same 1 + n pattern applies to
        // ClassNotice below.
        EXPECT_EQ(rows(QStringLiteral("CswFiles")), 1 + 3);
        EXPECT_EQ(rows(QStringLiteral("Papers")), 2);
        EXPECT_EQ(count(QStringLiteral("select count(*) from PaperQuestion")), 5);
        EXPECT_EQ(rows(QStringLiteral("Homework")), 1);
        EXPECT_EQ(rows(QStringLiteral("RecommandReading")), 1);
        EXPECT_EQ(rows(QStringLiteral("ClassNotice")), 1 + 1);
        EXPECT_EQ(rows(QStringLiteral("Questions")), 1);
        // Every file a stored row refers to must exist under the program folder, so a row kept for
        // a file that never arrived fails here.
        for (const char *sql : {"select LocalFileName from CswFiles", "select LocalFileName from Papers",
                 "select LocalFileName from RecommandReading", "select ReplyAttach from Questions"}) {
            db::Recordset rs;
            ASSERT_TRUE(rs.open(conn(), QString::fromLatin1(sql)));
            for (rs.first(); !rs.eof(); rs.next())
                EXPECT_TRUE(QFileInfo(base::programPath(rs.field(0).asString())).isFile()) << sql;
        }
    }
    // The sums of the cycles' DownloadLog rows, per kind.
    QString loggedTotals()
    {
        // One string of sums in the order courseware, homework, papers, reading, notices, teacher
        // replies; for example "3 1 2 1 1 1" is exactly one sample set, which shows that a failed
        // cycle logged nothing twice.
        return scalar(
            QStringLiteral("select sum(KejianNum) || ' ' || sum(HomeworkNum) || ' ' || sum(PaperNum) || ' ' || "
                           "sum(RecommandReadNum) || ' ' || sum(ClassNoticeNum) || ' ' || sum(TeacherReplyNum) "
                           "from DownloadLog"))
            .toString();
    }
    // No file in the program folder is a fetch left half-done.
    void expectNoPartialFiles()
    {
        // Walks every file below the program folder; the log and Data folders are skipped because
        // they hold the program's own log and database, not fetched material.
        for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QFileInfo f(it.next());
            if (f.absolutePath().endsWith(QStringLiteral("/log")) || f.absolutePath().endsWith(QStringLiteral("/Data")))
                continue;
            // An empty file is treated as a fetch that was cut off.
            EXPECT_GT(f.size(), 0) << f.filePath().toStdString();
            // Names with .part or .tmp, or a leading dot, count as leftovers of an unfinished
            // write.
            EXPECT_FALSE(f.fileName().contains(QStringLiteral(".part")) || f.fileName().contains(QStringLiteral(".tmp"))
                || f.fileName().startsWith('.'))
                << f.filePath().toStdString();
        }
    }
};

TEST_F(FaultTest, ServiceDownStoresNothingAndTheNextCycleCompletes)
{
    signIn();
    plantEarlierData();
    const int port = platform.port();
    // The port is kept so the service comes back where the cycle already connects.
    platform.stop();

    runDownloadCycle();
    // With the service down, each step still reports its refresh and the timer is re-armed, so the
    // next cycle runs.
    EXPECT_EQ(takeRefreshes(), kAllSteps);
    EXPECT_TRUE(downloadTimer.isActive());
    // Only the planted row remains, and no DownloadLog row is written for the failed cycle.
    EXPECT_EQ(rows(QStringLiteral("CswFiles")), 1);
    EXPECT_EQ(rows(QStringLiteral("Papers")), 0);
    EXPECT_EQ(rows(QStringLiteral("Homework")), 0);
    EXPECT_EQ(rows(QStringLiteral("Questions")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from DownloadLog")), 0);
    expectEarlierDataIntact();

    ASSERT_TRUE(platform.start(port));
    runDownloadCycle();
    EXPECT_EQ(takeRefreshes(), kAllSteps);
    expectSampleSetStored();
    expectEarlierDataIntact();
    // After the recovery cycle the totals equal one sample set, so nothing was counted by the
    // failed cycle.
    EXPECT_EQ(loggedTotals(), QStringLiteral("3 1 2 1 1 1"));
}

TEST_F(FaultTest, FailingStepLeavesItsKindToTheNextCycleOnly)
{
    signIn();
    plantEarlierData();
    // The operation is kept so it can be restored for the second cycle.
    const testplatform::SoapService::Operation homework = soap->operation(QStringLiteral("GetHomework"));
    soap->remove(QStringLiteral("GetHomework")); // answered with status 500 and a fault

    runDownloadCycle();
    EXPECT_EQ(takeRefreshes(), kAllSteps);
    // Only homework is missing; papers and notices from the same cycle are stored.
    EXPECT_EQ(rows(QStringLiteral("Homework")), 0);
    EXPECT_EQ(rows(QStringLiteral("Papers")), 2);
    EXPECT_EQ(rows(QStringLiteral("ClassNotice")), 2);
    // The failure is logged under the name of the step that failed.
    EXPECT_TRUE(log(QStringLiteral("error.log")).contains(QStringLiteral("DownLoadHomework")));

    soap->add(QStringLiteral("GetHomework"), homework);
    runDownloadCycle();
    expectSampleSetStored();
    expectEarlierDataIntact();
    EXPECT_EQ(loggedTotals(), QStringLiteral("3 1 2 1 1 1"));
}

TEST_F(FaultTest, MalformedRepliesStoreNothingOfTheirKindAndTheCycleGoesOn)
{
    signIn();
    plantEarlierData();
    // GetCourseWareList is left out here because a malformed courseware reply ends the whole
    // cycle, which the next test covers.
    const QStringList operations = {QStringLiteral("GetQuestions"), QStringLiteral("GetHomework"),
        QStringLiteral("GetRecommandation"), QStringLiteral("GetAnnouncement"), QStringLiteral("GetExaminationPaper")};
    QMap<QString, testplatform::SoapService::Operation> saved;
    for (const QString &op : operations) {
        saved[op] = soap->operation(op);
        // A reply cut short in its list.
        soap->add(
            op, [](const QString &) { return QStringLiteral("<Reply><Result>0</Result><List><Item><PkId>1</PkId>"); });
    }

    runDownloadCycle();
    EXPECT_EQ(takeRefreshes(), kAllSteps);
    // Courseware is still stored in full, and ClassNotice keeps only the planted row.
    EXPECT_EQ(rows(QStringLiteral("CswFiles")), 1 + 3);
    for (const char *table : {"Papers", "Homework", "RecommandReading", "Questions"})
        EXPECT_EQ(rows(QString::fromLatin1(table)), 0) << table;
    EXPECT_EQ(rows(QStringLiteral("ClassNotice")), 1);
    expectEarlierDataIntact();

    for (const QString &op : operations)
        soap->add(op, saved[op]);
    runDownloadCycle();
    expectSampleSetStored();
    EXPECT_EQ(loggedTotals(), QStringLiteral("3 1 2 1 1 1"));
}

TEST_F(FaultTest, MalformedCoursewareReplyEndsTheCycleAfterTheStepsBeforeIt)
{
    signIn();
    const testplatform::SoapService::Operation courseware = soap->operation(QStringLiteral("GetCourseWareList"));
    // A reply cut short right after its Result tag.
    soap->add(QStringLiteral("GetCourseWareList"),
        [](const QString &) { return QStringLiteral("<CourseWareList><Result>"); });

    runDownloadCycle();
    // Only the teacher replies ran to their end; the cycle still records them and re-arms.
    EXPECT_EQ(takeRefreshes(), QList<int> {STTeacherReply});
    EXPECT_TRUE(downloadTimer.isActive());
    EXPECT_EQ(rows(QStringLiteral("Questions")), 1);
    EXPECT_EQ(rows(QStringLiteral("CswFiles")) + rows(QStringLiteral("Papers")) + rows(QStringLiteral("Homework")), 0);
    EXPECT_EQ(loggedTotals(), QStringLiteral("0 0 0 0 0 1"));
    // The busy bits are all clear after the aborted cycle, so the next cycle is not blocked by it.
    EXPECT_EQ(g_SynBusy.bits(), 0);

    soap->add(QStringLiteral("GetCourseWareList"), courseware);
    runDownloadCycle();
    EXPECT_EQ(takeRefreshes(), kAllSteps);
    // No earlier data was planted in this test, so the counts have no extra row.
    EXPECT_EQ(rows(QStringLiteral("CswFiles")), 3);
    EXPECT_EQ(rows(QStringLiteral("Papers")), 2);
    EXPECT_EQ(rows(QStringLiteral("Questions")), 1);
    EXPECT_EQ(loggedTotals(), QStringLiteral("3 1 2 1 1 1"));
}

TEST_F(FaultTest, CutOffFilesLeaveNoPartsAndAreFetchedByTheNextCycle)
{
    signIn();
    plantEarlierData();
    const QStringList files = {
        QStringLiteral("/Courseware/sample/2014/lesson1.csw"),
        QStringLiteral("/Question/sample/q3.xml"), // only the second paper has it
        QStringLiteral("/ReplyPic/yz_10001/sample/reply1.png"),
    };
    // Each of the three files is cut off on this cycle; the next cycle fetches them in full.
    for (const QString &f : files)
        platform.setFault(f, testplatform::Fault::CutOff, 1);

    runDownloadCycle();
    EXPECT_EQ(takeRefreshes(), kAllSteps);
    // The courseware whose package was cut off is not stored, while its sibling is.
    EXPECT_EQ(count(QStringLiteral("select count(*) from CswFiles where FileId='KJ-1001'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from CswFiles where FileId='KJ-1002'")), 1);
    // Only the second paper needs q3.xml, so that paper and its questions are dropped while the
    // first paper is kept.
    EXPECT_EQ(count(QStringLiteral("select count(*) from Papers where EP_Code=9002")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from PaperQuestion where EP_Code=9002")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Papers where EP_Code=9001")), 1);
    EXPECT_FALSE(exists(QStringLiteral("csw/student1/3/cswfiles/sample/2014/lesson1.csw")));
    expectNoPartialFiles();
    expectEarlierDataIntact();

    runDownloadCycle();
    expectSampleSetStored();
    expectNoPartialFiles();
    EXPECT_EQ(count(QStringLiteral("select count(*) from CswFiles where FileId='KJ-1001'")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Papers where EP_Code=9002")), 1);
}

TEST_F(FaultTest, UploadsSurviveTheServiceDownAndAnFtpRefusal)
{
    signIn();
    startFtp(false); // the question account may not write
    const QString now = QString::number(base::toJetDay(QDateTime::currentDateTime()), 'f', 6);
    // A test result not yet sent (IsUploaded 0).
    exec(QStringLiteral(
        "insert into TestResult(PKID, UserId, FileId, ColumnType, CostTime, FileName, TestTime, IsUploaded, "
        "TestType) values('R1', 'student1', 'KJ-1', 1, 0, 'a\\b', %1, 0, 0)")
             .arg(now));
    // An unsent question (quesStatus 0) with a picture attachment whose file is written next.
    exec(QStringLiteral("insert into Questions(UserId, Subject1, Ask, AskDate, quesStatus, QuestionType, AskAttach) "
                        "values('student1', 3, '问题一', %1, 0, 1, 'Question\\student1\\ask\\q1.png')")
             .arg(now));
    dir.writeFile(QStringLiteral("Question/student1/ask/q1.png"), QByteArray("PNG-BYTES"));

    // Service down: nothing is marked sent.
    const int port = platform.port();
    platform.stop();
    runUploadCycle();
    EXPECT_TRUE(uploadTimer.isActive());
    // While the service is down nothing is marked as uploaded, and the timer stays armed.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult where IsUploaded=1")), 0);
    ASSERT_TRUE(platform.start(port));

    // Refused picture: the result goes, the question waits with its status.
    runUploadCycle();
    // The refused picture holds back only the question; the test result is sent and marked.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult where IsUploaded=1")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select quesStatus from Questions")).toInt(), 0);
    // The upload sent in this cycle does not name the refused picture.
    EXPECT_FALSE(platform.requests(QString::fromLatin1(testplatform::kUploadPath)).last().body.contains("q1.png"));

    // A server that takes it: the question goes out with its picture.
    startFtp(true);
    runUploadCycle();
    EXPECT_EQ(scalar(QStringLiteral("select quesStatus from Questions")).toInt(), 1);
    EXPECT_TRUE(platform.requests(QString::fromLatin1(testplatform::kUploadPath)).last().body.contains("q1.png"));
    // By now every test result has been marked as uploaded.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult where IsUploaded<>1")), 0);
}

} // namespace
