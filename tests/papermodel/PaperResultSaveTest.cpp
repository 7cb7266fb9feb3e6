/*
 * Scores one fixed paper through TDecideScores and checks what saving that attempt leaves behind:
 * database rows, the answer file, message boxes and pending-attempt files. Each test gets a fresh
 * data module over a temporary program directory. The answer helper fills in the same attempt
 * every time, so only the column, file id and courseware path vary. Some tests then call
 * SavePaperResult directly; others first call KeepCommittedAttempt and let StorePendingAttempts
 * store the kept file later, exactly once, or rename an unreadable one to .bad.
 */
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/papermodel/DecideScores.h"
#include "client/papermodel/PendingAttempt.h"
#include "platform/base/Ansi.h"
#include "platform/base/JetDate.h"
#include "platform/db/Recordset.h"
#include "tests/support/DbQueries.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Exercise 1 is a heading worth 0. Exercise 2 is a choice worth 5 whose second choice is checked,
// exercise 3 has three blanks worth 6, and exercise 4 is a written answer worth 10. Exercise 5 is
// a judgement worth 2. The non-numeric difficulty "x" on 3 and level "高" on 4 are there to show up
// as 0 in the stored rows. Each gist entry is a knowledge id followed by its title.
const QByteArray kPaper = R"(<?xml version="1.0" encoding="utf-8"?>
<paper grade="9" subject="3" category="2" Colume="2" CourceID="C1" Title="T">
  <exercise id="1" type="0" level="-1" difficulty="-1" import="-1" point="0" zkg=""><txt StyleNo="0">一、</txt></exercise>
  <exercise id="2" type="1" level="3" difficulty="2" import="1" point="5" zkg="1" gist="00012 加法,00013 绝对值"><Choise Checked="0"/><Choise Checked="1"/></exercise>
  <exercise id="3" type="2" level="2" difficulty="x" import="4" point="6" zkg="1" gist="00012 加法"><FillBlank>A</FillBlank><FillBlank>B</FillBlank><FillBlank>C</FillBlank></exercise>
  <exercise id="4" type="5" level="高" difficulty="3" import="2" point="10" zkg="2" gist="00014 作文"><analysis><txt StyleNo="0">解析：无</txt></analysis></exercise>
  <exercise id="5" type="3" level="1" difficulty="1" import="1" point="2" zkg="1"><jgChoise state="1"/></exercise>
</paper>)";

// The commit time is formatted into the answer file's name as date, a space, then
// hours-minutes-seconds joined by dashes.
const QDateTime kCommit(QDate(2014, 3, 5), QTime(14, 22, 7));

class PaperResultSaveTest : public ::testing::Test {
protected:
    PaperResultSaveTest()
    {
        // Globals are reset before the data module is built.
        resetGlobals();
        dm = std::make_unique<TfrmDM>();
    }
    ~PaperResultSaveTest() override
    {
        // The data module is destroyed explicitly so that it goes before the second global reset
        // rather than after it.
        dm.reset();
        resetGlobals();
    }

    // The attempt: 2 right, 3 two blanks of three, 4 written (a long answer), 5 unanswered.
    void answer(TDecideScores &s, int column, const QString &fileId, const QString &cswFile)
    {
        // The item as a value: the engine reads no current-item global.
        s.WindowInfo.Item = {QStringLiteral("stu1"), 9, 3, column, 2, QStringLiteral("第一单元")};
        // The standard answers must be parsed first; the user answers below are matched against
        // them by exercise id and blank number.
        ASSERT_TRUE(s.GetStandardAnswer(kPaper, {}));
        // The choice answer B is the checked second choice, so exercise 2 scores its full 5.
        s.GetUserAnswerFromPaper("2", 1, "B");
        s.GetUserAnswerFromPaper("3", 1, "A");
        // The middle blank is left empty against the standard A, B, C, so exercise 3 gets two
        // thirds of 6, which is 4.
        s.GetUserAnswerFromPaper("3", 2, "");
        s.GetUserAnswerFromPaper("3", 3, "C");
        // The written answer is passed as GBK bytes in a shared buffer; it scores nothing
        // objectively.
        s.GetUserAnswer2FromPaper("4", 1, std::make_shared<QByteArray>(longAnswer()));
        // The objective score of 9 is 5 from exercise 2 plus 4 from exercise 3.
        ASSERT_DOUBLE_EQ(s.CalculateScores(), 9);
        // The subjective self-score adds to the objective one: the saved row shows Scores 16 as 9
        // plus 7.
        s.FZGPoint = 7;
        // This is 65.7 seconds expressed as a fraction of a day; the row keeps whole seconds only.
        s.FCostTime = (65 * 1000 + 700) / 86400000.0; // 65.7 s
        s.FCommitTime = kCommit;
        s.WindowInfo.FileId = fileId;
        s.WindowInfo.FCurCswFileName = cswFile;
    }

