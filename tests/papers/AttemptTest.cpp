// A second-format attempt: points, commit and the wrong-question set, saving in one
// transaction (rows, counters, tracks, file status), failures that leave nothing behind,
// and a save followed by a review of the stored attempt.
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/papermodel/PendingAttempt.h"
#include "platform/base/JetDate.h"
#include "platform/db/Recordset.h"
#include "tests/support/AnswerPage.h"
#include "tests/support/DbQueries.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>

using papers_test::AnswerPage;
using papers_test::PaperAttempt;

namespace {

QByteArray attemptPaper()
{
    // The path is built from CORVELLO_SOURCE_DIR. A missing file yields an empty paper, so the
    // failure shows up in the assertions that follow rather than here.
    QFile f(QStringLiteral(CORVELLO_SOURCE_DIR "/tests/papers/data/attempt.xml"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The answers used throughout: choice, fill-in and the composite's blank right; one
// true/false item and the composite's choice wrong; a written answer.
void answer(PaperAttempt &p)
{
    // Question 1 gets buttons 0 and 2, stored as "AC". Question 2 gets full-width and bracketed
    // variants that still score full points. Question 3 gets "对" on all three items against the
    // standard 对,错,对. The composite's choice child gets button 0 ("A") where "B" is right.
    p.page.button(p.question(1), 0)->setImageIndex(1);
    p.page.button(p.question(1), 2)->setImageIndex(1);
    p.page.edit(p.question(2), 0)->setText(QStringLiteral("２"));
    p.page.edit(p.question(2), 1)->setText(QStringLiteral("二"));
    p.page.edit(p.question(2), 2)->setText(QStringLiteral("【1】"));
    for (int i = 0; i < 3; ++i)
        p.page.button(p.question(3), i)->setImageIndex(1);
    p.page.write(p.question(5), QStringLiteral("因为 3>0"));
    TTestQuestionBase &c = p.question(6);
    p.page.button(*c.Child[0], 0)->setImageIndex(1);
    p.page.edit(*c.Child[1], 0)->setText(QStringLiteral("北京"));
}

class AttemptTest : public ::testing::Test {
protected:
    // Each test starts with reset globals, the current user "student1" and subject 3. The data
    // module opens con1, which every query in these tests uses.
    void SetUp() override
    {
        resetGlobals();
        g_CurUserId.set(QStringLiteral("student1"));
        g_CurSubject = 3;
        dm = std::make_unique<TfrmDM>();
        ASSERT_TRUE(dm->con1.isOpen());
    }
    void TearDown() override
    {
        // The data module goes before the globals are reset, mirroring SetUp in reverse.
        dm.reset();
        resetGlobals();
    }

    // Only the file id and column type vary between calls. The tests use column 2 for a basic
    // courseware test, 3 for a composed paper, 7 for a remedy paper and 5 elsewhere.
    TTestStru info(const QString &fileId, int column) const
    {
        TTestStru t;
        t.UserId = QStringLiteral("student1");
        t.FileID = fileId;
        t.Grade = 7;
        t.Subject = 3;
        t.ColumnType = column;
        t.Version = 1;
        t.Title = QStringLiteral("第二单元基础测试");
        t.FileName = QStringLiteral("unit2.mer");
        t.TestTime = QDateTime(QDate(2026, 3, 5), QTime(9, 30, 0));
        return t;
    }

    // exec fails the test on an SQL error; count reads a single value as an int.
    void exec(const QString &sql) { testing_support::execOrFail(dm->con1, sql); }
    QVariant scalar(const QString &sql) { return testing_support::scalarOf(dm->con1, sql); }
    int count(const QString &sql) { return scalar(sql).toInt(); }

    // A committed attempt of the sample paper.
    std::unique_ptr<PaperAttempt> committed(const QString &fileId, int column)
    {
        // The result of complete() is not checked here; PointsCommitAndWrongQuestions shows that
        // these answers make it succeed.
        auto p = std::make_unique<PaperAttempt>(attemptPaper(), info(fileId, column));
        answer(*p);
        p->complete();
        return p;
    }

    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    std::unique_ptr<TfrmDM> dm;
};

TEST_F(AttemptTest, PointsCommitAndWrongQuestions)
{
    PaperAttempt p(attemptPaper(), info(QStringLiteral("KJ-2001"), 2));
    // Headings and line matching (also a composite's line-matching child) count nothing.
    ASSERT_EQ(p.test->quesObjs.size(), 5u);
    // 21 objective and 10 subjective points add up to Point 31.
    EXPECT_EQ(p.test->testInfo.KGPoint, 21.0f);
    EXPECT_EQ(p.test->testInfo.ZGPoint, 10.0f);
    EXPECT_EQ(p.test->testInfo.Point, 31.0f);

    // Nothing answered: refused, yet every question was collected and scored.
    EXPECT_FALSE(p.complete());
    // With nothing answered, questions 1, 2, 3 and 6 are wrong; the written question 5 is not.
    EXPECT_EQ(p.test->ErrorSet.size(), 4);

    answer(p);
    EXPECT_TRUE(p.complete());
    // KGScores 16 = 4 (question 1) + 6 (question 2) + 2 (question 3) + 4 (question 6). Score
    // equals it because no subjective score has been given yet.
    EXPECT_EQ(p.test->testInfo.KGScores, 16.0f);
    EXPECT_EQ(p.test->testInfo.Score, 16.0f);
    // The second commit describes itself only: the true/false question and the composite
    // with its wrong child; the written question never counts as wrong.
    ASSERT_EQ(p.test->ErrorSet.size(), 2);
    EXPECT_EQ(p.test->ErrorSet[0].Id, 3);
    EXPECT_TRUE(p.test->ErrorSet[0].childQesId.isEmpty());
    EXPECT_EQ(p.test->ErrorSet[1].Id, 6);
    EXPECT_EQ(p.test->ErrorSet[1].childQesId, TIntSet({1}));
    // The fill-in answers are joined with commas as typed, with the full-width characters kept.
    EXPECT_EQ(p.question(2).Ques.UserAnswerStr, QStringLiteral("２,二,【1】"));
    // The composite keeps 4 points from its right blank although its choice child is wrong.
    EXPECT_EQ(p.question(6).Ques.Scores, 4.0f);
}

// Fractional points: a question answered fully right is worth exactly its points and is
// never wrong; partial credit rounds halves to the even neighbour.
TEST_F(AttemptTest, FractionalPointsScoreFullyRightQuestionsExactly)
{
    // Each row is one question: its kind, item count, points as text, items answered right, the
    // expected score and whether it lands in ErrorSet. Partial scores follow points × right /
    // items, rounded to a whole number with halves to even. For example, 3.5 × 1 / 2 = 1.75 gives
    // 2, and 5 × 1 / 2 = 2.5 gives 2.
    const struct {
        bool fillIn; // else true/false
        int items;
        const char *point;
        int right;
        float score;
        bool wrong;
    } rows[] = {
        {true, 2, "3.5", 2, 3.5f, false},
        {true, 1, "2.5", 1, 2.5f, false},
        {true, 2, "3.5", 1, 2.0f, true}, // 1.75
        {true, 2, "5", 1, 2.0f, true}, // 2.5 to the even 2
        {true, 2, "7", 1, 4.0f, true}, // 3.5 to the even 4
        {true, 2, "4.5", 0, 0.0f, true},
        {false, 1, "2.5", 1, 2.5f, false},
        {false, 2, "3.5", 2, 3.5f, false},
        {false, 3, "1.5", 3, 1.5f, false},
        {false, 2, "3", 1, 2.0f, true}, // 1.5 to 2
        {false, 2, "5", 0, 0.0f, true},
    };
    QString xml = QStringLiteral("<paper>");
    for (size_t k = 0; k < std::size(rows); ++k) {
        const auto &r = rows[k];
        // Each question's ExciseIndex is its 1-based row number, which p.question() looks up
        // later. Type 2 is fill-in and type 3 true/false, and every true/false item's standard
        // state is 1.
        xml += QStringLiteral("<exercise ExciseIndex=\"%1\" type=\"%2\" point=\"%3\" zkg=\"1\">")
                   .arg(k + 1)
                   .arg(r.fillIn ? 2 : 3)
                   .arg(QLatin1String(r.point));
        for (int i = 0; i < r.items; ++i)
            xml += r.fillIn ? QStringLiteral("<FillBlank>a</FillBlank>") : QStringLiteral("<jgChoise state=\"1\"/>");
        xml += QStringLiteral("</exercise>");
    }
    PaperAttempt p((xml + QStringLiteral("</paper>")).toUtf8(), info(QStringLiteral("KJ-2001"), 5));
    float total = 0;
    for (size_t k = 0; k < std::size(rows); ++k) {
        const auto &r = rows[k];
        const TTestQuestionBase &q = p.question(int(k) + 1);
        for (int i = 0; i < r.items; ++i) {
            // Fill-in items answer "a", the standard text, or "b". True/false items use image 1,
            // matching state 1, or image 2.
            if (r.fillIn)
                p.page.edit(q, i)->setText(i < r.right ? QStringLiteral("a") : QStringLiteral("b"));
            else
                p.page.button(q, i)->setImageIndex(i < r.right ? 1 : 2);
        }
        total += r.score;
    }
    EXPECT_TRUE(p.complete());
    for (size_t k = 0; k < std::size(rows); ++k) {
        const auto &r = rows[k];
        SCOPED_TRACE(QStringLiteral("%1 %2 of %3 on %4")
                         .arg(r.fillIn ? QStringLiteral("fill-in") : QStringLiteral("true/false"))
                         .arg(r.right)
                         .arg(r.items)
                         .arg(QLatin1String(r.point))
                         .toStdString());
        EXPECT_EQ(p.question(int(k) + 1).Ques.Scores, r.score);
        const bool listed = std::any_of(
            p.test->ErrorSet.cbegin(), p.test->ErrorSet.cend(), [&](const TErrorQes &e) { return e.Id == int(k) + 1; });
        EXPECT_EQ(listed, r.wrong);
    }
    // The objective total is the sum of the rounded row scores.
    EXPECT_EQ(p.test->testInfo.KGScores, total);
}

TEST_F(AttemptTest, BasicCoursewareTestSavesEverythingInOneGo)
{
    // Two of the four homework rows belong to student1 and name this file. The row of another file
    // and the row of another student must stay untouched.
    exec(QStringLiteral("insert into CswFiles(UserId, FileId, FileName, CStatus) values('student1', 'KJ-2001', "
                        "'sample\\unit2', 0)"));
    exec(
        QStringLiteral("insert into Homework(UserId, PKID, FileName, CStatus) values('student1', 1, "
                       "'sample\\unit2', 0), ('student1', 2, 'sample\\unit2', 0), ('student1', 3, 'sample\\other', 0), "
                       "('student2', 4, 'sample\\unit2', 0)"));
    auto p = committed(QStringLiteral("KJ-2001"), 2);
    // CostTime is a fraction of a day: 1 h 2 min 3.6 s = 3723.6 s.
    p->test->testInfo.CostTime = (3600 + 2 * 60 + 3.6) / 86400.0;
    // The subjective score is set after the commit; the stored Scores of 23 is the 16 objective
    // points plus this 7.
    p->test->testInfo.ZGScores = 7;
    ASSERT_TRUE(p->test->SavePaperResult());
    const QString id = p->test->testInfo.TestID;
    EXPECT_FALSE(id.isEmpty());
    EXPECT_TRUE(boxes.texts().isEmpty());
    // The save shows no message and leaves no transaction open.
    EXPECT_FALSE(dm->con1.inTransaction());

    db::Recordset r;
    ASSERT_TRUE(r.open(dm->con1, QStringLiteral("select * from TestResult")));
    ASSERT_EQ(r.recordCount(), 1);
    EXPECT_EQ(r[QStringLiteral("PKID")].asString(), id);
    EXPECT_EQ(r[QStringLiteral("UserId")].asString(), QStringLiteral("student1"));
    EXPECT_EQ(r[QStringLiteral("FileId")].asString(), QStringLiteral("KJ-2001"));
    EXPECT_EQ(r[QStringLiteral("TestType")].asInteger(), 0);
    EXPECT_EQ(r[QStringLiteral("ColumnType")].asInteger(), 2);
    EXPECT_EQ(r[QStringLiteral("FileName")].asString(), QStringLiteral("unit2.mer"));
    EXPECT_EQ(r[QStringLiteral("Scores")].asFloat(), 23.0);
    EXPECT_EQ(r[QStringLiteral("KGScores")].asFloat(), 16.0);
    EXPECT_EQ(r[QStringLiteral("ZGScores")].asFloat(), 7.0);
    EXPECT_EQ(r[QStringLiteral("Point")].asFloat(), 31.0);
    EXPECT_EQ(r[QStringLiteral("IsUploaded")].asInteger(), 0);
    EXPECT_TRUE(r[QStringLiteral("AnswerFileName")].isNull());
    // 1 h 02 min 03.6 s keeps whole seconds.
    EXPECT_NEAR(r[QStringLiteral("CostTime")].asFloat(), 3723.0 / 86400.0, 1e-9);
    EXPECT_EQ(r[QStringLiteral("TestTime")].asDateTime(), QDateTime(QDate(2026, 3, 5), QTime(9, 30, 0)));

    // One row per question, a composite before its children; line matching has none.
    db::Recordset d;
    // The composite row carries no answers of its own. Its children follow with ParentQestionID 6
    // and their own ids 1 and 3. The written question has no standard answer.
    ASSERT_TRUE(d.open(dm->con1, QStringLiteral("select * from TestDetail order by ID")));
    const struct {
        int id, parent;
        const char *type;
        double score;
        const char *user;
        const char *std;
    } rows[] = {
        {1, -1, "1", 4, "AC", "AC"},
        {2, -1, "2", 6, "２,二,【1】", "2,2_二,[1]"},
        {3, -1, "3", 2, "对,对,对", "对,错,对"},
        {5, -1, "6", 0, "因为 3>0", nullptr},
        {6, -1, "8", 4, nullptr, nullptr},
        {1, 6, "1", 0, "A", "B"},
        {3, 6, "2", 4, "北京", "北京"},
    };
    ASSERT_EQ(d.recordCount(), int(std::size(rows)));
    // Every row also carries the result's id and the student, and starts out not uploaded.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(d[QStringLiteral("TestResultID")].asString(), id);
        EXPECT_EQ(d[QStringLiteral("UserID")].asString(), QStringLiteral("student1"));
        EXPECT_EQ(d[QStringLiteral("QestionID")].asInteger(), row.id);
        EXPECT_EQ(d[QStringLiteral("ParentQestionID")].asInteger(), row.parent);
        EXPECT_EQ(d[QStringLiteral("QestionType")].asString(), QLatin1String(row.type));
        EXPECT_EQ(d[QStringLiteral("Score")].asFloat(), row.score);
        EXPECT_EQ(d[QStringLiteral("IsUploaded")].asInteger(), 0);
        EXPECT_EQ(d[QStringLiteral("UserAnswer")].isNull(), row.user == nullptr);
        if (row.user) {
            EXPECT_EQ(d[QStringLiteral("UserAnswer")].asString(), QString::fromUtf8(row.user));
        }
        EXPECT_EQ(d[QStringLiteral("TestAnswer")].isNull(), row.std == nullptr);
        if (row.std) {
            EXPECT_EQ(d[QStringLiteral("TestAnswer")].asString(), QString::fromUtf8(row.std));
        }
        d.next();
    }

    // The basic test's track row, waiting for its remedy paper.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestTrack where UserID='student1' and TestID='%1' and "
                                   "TestID2 is null")
                        .arg(id)),
        1);
    // The paper counts as done, and so does every homework of the student naming it.
    EXPECT_EQ(scalar(QStringLiteral("select CStatus from CswFiles where FileId='KJ-2001'")).toInt(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from Homework where CStatus=1")), 2);

    // Counters: per knowledge point and per ability, written answers with text count right.
    const QString knowledge = QStringLiteral(
        "select TestCount || '/' || CorrectCount from KnowledgeToUpload where UserId='student1' and Subject=3 and "
        "KnowledgeId=%1 and IsUploaded=0");
    // Each counter reads TestCount/CorrectCount; 10001, for example, was tested twice in this
    // attempt and answered right once.
    EXPECT_EQ(scalar(knowledge.arg(10001)).toString(), QStringLiteral("2/1"));
    EXPECT_EQ(scalar(knowledge.arg(10002)).toString(), QStringLiteral("1/1"));
    EXPECT_EQ(scalar(knowledge.arg(10003)).toString(), QStringLiteral("2/2"));
    EXPECT_EQ(scalar(knowledge.arg(10004)).toString(), QStringLiteral("1/1"));
    EXPECT_EQ(scalar(knowledge.arg(10005)).toString(), QStringLiteral("1/0"));
    // The knowledge row stores the point's title as well.
    EXPECT_EQ(scalar(QStringLiteral("select Title from KnowledgeToUpload where KnowledgeId=10002")).toString(),
        QStringLiteral("数轴 与 原点"));
    const QString ability = QStringLiteral(
        "select TestCount || '/' || CorrectCount from AbilityToUpload where UserId='student1' and Subject=3 and "
        "AbilityIndex=%1 and IsUploaded=0");
    EXPECT_EQ(scalar(ability.arg(1)).toString(), QStringLiteral("2/1"));
    EXPECT_EQ(scalar(ability.arg(2)).toString(), QStringLiteral("2/1"));
    EXPECT_EQ(scalar(ability.arg(3)).toString(), QStringLiteral("2/2"));

    // A second attempt counts the same rows up, never inserting them twice.
    exec(QStringLiteral("update KnowledgeToUpload set IsUploaded=1"));
    // With the first rows marked uploaded, the second save adds to the same rows and sets
    // IsUploaded back to 0. 10001 goes from 2/1 to 4/2, and the row counts stay 5 and 3.
    auto again = committed(QStringLiteral("KJ-2001"), 2);
    ASSERT_TRUE(again->test->SavePaperResult());
    EXPECT_EQ(count(QStringLiteral("select count(*) from KnowledgeToUpload")), 5);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AbilityToUpload")), 3);
    EXPECT_EQ(scalar(knowledge.arg(10001)).toString(), QStringLiteral("4/2"));
    EXPECT_EQ(scalar(ability.arg(3)).toString(), QStringLiteral("4/4"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult")), 2);
}

TEST_F(AttemptTest, RemedyPaperCompletesItsBasicTestsTrack)
{
    // The basic test's track row already exists and is marked uploaded.
    exec(QStringLiteral("insert into TestTrack(UserID, TestID, IsUploaded) values('student1', 'BASE1', 1)"));
    auto p = committed(QStringLiteral("KJ-2001"), 7);
    p->test->testInfo.RelativeTID = QStringLiteral("BASE1");
    // The save writes the new attempt's id into TestID2 of the existing row and marks it for
    // upload again, instead of inserting a second track row.
    ASSERT_TRUE(p->test->SavePaperResult());
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestTrack")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select TestID2 from TestTrack where TestID='BASE1'")).toString(),
        p->test->testInfo.TestID);
    EXPECT_EQ(scalar(QStringLiteral("select IsUploaded from TestTrack where TestID='BASE1'")).toInt(), 0);
    // Without a CswFiles row the file status stays as it was; the save still succeeds.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult")), 1);
}

TEST_F(AttemptTest, ComposedPaperHasNoCountersAndMarksThePaper)
{
    // The composed paper's row has FileID 9001, the file id of the attempt below.
    exec(QStringLiteral("insert into Papers(UserId, EP_Code, FileID, CStatus) values('student1', 9001, '9001', 0)"));
    auto p = committed(QStringLiteral("9001"), 3);
    ASSERT_TRUE(p->test->SavePaperResult());
    // TestType 1 marks a composed paper, against 0 for the basic test above.
    EXPECT_EQ(scalar(QStringLiteral("select TestType from TestResult")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select CStatus from Papers")).toInt(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from KnowledgeToUpload")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from AbilityToUpload")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestTrack")), 0);
}

