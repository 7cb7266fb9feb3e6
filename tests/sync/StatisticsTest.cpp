// What one download cycle stored (the "DownloadLog" row) and the counts behind the badges.
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/sync/DownloadStatistics.h"
#include "client/sync/UnCompleteStatistics.h"
#include "platform/base/Ansi.h"
#include "platform/base/JetDate.h"
#include "platform/db/Recordset.h"
#include "tests/support/DbQueries.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempProgramDir.h"

#include <gtest/gtest.h>

namespace {

// Midnight of the test day. The unopened-item window runs from here to the next midnight.
const QDateTime kToday(QDate(2014, 3, 5), QTime(0, 0));

class StatisticsTest : public ::testing::Test {
protected:
    // Globals are reset and the user set before TfrmDM is created. The destructor frees it before
    // resetting globals again.
    StatisticsTest()
    {
        resetGlobals();
        g_CurUserId.set(QStringLiteral("stu1"));
        dm = std::make_unique<TfrmDM>();
    }
    ~StatisticsTest() override
    {
        dm.reset();
        resetGlobals();
    }

    // Any failing SQL fails the test at once, so the setup rows are known to be present.
    void exec(const QString &sql) { testing_support::execOrFail(frmDM->con1, sql); }
    int logRows()
    {
        db::Recordset rs;
        EXPECT_TRUE(rs.open(frmDM->con1, QStringLiteral("select count(*) from DownloadLog")));
        return rs.field(0).asInteger();
    }
    // A Jet day number with six decimals; kToday gives 41703.000000.
    static QString day(const QDateTime &t) { return QString::number(base::toJetDay(t), 'f', 6); }

    testing_support::TempProgramDir dir;
    // The fixed time 14:22:07 makes DoBegin's time and the day fraction 0.5987 predictable.
    testing_support::FakeClock clock {QDateTime(QDate(2014, 3, 5), QTime(14, 22, 7))};
    std::unique_ptr<TfrmDM> dm;
};

TEST_F(StatisticsTest, CountersPerKindAndTheOthersIgnored)
{
    TDownloadStatistics s;
    // InCrease adds to the counter of its kind. Two STKejian calls give 2+1=3, while STTestResult
    // and STUnknown change nothing. The total is 3+3+4+5+6+7=28.
    s.InCrease(STKejian, 2);
    s.InCrease(STPaper, 3);
    s.InCrease(STHomework, 4);
    s.InCrease(STTeacherReply, 5);
    s.InCrease(STReCommandReading, 6);
    s.InCrease(STClassNotice, 7);
    s.InCrease(STKejian, 1);
    s.InCrease(STTestResult, 100);
    s.InCrease(STUnknown, 100);
    EXPECT_EQ(s.FKejianNum, 3);
    EXPECT_EQ(s.FPaperNum, 3);
    EXPECT_EQ(s.FHomeworkNum, 4);
    EXPECT_EQ(s.FTeacherReplyNum, 5);
    EXPECT_EQ(s.FRecommandReadNum, 6);
    EXPECT_EQ(s.FClassNoticeNum, 7);
    EXPECT_EQ(s.total(), 28);
}

TEST_F(StatisticsTest, CycleThatStoresNothingWritesNoRow)
{
    TDownloadStatistics s;
    s.DoBegin();
    clock.advanceMs(90000);
    s.DoEnd();
    // DoEnd still records the end time, 90 seconds after the begin, even when nothing was counted.
    EXPECT_EQ(s.FEndTime, s.FBegingTime.addSecs(90));
    EXPECT_EQ(logRows(), 0);
}

TEST_F(StatisticsTest, CycleRowHoldsUserTimesAndCountsInTheirColumns)
{
    // The quote in this user name must be doubled inside the SQL text.
    g_CurUserId.set(QStringLiteral("o'neil"));
    TDownloadStatistics s;
    s.DoBegin();
    s.InCrease(STKejian, 1);
    s.InCrease(STHomework, 2);
    s.InCrease(STPaper, 3);
    s.InCrease(STReCommandReading, 4);
    s.InCrease(STClassNotice, 5);
    s.InCrease(STTeacherReply, 6);
    // Three hours later it is 17:22:07, a day fraction of 62527/86400 = 0.7237. This is stored as
    // 41703.72.
    clock.advanceMs(3 * 3600 * 1000);
    s.DoEnd();
    // The day numbers go in with two decimals: 14:22:07 is day fraction .5987..., stored .60.
    EXPECT_EQ(s.insertStatement(),
        QStringLiteral("Insert into DownloadLog(UserId, BeginTime, EndTime, KejianNum, HomeworkNum, PaperNum, "
                       "RecommandReadNum, ClassNoticeNum, TeacherReplyNum) Values('o''neil', 41703.60, 41703.72, "
                       "1, 2, 3, 4, 5, 6)"));
    db::Recordset rs;
    ASSERT_TRUE(rs.open(frmDM->con1, QStringLiteral("select * from DownloadLog")));
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.field(QStringLiteral("UserId")).asString(), QStringLiteral("o'neil"));
    EXPECT_DOUBLE_EQ(rs.field(QStringLiteral("BeginTime")).asFloat(), 41703.60);
    EXPECT_DOUBLE_EQ(rs.field(QStringLiteral("EndTime")).asFloat(), 41703.72);
    const char *columns[]
        = {"KejianNum", "HomeworkNum", "PaperNum", "RecommandReadNum", "ClassNoticeNum", "TeacherReplyNum"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rs.field(QString::fromLatin1(columns[i])).asInteger(), i + 1) << columns[i];
}