    // 2001 bytes in GBK: byte 2000 is the first half of a character.
    static QByteArray longAnswer() { return base::toAnsi(QStringLiteral("a") + QString(1000, QChar(0x4E24))); }

    void exec(const QString &sql) { testing_support::execOrFail(dm->con1, sql); }
    QVariant scalar(const QString &sql) { return testing_support::scalarOf(dm->con1, sql); }
    // One line per row: the named columns joined with "|", NULL as "-".
    QStringList rows(const QString &sql)
    {
        db::Recordset rs;
        // A query that fails to open is reported but not fatal, and yields an empty list.
        EXPECT_TRUE(rs.open(dm->con1, sql)) << rs.lastError().toStdString();
        QStringList out;
        for (rs.first(); !rs.eof(); rs.next()) {
            QStringList cells;
            for (int i = 0; i < rs.fieldCount(); ++i)
                cells << (rs.field(i).isNull() ? QStringLiteral("-") : rs.field(i).asString());
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // The table name is pasted into the SQL, so only literal table names are passed here.
    int count(const QString &table) { return scalar(QStringLiteral("select count(*) from ") + table).toInt(); }
    // The files of the student's pending attempts.
    QStringList pending(const QString &pattern = QStringLiteral("*.attempt")) const
    {
        // Lists files by name only, matched against the pattern inside the student's pending
        // folder under the temporary directory.
        return QDir(dir.file(QStringLiteral("csw/stu1/pending"))).entryList({pattern}, QDir::Files);
    }
    // The log is read as local 8-bit text, so substring checks work on plain ASCII phrases.
    QString errorLog() const { return QString::fromLocal8Bit(dir.readFile(QStringLiteral("log/error.log"))); }

    // Holds the temporary program directory in which the saved answer files, pending files and log
    // end up.
    testing_support::TempProgramDir dir;
    // Collects the text of every message box shown instead of displaying it; each test asserts on
    // these texts.
    testing_support::FakeMessageBox boxes;
    std::unique_ptr<TfrmDM> dm;
};

TEST_F(PaperResultSaveTest, CoursewareBasicTestWritesEveryRowAndTheAnswerFile)
{
    // Two CswFiles rows share the file id, so the status check can show that only stu1's row is
    // marked done.
    exec("insert into CswFiles(UserId, FileId, FileName, CStatus) values('stu1', 'KJ-1001', 'sample\\lesson1', 0)");
    exec("insert into CswFiles(UserId, FileId, FileName, CStatus) values('other', 'KJ-1001', 'sample\\lesson1', 0)");
    exec("insert into Homework(UserId, PKID, FileName, CStatus) values('stu1', 7001, 'sample\\lesson1', 0)");
    // An existing knowledge row with counts 2/1, already uploaded, which the save must add to and
    // mark not uploaded.
    exec("insert into KnowledgeToUpload(UserId, KnowledgeId, Subject, Title, TestCount, CorrectCount, IsUploaded) "
         "values('stu1', 12, 3, '加法', 2, 1, 1)");
    TDecideScores s;
    answer(s, 2, "KJ-1001", "csw\\stu1\\3\\Lesson1.csw");

    QString testId;
    // On failure, the shown box texts are printed to explain why.
    ASSERT_TRUE(s.SavePaperResult(testId)) << boxes.texts().join('|').toStdString();
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(testId.isEmpty());

    // The path is built from the courseware file's folder plus "answers", then its base name and
    // the commit time; the backslashes stay as given.
    const QString answerFile = QStringLiteral("csw\\stu1\\3\\answers\\Lesson1_2014-03-05 14-22-07.ans");
    db::Recordset r;
    ASSERT_TRUE(r.open(dm->con1, "select * from TestResult"));
    ASSERT_EQ(r.recordCount(), 1);
    const QStringList expected = {"PKID=" + testId, "UserId=stu1", "FileId=KJ-1001", "Grade=9", "Subject=3",
        "Version=2", "Title=第一单元", "ColumnType=2", "FileName=Lesson1", "Scores=16", "ZGScores=7", "KGScores=9",
        "Point=23", "AnswerFileName=" + answerFile, "IsUploaded=0", "TestType=0"};
    // Each expected field is compared by name, so the order of TestResult's columns does not
    // matter.
    for (const QString &pair : expected) {
        const QString name = pair.section('=', 0, 0);
        EXPECT_EQ(name + "=" + r.field(name).asString(), pair);
    }
    EXPECT_DOUBLE_EQ(r.field("CostTime").asFloat(), 65 / 86400.0); // whole seconds
    EXPECT_EQ(r.field("TestTime").asDateTime(), kCommit);
    // The answer file holds exactly the XML the engine makes from the user answers.
    EXPECT_EQ(dir.readFile(answerFile), s.UserAnswerToXml());

    // Question 5 was not answered; the written answer is cut at a character boundary.
    const QString cut = QStringLiteral("a") + QString(999, QChar(0x4E24));
    // The comparison against the result id yields 1 when it is true. Exercise 3's answer "A,,C"
    // keeps its empty blank between commas. Exercise 4 stores Ability 0 for level "高", and its
    // text ends up at 1999 bytes: "a" plus 999 two-byte characters. That is one character short of
    // 2000, because byte 2000 would split a character. The heading has no row.
    EXPECT_EQ(rows("select UserID, TestResultID = '" + testId
                  + "', QestionID, Ability, Difficulty, Important, Point, Score, QestionType, Zkg, IsUploaded, "
                    "UserAnswer, TestAnswer from TestDetail order by ID"),
        QStringList({"stu1|1|2|3|2|1|5|5|1|1|0|B|B", "stu1|1|3|2|0|4|6|4|2|1|0|A,,C|A,B,C",
            "stu1|1|4|0|3|2|10|0|5|2|0|" + cut + "|-"}));
    // One link row is created for this basic test; its remedy id and upload flag stay NULL.
    EXPECT_EQ(rows("select UserID, TestID = '" + testId + "', TestID2, IsUploaded from TestTrack"),
        QStringList({"stu1|1|-|-"}));
    // Two items of question 2, one of question 3, the written answer counts as correct.
    EXPECT_EQ(rows("select KnowledgeId, Subject, Title, TestCount, CorrectCount, IsUploaded from KnowledgeToUpload "
                   "where UserId='stu1' order by KnowledgeId"),
        QStringList({"12|3|加法|4|2|0", "13|3|绝对值|1|1|0", "14|3|作文|1|1|0"}));
    // A level that is not a number counts under 0.
    EXPECT_EQ(
        rows("select Subject, AbilityIndex, AbilityName, TestCount, CorrectCount, IsUploaded from AbilityToUpload "
             "where UserId='stu1' order by AbilityIndex"),
        QStringList({"3|0|-|1|1|0", "3|2|-|1|0|0", "3|3|-|1|1|0"}));
    EXPECT_EQ(rows("select UserId, CStatus from CswFiles order by UserId"), QStringList({"other|0", "stu1|1"}));
    EXPECT_EQ(rows("select CStatus from Homework"), QStringList({"1"}));

    // A second attempt counts on.
    TDecideScores again;
    answer(again, 2, "KJ-1001", "csw\\stu1\\3\\Lesson1.csw");
    // Moving the commit time by a minute gives the second attempt its own answer file name.
    again.FCommitTime = kCommit.addSecs(60);
    ASSERT_TRUE(again.SavePaperResult(testId));
    EXPECT_EQ(count("TestResult"), 2);
    // Knowledge 12 grows again by 2 tests and 1 correct: from 4/2 to 6/3.
    EXPECT_EQ(scalar("select TestCount || '/' || CorrectCount from KnowledgeToUpload where KnowledgeId=12").toString(),
        "6/3");
    EXPECT_EQ(
        scalar("select TestCount || '/' || CorrectCount from AbilityToUpload where AbilityIndex=0").toString(), "2/2");
}

TEST_F(PaperResultSaveTest, ComposedPaperWritesNoCountersAndMarksThePaperDone)
{
    // A composed paper is marked done in Papers instead of CswFiles or Homework.
    exec("insert into Papers(UserId, EP_Code, FileID, CStatus) values('stu1', 9001, '9001', 0)");
    TDecideScores s;
    answer(s, 5, "9001", "Papers\\stu1\\9001.csw");
    // Two sub-answers, the second empty: one trailing comma stays.
    TQestionAnswerStru &fill = s.UserAnswer.qPAnswer[1];
    // Entry 1 is exercise 3, as the query below shows; cutting it to two sub-answers, the second
    // one empty, leaves "A," with the trailing comma.
    fill.qAnswer.resize(2);
    fill.qChildNum = 2;
    QString testId;
    ASSERT_TRUE(s.SavePaperResult(testId));
    EXPECT_EQ(scalar("select UserAnswer from TestDetail where QestionID=3").toString(), "A,");
    // Column 5 gives TestType 1, and the file name is the csw's base name.
    EXPECT_EQ(rows("select FileId, FileName, ColumnType, TestType from TestResult"), QStringList({"9001|9001|5|1"}));
    EXPECT_EQ(count("TestDetail"), 3);
    // A composed paper writes no link row and no knowledge or ability counters.
    EXPECT_EQ(count("TestTrack"), 0);
    EXPECT_EQ(count("KnowledgeToUpload"), 0);
    EXPECT_EQ(count("AbilityToUpload"), 0);
    EXPECT_EQ(rows("select CStatus from Papers"), QStringList({"1"}));
    // The answer file lands under the student's subject folder in csw, not beside the Papers file.
    EXPECT_TRUE(QFile::exists(dir.file("csw/stu1/3/answers/9001_2014-03-05 14-22-07.ans")));
}

TEST_F(PaperResultSaveTest, RemedyTestLinksItsBasicTest)
{
    // Two existing basic-test links; only the one named by BaseTestID may change.
    exec("insert into TestTrack(UserID, TestID, TestID2, IsUploaded) values('stu1', 'BASE1', null, 1)");
    exec("insert into TestTrack(UserID, TestID, TestID2, IsUploaded) values('stu1', 'BASE2', null, 1)");
    TDecideScores s;
    answer(s, 7, "KJ-2", "csw\\stu1\\3\\remedy.csw");
    s.WindowInfo.DuiZhengXiaYao.BaseTestID = "BASE1";
    QString testId;
    // No CswFiles row: the status stays unrecorded, the result is still saved.
    ASSERT_TRUE(s.SavePaperResult(testId));
    // The link row for BASE1 gets the new result id as TestID2 and its upload flag cleared; BASE2
    // is untouched.
    EXPECT_EQ(rows("select TestID, TestID2 = '" + testId + "', IsUploaded from TestTrack order by ID"),
        QStringList({"BASE1|1|0", "BASE2|-|1"}));

    // A basic test without a link row changes nothing there.
    TDecideScores orphan;
    answer(orphan, 7, "KJ-2", "csw\\stu1\\3\\remedy.csw");
    // A base id with no link row adds none and changes none.
    orphan.WindowInfo.DuiZhengXiaYao.BaseTestID = "BASE9";
    // One second later gives a distinct answer file name for this attempt.
    orphan.FCommitTime = kCommit.addSecs(1);
    ASSERT_TRUE(orphan.SavePaperResult(testId));
    EXPECT_EQ(rows("select TestID, IsUploaded from TestTrack order by ID"), QStringList({"BASE1|0", "BASE2|1"}));
    EXPECT_EQ(count("TestResult"), 2);
}

TEST_F(PaperResultSaveTest, AFailureLeavesNoRows)
{
    // Each case forces one write to fail through a temporary trigger, along with the message
    // expected after the fixed prefix.
    const struct {
        const char *name;
        const char *trigger;
        const char *message;
    } cases[] = {
        {"result ignored", "BEFORE INSERT ON TestResult BEGIN SELECT RAISE(IGNORE); END",
            "the test result was not stored"},
        {"detail refused", "BEFORE INSERT ON TestDetail BEGIN SELECT RAISE(ABORT, 'refused'); END", "refused"},
        {"detail ignored", "BEFORE INSERT ON TestDetail BEGIN SELECT RAISE(IGNORE); END", "an answer was not stored"},
        {"knowledge ignored", "BEFORE INSERT ON KnowledgeToUpload BEGIN SELECT RAISE(IGNORE); END",
            "a knowledge count was not stored"},
        {"ability ignored", "BEFORE INSERT ON AbilityToUpload BEGIN SELECT RAISE(IGNORE); END",
            "an ability count was not stored"},
        {"link ignored", "BEFORE INSERT ON TestTrack BEGIN SELECT RAISE(IGNORE); END", "the test link was not stored"},
        {"status refused", "BEFORE UPDATE ON Homework BEGIN SELECT RAISE(ABORT, 'locked'); END", "locked"},
    };
    exec("insert into CswFiles(UserId, FileId, FileName, CStatus) values('stu1', 'KJ-1001', 'sample\\lesson1', 0)");
    exec("insert into Homework(UserId, PKID, FileName, CStatus) values('stu1', 7001, 'sample\\lesson1', 0)");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every trigger is named forced, so each case must drop it before the next creates it.
        exec(QStringLiteral("CREATE TRIGGER forced ") + c.trigger);
        boxes.clear();
        TDecideScores s;
        answer(s, 2, "KJ-1001", "csw\\stu1\\3\\lesson1.csw");
        // The id is preset so the test can show a failed save leaves it untouched.
        QString testId = "unchanged";
        EXPECT_FALSE(s.SavePaperResult(testId));
        EXPECT_EQ(testId, "unchanged");
        ASSERT_EQ(boxes.texts().size(), 1);
        EXPECT_EQ(boxes.texts().first(), QStringLiteral("保存测试结果没有成功！") + c.message);
        // Whatever failed, every earlier insert in the same save is rolled back.
        for (const char *table : {"TestResult", "TestDetail", "TestTrack", "KnowledgeToUpload", "AbilityToUpload"})
            EXPECT_EQ(count(table), 0) << table;
        // The status updates are rolled back along with the inserts.
        EXPECT_EQ(rows("select CStatus from CswFiles union all select CStatus from Homework"), QStringList({"0", "0"}));
        // The answer file stays; the connection is free again.
        EXPECT_TRUE(QFile::exists(dir.file("csw/stu1/3/answers/lesson1_2014-03-05 14-22-07.ans")));
        // No transaction is left open after a failure.
        EXPECT_FALSE(dm->con1.inTransaction());
        exec("DROP TRIGGER forced");
    }
}

TEST_F(PaperResultSaveTest, AnUnwritableAnswerFileStopsTheSave)
{
    // A plain file sits where the answers folder should be created, so the answer file cannot be
    // written.
    dir.writeFile("csw/stu1/3/answers", "a file where the folder belongs");
    TDecideScores s;
    answer(s, 2, "KJ-1001", "csw\\stu1\\3\\lesson1.csw");
    QString testId;
    EXPECT_FALSE(s.SavePaperResult(testId));
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts().first().startsWith(QStringLiteral("保存测试结果没有成功！")));
    // The answer file is written before any row, so its failure stores nothing.
    EXPECT_EQ(count("TestResult"), 0);
}