TEST_F(AttemptTest, FailuresRollEverythingBack)
{
    exec(QStringLiteral("insert into CswFiles(UserId, FileId, FileName, CStatus) values('student1', 'KJ-2001', "
                        "'sample\\unit2', 0)"));
    exec(QStringLiteral("insert into Homework(UserId, PKID, FileName, CStatus) values('student1', 1, "
                        "'sample\\unit2', 0)"));
    exec(QStringLiteral("insert into Papers(UserId, EP_Code, FileID, CStatus) values('student1', 9001, '9001', 0)"));
    // A detail insert that fails half-way through, a counter insert that stores nothing, or a
    // paper that cannot be marked done: each loses part of the attempt, so none of it stays.
    const struct {
        // Each case installs a trigger named Fail that breaks one step of the save. raise(abort)
        // fails the statement with its message. raise(ignore) lets the insert finish without
        // storing the row, which the save has to notice on its own.
        const char *fileId;
        const char *trigger;
        const char *message;
    } cases[] = {
        {"KJ-2001", "before insert on TestDetail when new.QestionID=5 begin select raise(abort, 'disk full'); end",
            "disk full"},
        {"KJ-2001", "before insert on KnowledgeToUpload when new.KnowledgeId=10002 begin select raise(ignore); end",
            "a knowledge count was not stored"},
        {"KJ-2001", "before insert on AbilityToUpload begin select raise(ignore); end",
            "an ability count was not stored"},
        {"KJ-2001", "before update on CswFiles begin select raise(abort, 'file locked'); end", "file locked"},
        {"KJ-2001", "before update on Homework begin select raise(abort, 'homework locked'); end", "homework locked"},
        {"9001", "before update on Papers begin select raise(abort, 'paper locked'); end", "paper locked"},
    };
    // The trigger is dropped at the end of each case, so the next case fails only at its own step.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.trigger);
        auto p = committed(QLatin1String(c.fileId), 2);
        boxes.clear();
        exec(QStringLiteral("create trigger Fail ") + QLatin1String(c.trigger));
        EXPECT_FALSE(p->test->SavePaperResult());
        EXPECT_FALSE(dm->con1.inTransaction());
        // The box shows the save's failure prefix followed by the database message, or by the
        // save's own words for a count that was not stored.
        EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("保存测试结果没有成功！") + QLatin1String(c.message)});
        for (const char *table : {"TestResult", "TestDetail", "TestTrack", "KnowledgeToUpload", "AbilityToUpload"})
            EXPECT_EQ(count(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))), 0) << table;
        // The file, homework and paper statuses are all still 0 after each case.
        EXPECT_EQ(count(QStringLiteral("select count(*) from CswFiles where CStatus=0")), 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Homework where CStatus=0")), 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from Papers where CStatus=0")), 1);
        exec(QStringLiteral("drop trigger Fail"));
    }

    // A result insert that affects no row is no success either, and closes the transaction.
    auto p = committed(QStringLiteral("KJ-2001"), 2);
    // raise(ignore) on TestResult stores no result row, so the save fails with one message before
    // writing any detail.
    boxes.clear();
    exec(QStringLiteral("create trigger SkipResult before insert on TestResult begin select raise(ignore); end"));
    EXPECT_FALSE(p->test->SavePaperResult());
    EXPECT_FALSE(dm->con1.inTransaction());
    EXPECT_EQ(boxes.texts().size(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestDetail")), 0);
    exec(QStringLiteral("drop trigger SkipResult"));

    // Nothing was left half-open: the same attempt saves now, and marks its file and homework.
    EXPECT_TRUE(p->test->SavePaperResult());
    // The same object saves once the trigger is gone: all 7 detail rows, and both statuses set to
    // 1.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestDetail")), 7);
    EXPECT_EQ(scalar(QStringLiteral("select CStatus from CswFiles")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select CStatus from Homework")).toInt(), 1);
}

// A save the full disk held up keeps the attempt, self-score and all; the later try stores it
// once under the attempt's id and removes the file.
TEST_F(AttemptTest, AnAttemptNotStoredAtTheCloseIsStoredOnceLater)
{
    exec(QStringLiteral("insert into CswFiles(UserId, FileId, FileName, CStatus) values('student1', 'KJ-2001', "
                        "'sample\\unit2', 0)"));
    // Every insert into TestDetail fails as if the disk were full, until roomAgain.
    testing_support::fillDiskOnInsertInto(dm->con1, QStringLiteral("TestDetail"));
    QString id;
    {
        auto p = committed(QStringLiteral("KJ-2001"), 5);
        // KeepCommittedAttempt writes the pending file under the attempt's id. The second call,
        // after the self-score changes to 3, keeps the same id and stores the new score, which the
        // later row shows.
        ASSERT_TRUE(p->test->KeepCommittedAttempt());
        id = p->test->testInfo.TestID;
        p->test->testInfo.ZGScores = 3;
        ASSERT_TRUE(p->test->KeepCommittedAttempt());
        // The failed save reports that the result is kept for later and leaves the id unchanged.
        EXPECT_FALSE(p->test->SavePaperResult());
        EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("测试结果已保留，将在稍后自动保存。")});
        EXPECT_EQ(p->test->testInfo.TestID, id);
    }
    const QString pending = QStringLiteral("csw/student1/pending/") + id + QStringLiteral(".attempt");
    EXPECT_TRUE(QFile::exists(dir.file(pending)));
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult")), 0);
    testing_support::roomAgain(dm->con1);

    // StorePendingAttempts returns how many kept attempts it stored. The stored one carries the
    // kept id and self-score, all 7 details and the file status, and its file is removed. A second
    // run therefore stores nothing, and one result row remains.
    EXPECT_EQ(StorePendingAttempts(dm->con1, QStringLiteral("student1")), 1);
    EXPECT_EQ(scalar(QStringLiteral("select PKID || '/' || cast(ZGScores as integer) from TestResult")).toString(),
        id + "/3");
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestDetail")), 7);
    EXPECT_EQ(scalar(QStringLiteral("select CStatus from CswFiles")).toInt(), 1);
    EXPECT_FALSE(QFile::exists(dir.file(pending)));
    EXPECT_EQ(StorePendingAttempts(dm->con1, QStringLiteral("student1")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestResult")), 1);
}

TEST_F(AttemptTest, SavedAttemptReviewsIntoFreshControls)
{
    auto p = committed(QStringLiteral("KJ-2001"), 5);
    p->test->testInfo.ZGScores = 7;
    // 0.01 of a day is 864 s, the cost time the review reads back below.
    p->test->testInfo.CostTime = 0.01;
    ASSERT_TRUE(p->test->SavePaperResult());

    TTestStru reviewInfo;
    reviewInfo.TestID = p->test->testInfo.TestID;
    // Only the TestID is given; review() loads the rest of the attempt.
    PaperAttempt review(attemptPaper(), reviewInfo);
    // The fresh controls start empty, so whatever they show afterwards comes from the store.
    EXPECT_TRUE(review.page.edit(review.question(2), 0)->text().isEmpty());
    review.review();

    const TTestStru &t = review.test->testInfo;
    // A stored attempt reviews as the second format.
    EXPECT_EQ(t.TestFileVer, ctSecond);
    EXPECT_EQ(t.Score, 23.0f);
    EXPECT_EQ(t.KGScores, 16.0f);
    EXPECT_EQ(t.ZGScores, 7.0f);
    EXPECT_EQ(t.Point, 31.0f);
    EXPECT_EQ(t.TestTime, QDateTime(QDate(2026, 3, 5), QTime(9, 30, 0)));
    EXPECT_NEAR(t.CostTime, 864.0 / 86400.0, 1e-9);

    // Every control shows the stored answer again, and the scores are the committed ones.
    EXPECT_EQ(review.page.button(review.question(1), 0)->imageIndex(), 1);
    EXPECT_EQ(review.page.button(review.question(1), 1)->imageIndex(), 0);
    EXPECT_EQ(review.page.button(review.question(1), 2)->imageIndex(), 1);
    EXPECT_EQ(review.page.edit(review.question(2), 0)->text(), QStringLiteral("２"));
    EXPECT_EQ(review.page.edit(review.question(2), 2)->text(), QStringLiteral("【1】"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(review.page.button(review.question(3), i)->imageIndex(), 1);
    EXPECT_EQ(review.page.box(review.question(5))->document().plainText(), QStringLiteral("因为 3>0"));
    const TTestQuestionBase &c = review.question(6);
    EXPECT_EQ(review.page.button(*c.Child[0], 0)->imageIndex(), 1);
    EXPECT_EQ(review.page.edit(*c.Child[1], 0)->text(), QStringLiteral("北京"));
    for (const auto &q : review.test->quesObjs) {
        // Each reviewed question must match the committed question of the same id in score and
        // answer string.
        const TTestQuestionBase &orig = p->question(q->Ques.id);
        EXPECT_EQ(q->Ques.Scores, orig.Ques.Scores) << q->Ques.id;
        EXPECT_EQ(q->Ques.UserAnswerStr, orig.Ques.UserAnswerStr) << q->Ques.id;
    }

    // An attempt that is not stored leaves the scores at zero and the controls empty.
    TTestStru gone;
    // With an unknown id nothing is loaded, and the format stays ctFirst.
    gone.TestID = QStringLiteral("NOSUCH");
    PaperAttempt missing(attemptPaper(), gone);
    missing.review();
    EXPECT_EQ(missing.test->testInfo.Score, 0.0f);
    EXPECT_EQ(missing.test->testInfo.TestFileVer, ctFirst);
    EXPECT_TRUE(missing.page.edit(missing.question(2), 0)->text().isEmpty());
}

// A weekly wrong-question file carries the answers in the paper itself.
TEST_F(AttemptTest, WeeklyFileAnswersAreScoredAndShown)
{
    // Each answer is inserted right after a fixed fragment of the sample paper. A fragment that
    // does not match exactly leaves its answer out.
    QByteArray xml = attemptPaper();
    xml.replace("<Choise Checked=\"0\"/><txt StyleNo=\"0\">-5</txt>",
        "<Choise Checked=\"0\"/><txt StyleNo=\"0\">-5</txt><useranswer>AC</useranswer>");
    xml.replace("<FillBlank width=\"60\">[1]</FillBlank>",
        "<FillBlank width=\"60\">[1]</FillBlank><useranswer>2,x,［1］</useranswer>");
    xml.replace(
        "<jgChoise state=\"1\"/></exercise>", "<jgChoise state=\"1\"/><useranswer>对,错,未选</useranswer></exercise>");
    xml.replace("<answer><txt StyleNo=\"0\">因为", "<useranswer>大于零</useranswer><answer><txt StyleNo=\"0\">因为");
    xml.replace("<FillBlank width=\"60\">北京</FillBlank>",
        "<FillBlank width=\"60\">北京</FillBlank><useranswer>北京</useranswer>");
    // Without a TestID, review2 reads the answers from the useranswer elements in the paper.
    PaperAttempt p(xml, TTestStru());
    p.review2();

    EXPECT_EQ(p.question(1).Ques.Scores, 4.0f);
    // Question 2 scores 4 of its 6 points, two of three blanks right; its second blank "x" is the
    // wrong one.
    EXPECT_EQ(p.question(2).Ques.Scores, 4.0f);
    // "对,错,未选" against 对,错,对 is two of three right, as "对,对,对" was earlier, and gives 2 points
    // either way.
    EXPECT_EQ(p.question(3).Ques.Scores, 2.0f);
    EXPECT_EQ(p.question(6).Ques.Scores, 4.0f);
    EXPECT_EQ(p.page.button(p.question(1), 2)->imageIndex(), 1);
    EXPECT_EQ(p.page.edit(p.question(2), 1)->text(), QStringLiteral("x"));
    // "错" shows as image 2 and "未选" as image 0.
    EXPECT_EQ(p.page.button(p.question(3), 1)->imageIndex(), 2);
    EXPECT_EQ(p.page.button(p.question(3), 2)->imageIndex(), 0);
    EXPECT_EQ(p.page.box(p.question(5))->document().plainText(), QStringLiteral("大于零"));
    EXPECT_EQ(p.page.edit(*p.question(6).Child[1], 0)->text(), QStringLiteral("北京"));
    // The composite's choice child shows no answer, so its 4 points come from the blank alone.
    EXPECT_EQ(p.page.button(*p.question(6).Child[0], 0)->imageIndex(), 0);
}

} // namespace