TEST_F(StatisticsTest, FailedInsertIsOnlyLogged)
{
    // With the table gone the insert fails. DoEnd must not throw, only write to error.log, which
    // is read as ANSI text.
    exec(QStringLiteral("drop table DownloadLog"));
    TDownloadStatistics s;
    s.DoBegin();
    s.InCrease(STPaper, 1);
    s.DoEnd();
    const QString log = base::fromAnsi(dir.readFile(QStringLiteral("log/error.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("SaveToDb"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("DownloadLog"))) << log.toStdString();
}

// --- Unopened items

class UnCompleteTest : public StatisticsTest {
protected:
    void SetUp() override
    {
        // One hour into the day is inside the window. One second before midnight falls on the
        // previous day, and the next midnight is already past the window's end.
        const QString in = day(kToday.addSecs(3600));
        const QString before = day(kToday.addSecs(-1));
        const QString tomorrow = day(kToday.addDays(1));
        // Courseware: one unopened per column, one opened, one of yesterday, one of tomorrow,
        // one of another student.
        for (int column = 1; column <= 8; ++column)
            exec(QStringLiteral(
                "insert into CswFiles(UserId, ColumnType, CStatus, FTPDownDate) values('stu1', %1, 0, %2)")
                     .arg(column)
                     .arg(in));
        exec(QStringLiteral("insert into CswFiles(UserId, ColumnType, CStatus, FTPDownDate) values('stu1', 1, 1, %1)")
                 .arg(in));
        exec(QStringLiteral("insert into CswFiles(UserId, ColumnType, CStatus, FTPDownDate) values('stu1', 1, 0, %1)")
                 .arg(before));
        exec(QStringLiteral("insert into CswFiles(UserId, ColumnType, CStatus, FTPDownDate) values('stu1', 1, 0, %1)")
                 .arg(tomorrow));
        // A row for user "STU2" belongs to another student and is never counted for stu1.
        exec(QStringLiteral("insert into CswFiles(UserId, ColumnType, CStatus, FTPDownDate) values('STU2', 1, 0, %1)")
                 .arg(in));
        // Homework: column 7 never counts.
        for (int column : {1, 4, 7})
            exec(QStringLiteral(
                "insert into Homework(UserId, ColumnType, CStatus, FTPDownDate) values('stu1', %1, 0, %2)")
                     .arg(column)
                     .arg(in));
        // A Homework row with CStatus 1 has been opened, so it does not count.
        exec(QStringLiteral("insert into Homework(UserId, ColumnType, CStatus, FTPDownDate) values('stu1', 1, 1, %1)")
                 .arg(in));
        // Only the third Papers row, where i == 2, is opened, which leaves two unopened papers in
        // the window.
        for (int i = 0; i < 3; ++i)
            exec(QStringLiteral("insert into Papers(UserId, CStatus, FTPDownDate) values('stu1', %1, %2)")
                     .arg(i == 2)
                     .arg(in));
        exec(QStringLiteral("insert into RecommandReading(UserId, readStatus, FTPDownDate) values('stu1', 0, %1)")
                 .arg(in));
        exec(QStringLiteral("insert into RecommandReading(UserId, readStatus, FTPDownDate) values('stu1', 0, %1)")
                 .arg(before));
        for (int i = 0; i < 4; ++i)
            exec(QStringLiteral("insert into ClassNotice(UserId, readStatus, FTPDownDate) values('stu1', 0, %1)")
                     .arg(in));
        // Teacher replies count whenever they came: two unread (status 2), one read, one new.
        for (int status : {2, 2, 3, 0})
            exec(QStringLiteral("insert into Questions(UserId, quesStatus, AnswerDate) values('stu1', %1, 100)")
                     .arg(status));
    }
};

TEST_F(UnCompleteTest, EachKindCountsItsUnopenedItemsOfTheWindow)
{
    const struct {
        TSynType kind;
        int expected;
    } cases[] = {
        {STKejian, 4}, // columns 1, 4, 6 and 8
        {STPaper, 2},
        {STHomework, 2},
        {STTeacherReply, 2},
        {STReCommandReading, 1},
        {STClassNotice, 4},
    };
    for (const auto &c : cases) {
        // A fresh counter for each kind shows that countOf and FUnCompleteNum agree on that kind
        // alone.
        TUnCompleteStatistics s(kToday, kToday.addDays(1));
        ASSERT_TRUE(s.DoTask(c.kind)) << s.lastError().toStdString();
        EXPECT_EQ(s.countOf(c.kind), c.expected) << int(c.kind);
        EXPECT_EQ(s.FUnCompleteNum, c.expected) << int(c.kind);
    }
}

TEST_F(UnCompleteTest, UnknownCountsEveryKindAndTestResultNothing)
{
    TUnCompleteStatistics all(kToday, kToday.addDays(1));
    ASSERT_TRUE(all.DoTask(STUnknown));
    // STUnknown sums all six kinds: 4+2+2+2+1+4 = 15.
    EXPECT_EQ(all.FUnCompleteNum, 4 + 2 + 2 + 2 + 1 + 4);
    EXPECT_EQ(all.FCs.FKejianNum, 4);
    EXPECT_EQ(all.FCs.FTeacherReplyNum, 2);

    TUnCompleteStatistics none(kToday, kToday.addDays(1));
    ASSERT_TRUE(none.DoTask(STTestResult));
    EXPECT_EQ(none.FUnCompleteNum, 0);

    // A window of two days takes yesterday's items in; the end is excluded.
    TUnCompleteStatistics twoDays(kToday.addDays(-1), kToday.addDays(1));
    ASSERT_TRUE(twoDays.DoTask(STKejian));
    // Yesterday's row joins the four of today. Tomorrow's midnight row is still left out, because
    // the end bound uses "<".
    EXPECT_EQ(twoDays.FCs.FKejianNum, 5);
}

TEST_F(UnCompleteTest, QueryTextsAreTheStoredOnes)
{
    g_CurUserId.set(QStringLiteral("a'b"));
    TUnCompleteStatistics s(kToday, kToday.addDays(1));
    // The window bounds are written as day numbers with two decimals. The user's quote is doubled,
    // and the four excluded columns appear as separate conditions.
    EXPECT_EQ(s.statement(STKejian),
        QStringLiteral("select count(1) as Cnum from CswFiles where UserId='a''b' and FTPDownDate>=41703.00 and "
                       "FTPDownDate<41704.00 and CStatus=0 and ColumnType<>7 and ColumnType<>2 and ColumnType<>3 "
                       "and ColumnType<>5 "));
    EXPECT_EQ(s.statement(STTeacherReply),
        QStringLiteral("select count(1) as Cnum from Questions where UserId='a''b' and quesStatus=2"));
    EXPECT_EQ(s.statement(STHomework),
        QStringLiteral("select count(1) as Cnum from Homework where UserId='a''b' and FTPDownDate>=41703.00 and "
                       "FTPDownDate<41704.00 and CStatus=0 and ColumnType<>7 "));
    // TestResult has no statement, which is why it counts nothing.
    EXPECT_TRUE(s.statement(STTestResult).isEmpty());
}

TEST_F(UnCompleteTest, CountThatCannotBeTakenSaysWhy)
{
    exec(QStringLiteral("drop table ClassNotice"));
    TUnCompleteStatistics s(kToday, kToday.addDays(1));
    EXPECT_FALSE(s.DoTask(STClassNotice));
    EXPECT_TRUE(s.lastError().contains(QStringLiteral("ClassNotice"))) << s.lastError().toStdString();
    // The summary stops at the failing kind and keeps what it counted before it.
    TUnCompleteStatistics all(kToday, kToday.addDays(1));
    EXPECT_FALSE(all.DoTask(STUnknown));
    // The other five kinds sum to 11, but only 9 are kept. So one kind counting 2 comes after
    // ClassNotice in the summary.
    EXPECT_EQ(all.FUnCompleteNum, 2 + 2 + 4 + 1);
}

} // namespace