// A save that cannot store now keeps the attempt on disk; the later try stores it once, under
// its own id, whole, and a try after that (the file left by a crash between the commit and its
// removal) stores nothing more.
TEST_F(PaperResultSaveTest, AnAttemptNotStoredAtTheCloseIsStoredOnceLater)
{
    const struct {
        const char *name;
        // Chooses between simulating a full disk and making the database refuse the rows; the two
        // cases expect different box texts.
        bool diskFull; // else the database refuses the rows
        QString box;
    } cases[] = {
        {"the disk is full", true, QStringLiteral("测试结果已保留，将在稍后自动保存。")},
        {"the database refuses it", false, QStringLiteral("保存测试结果没有成功！refused")},
    };
    exec("insert into CswFiles(UserId, FileId, FileName, CStatus) values('stu1', 'KJ-1001', 'sample\\lesson1', 0)");
    exec("insert into Homework(UserId, PKID, FileName, CStatus) values('stu1', 7001, 'sample\\lesson1', 0)");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty result tables and undone statuses, so the counts below
        // belong to that case alone.
        for (const char *table : {"TestResult", "TestDetail", "TestTrack", "KnowledgeToUpload", "AbilityToUpload"})
            exec(QStringLiteral("delete from ") + QLatin1String(table));
        exec("update CswFiles set CStatus=0");
        exec("update Homework set CStatus=0");
        if (c.diskFull)
            testing_support::fillDiskOnInsertInto(dm->con1, QStringLiteral("TestDetail"));
        else
            exec("CREATE TRIGGER forced BEFORE INSERT ON TestDetail BEGIN SELECT RAISE(ABORT, 'refused'); END");
        boxes.clear();
        QString testId;
        QString keptName;
        QByteArray kept;
        {
            TDecideScores s;
            answer(s, 2, "KJ-1001", "csw\\stu1\\3\\lesson1.csw");
            // Keeps the committed attempt on disk before any save is tried.
            ASSERT_TRUE(s.KeepCommittedAttempt());
            // The student's own score, changed after the commit, is what is kept.
            s.FZGPoint = 8;
            // Keeping again rewrites the same pending file with the changed self-score; there is
            // still one file.
            ASSERT_TRUE(s.KeepCommittedAttempt());
            EXPECT_FALSE(s.SavePaperResult(testId));
            // A full disk promises a later save; a refusal shows the failure text, yet the attempt
            // stays pending in both cases.
            EXPECT_EQ(boxes.texts(), QStringList {c.box});
            ASSERT_EQ(pending().size(), 1);
            // The file name and bytes are kept so the crash case can put the file back.
            keptName = pending().first();
            kept = dir.readFile(QStringLiteral("csw/stu1/pending/") + keptName);
        }
        // The window's scope has ended here, which lets StorePendingAttempts take the file.
        EXPECT_EQ(count("TestResult"), 0);
        if (c.diskFull)
            testing_support::roomAgain(dm->con1);
        else
            exec("DROP TRIGGER forced");

        // One attempt is stored once the obstacle is gone.
        EXPECT_EQ(StorePendingAttempts(dm->con1, QStringLiteral("stu1")), 1);
        EXPECT_EQ(pending(), QStringList());
        // The pending file is named after the result id it stores under. Scores 17 is 9 plus the
        // later self-score of 8.
        EXPECT_EQ(rows("select PKID || '.attempt', Scores, ZGScores, AnswerFileName from TestResult"),
            QStringList({keptName + "|17|8|csw\\stu1\\3\\answers\\lesson1_2014-03-05 14-22-07.ans"}));
        EXPECT_EQ(count("TestDetail"), 3);
        EXPECT_EQ(count("TestTrack"), 1);
        // Knowledge counts start from empty here: 2 for id 12, 1 for 13, 1 for 14.
        EXPECT_EQ(scalar("select sum(TestCount) from KnowledgeToUpload").toInt(), 4);
        EXPECT_EQ(rows("select CStatus from CswFiles union all select CStatus from Homework"), QStringList({"1", "1"}));
        EXPECT_TRUE(QFile::exists(dir.file("csw/stu1/3/answers/lesson1_2014-03-05 14-22-07.ans")));

        // The file back as a crash between the commit and its removal leaves it.
        dir.writeFile(QStringLiteral("csw/stu1/pending/") + keptName, kept);
        // Storing the same file again removes it and adds no rows or counts.
        StorePendingAttempts(dm->con1, QStringLiteral("stu1"));
        EXPECT_EQ(pending(), QStringList());
        EXPECT_EQ(count("TestResult"), 1);
        EXPECT_EQ(count("TestDetail"), 3);
        EXPECT_EQ(scalar("select sum(TestCount) from KnowledgeToUpload").toInt(), 4);
    }
}

// The box promises a later save only when the rows as the student left them are on disk: an
// older version there would store the old self-score. Otherwise the attempt is in the window
// alone, whose close tries again.
TEST_F(PaperResultSaveTest, TheBoxSaysKeptOnlyWhenTheNewestRowsAreOnDisk)
{
    // The disk is made full when inserting into TestResult, so the save fails at its first row.
    testing_support::fillDiskOnInsertInto(dm->con1, QStringLiteral("TestResult"));
    TDecideScores s;
    answer(s, 5, "9001", "Papers\\stu1\\9001.csw");
    // This first version of the pending file holds self-score 7.
    ASSERT_TRUE(s.KeepCommittedAttempt());
    const QString name = pending().first();
    // The next version cannot replace the file: a folder with something in it stands there.
    QFile::remove(dir.file(QStringLiteral("csw/stu1/pending/") + name));
    // A non-empty folder under the pending file's name blocks the rewrite that would hold
    // self-score 8.
    dir.writeFile(QStringLiteral("csw/stu1/pending/") + name + QStringLiteral("/in-the-way"), "x");
    s.FZGPoint = 8;
    QString testId;
    EXPECT_FALSE(s.SavePaperResult(testId));
    ASSERT_EQ(boxes.texts().size(), 1);
    // Since the kept file is not the newest, the box shows the disk-refusal text instead of
    // promising a later save.
    EXPECT_EQ(boxes.texts().first(), DiskRefusedText());
    EXPECT_TRUE(errorLog().contains(QStringLiteral("cannot write"))) << errorLog().toStdString();
}

// While the window that committed the attempt is open, the later tries leave it to the window.
TEST_F(PaperResultSaveTest, AnOpenWindowsAttemptIsLeftToIt)
{
    // Held in a unique pointer so the window can be destroyed mid-test, as a killed window would
    // be.
    auto s = std::make_unique<TDecideScores>();
    answer(*s, 5, "9001", "Papers\\stu1\\9001.csw");
    ASSERT_TRUE(s->KeepCommittedAttempt());
    // While the committing window exists, its pending file is skipped and 0 is returned.
    EXPECT_EQ(StorePendingAttempts(dm->con1, QStringLiteral("stu1")), 0);
    EXPECT_EQ(count("TestResult"), 0);
    EXPECT_EQ(pending().size(), 1);
    // The window ends without saving, as a kill ends it: the next try has it.
    s.reset();
    // Once the window is gone, the same file is stored.
    EXPECT_EQ(StorePendingAttempts(dm->con1, QStringLiteral("stu1")), 1);
    EXPECT_EQ(count("TestResult"), 1);
    EXPECT_EQ(pending(), QStringList());
}

// A pending attempt cut short or overwritten is set aside and logged, none of it stored, and
// the others are stored as ever.
TEST_F(PaperResultSaveTest, AnUnreadablePendingAttemptIsSetAside)
{
    QByteArray whole;
    {
        TDecideScores s;
        answer(s, 5, "9001", "Papers\\stu1\\9001.csw");
        ASSERT_TRUE(s.KeepCommittedAttempt());
        // The bytes of a good pending file, used to build damaged copies of it.
        whole = dir.readFile(QStringLiteral("csw/stu1/pending/") + pending().first());
    }
    // Read after the window is destroyed, so this good file can be stored.
    const QString good = pending().first();
    QByteArray flipped = whole;
    // Flipping bit 0x40 of the middle byte changes the content while keeping the length.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x40);
    // Named as the file is.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut_after_its_header", whole.left(20)},
        {"cut_in_the_middle", whole.left(whole.size() / 2)},
        {"cut_before_its_last_byte", whole.chopped(1)},
        {"a_byte_changed", flipped},
        {"garbage", QByteArray(300, 'x')},
    };
    // Each damaged copy sits beside the good file as its own .attempt file.
    for (const auto &c : cases)
        dir.writeFile(QStringLiteral("csw/stu1/pending/%1.attempt").arg(QLatin1String(c.name)), c.bytes);
    // A write cut short before its rename: the scratch file goes.
    dir.writeFile(QStringLiteral("csw/stu1/pending/") + good + ".part", whole.left(10));

    // Only the good file is stored, with its 3 detail rows.
    EXPECT_EQ(StorePendingAttempts(dm->con1, QStringLiteral("stu1")), 1);
    EXPECT_EQ(count("TestResult"), 1);
    EXPECT_EQ(count("TestDetail"), 3);
    EXPECT_EQ(pending(), QStringList());
    EXPECT_EQ(pending(QStringLiteral("*.part")), QStringList());
    // Each damaged file is renamed to .bad rather than deleted, and its new name is logged.
    EXPECT_EQ(pending(QStringLiteral("*.bad")).size(), std::size(cases));
    for (const auto &c : cases) {
        EXPECT_TRUE(errorLog().contains(QLatin1String(c.name) + QStringLiteral(".attempt.bad"))) << c.name;
    }
    // Set aside for good: the next try does not look at them again.
    EXPECT_EQ(StorePendingAttempts(dm->con1, QStringLiteral("stu1")), 0);
    EXPECT_EQ(count("TestResult"), 1);
}

} // namespace
