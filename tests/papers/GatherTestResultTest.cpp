// The basic-test summary: its question rows and when it offers the remedy paper.
#include "client/papers/GatherTestResult.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/papers/GatherTestResultDataList.h"
#include "client/widgets/ClickLabel.h"
#include "tests/support/DbQueries.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// The constructor resets the globals, sets them to user stu1, subject 3 and grade 9, and only then
// creates TfrmDM. exec runs on its connection, so every insert must come after it.
class GatherTestResultTest : public ::testing::Test {
protected:
    GatherTestResultTest()
    {
        // Resetting first keeps globals left by an earlier test out of these queries. The
        // destructor resets them again.
        resetGlobals();
        g_CurUserId.set(QStringLiteral("stu1"));
        g_CurSubject = 3;
        g_UserInfo.update([](TUserInfo &u) { u.g_grade = 9; });
        dm = std::make_unique<TfrmDM>();
        // Basic tests: B1 failed, B2 full points, B3 failed but remedied already, B4 failed
        // only in questions numbered beyond what a remedy paper can show.
        exec("insert into TestResult(PKID, UserId, Grade, Subject, Version, Title, ColumnType, Scores, Point, "
             "TestTime) values ('B1', 'stu1', 9, 3, 2, '第一单元 ', 2, 6, 10, 45000), "
             "('B2', 'stu1', 9, 3, 2, '第一单元', 2, 10, 10, 45000), "
             "('B3', 'stu1', 9, 3, 2, '第一单元', 2, 4, 10, 45000), "
             "('B4', 'stu1', 9, 3, 2, '第一单元', 2, 2, 6, 45000)");
        exec("insert into TestTrack(UserID, TestID, TestID2) values ('stu1', 'B1', null), ('stu1', 'B2', null), "
             "('stu1', 'B3', 'D9'), ('stu1', 'B4', null)");
        exec("insert into TestDetail(UserID, TestResultID, QestionID, Point, Score, QestionType) values "
             "('stu1', 'B4', 256, 2, 0, '1'), ('stu1', 'B4', 300, 2, 0, '1'), ('stu1', 'B4', 5, 2, 2, '1')");
        // B1's title ends in a space and R1's begins with one. B1 is still offered its remedy
        // paper, so the titles are matched past those spaces.
        exec("insert into CswFiles(UserId, FileId, Grade, Subject, ColumnType, Version, Title, LocalFileName) "
             "values ('stu1', 'R1', 9, 3, 7, 2, ' 第一单元', 'csw\\stu1\\r1.csw')");
        // For q = 1..12 the question id is 13−q, except that q = 3 gets 300. q = 3, 6, 9 and 12
        // score 0. The failed ids are therefore 300, 7, 4 and 1; id 10 never occurs.
        for (int q = 1; q <= 12; ++q)
            exec(QStringLiteral("insert into TestDetail(UserID, TestResultID, QestionID, Point, Score, QestionType) "
                                "values ('stu1', 'B1', %1, 2, %2, '1')")
                     .arg(q == 3 ? 300 : 13 - q)
                     .arg(q % 3 == 0 ? 0 : 2));
    }
    ~GatherTestResultTest() override
    {
        // The data module is destroyed before the globals are reset.
        dm.reset();
        resetGlobals();
    }
    void exec(const QString &sql) { testing_support::execOrFail(dm->con1, sql); }
    void exec(const char *sql) { exec(QString::fromUtf8(sql)); }

    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    std::unique_ptr<TfrmDM> dm;
};

TEST_F(GatherTestResultTest, OffersTheRemedyPaperOnlyForAFailedUnremediedTest)
{
    struct Case {
        const char *tid;
        bool offered;
    };
    for (const Case &c : {Case {"B1", true}, Case {"B2", false}, Case {"B3", false}, Case {"B4", false}}) {
        TfrmGatherTestResult form(QString::fromLatin1(c.tid));
        EXPECT_EQ(form.dzxyLabel()->isVisibleTo(&form), c.offered) << c.tid;
        // The close label moves from 400 to 320 when the remedy label is shown.
        EXPECT_EQ(form.closeLabel()->x(), c.offered ? 320 : 400) << c.tid;
    }
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('\n').toStdString();
}

TEST_F(GatherTestResultTest, ListsTheFirstTenRowsAndTheWrongSet)
{
    TfrmGatherTestResult form(QStringLiteral("B1"));
    // The title keeps its trailing space as stored.
    EXPECT_EQ(form.titleLabel()->text(), QStringLiteral("第一单元 "));
    TfraGatherTestDataList *list = form.dataFrame();
    // The rows are sorted by ascending id: 1, 2, …, 9, 11. That makes id 11 the tenth row, and no
    // eleventh row exists.
    EXPECT_EQ(list->cellText(0, QStringLiteral("QestionID")), QStringLiteral("1"));
    EXPECT_EQ(list->cellText(0, QStringLiteral("CompareFlag")), QStringLiteral("错误"));
    EXPECT_EQ(list->cellText(1, QStringLiteral("CompareFlag")), QStringLiteral("正确"));
    EXPECT_EQ(list->cellText(9, QStringLiteral("QestionID")), QStringLiteral("11"));
    EXPECT_TRUE(list->cellText(10, QStringLiteral("QestionID")).isEmpty());
    // Its own look: light green titles in a larger type than the rows.
    QHeaderView *titles = list->DBGrid1->horizontalHeader();
    const QImage row = titles->grab().toImage();
    // The colour is sampled 3 px inside the first visible header section.
    EXPECT_EQ(row.pixelColor(titles->sectionViewportPosition(titles->logicalIndexAt(0)) + 3, 3), QColor(222, 255, 166));
    EXPECT_EQ(titles->font().pixelSize(), 16);
    EXPECT_EQ(list->DBGrid1->font().pixelSize(), 13);

    TDuiZhengXiaYao dzxy;
    ASSERT_TRUE(TfrmGatherTestResult::LoadWrongQuestions(QStringLiteral("B1"), dzxy));
    EXPECT_EQ(dzxy.BaseTestID, QStringLiteral("B1"));
    // Rows 6, 9 and 12 scored 0: questions 7, 4 and 1; question 300 is left out, not read as 44.
    EXPECT_EQ(dzxy.ErrorQesRec, (TIntSet {7, 4, 1}));
}

// The result grid: one row of 30 px under a title row of 30 px in its light green, "宋体"
// 13 px throughout, every cell and title centred, the row shown whole.
TEST_F(GatherTestResultTest, ResultGridLook)
{
    TfrmGatherTestResult form(QStringLiteral("B1"));
    QTableWidget *grid = form.grid();
    QHeaderView *titles = grid->horizontalHeader();
    EXPECT_EQ(titles->height(), 30);
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(grid->rowHeight(0), 30);
    EXPECT_LE(grid->rowViewportPosition(0) + grid->rowHeight(0), grid->viewport()->height());
    for (const QFont &f : {grid->font(), titles->font()}) {
        EXPECT_EQ(f.family(), QStringLiteral("宋体"));
        EXPECT_EQ(f.pixelSize(), 13);
    }
    EXPECT_EQ(titles->grab().toImage().pixelColor(3, 3), QColor(222, 255, 166));
    EXPECT_EQ(titles->defaultAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // The row shows the test time as formatted by the form, then Point 10, then Scores 6.
    const QStringList cells = {QStringLiteral("2023-03-15 00:00:00"), QStringLiteral("10"), QStringLiteral("6")};
    for (int c = 0; c < 3; ++c) {
        ASSERT_TRUE(grid->item(0, c));
        EXPECT_EQ(grid->item(0, c)->text(), cells[c]);
        EXPECT_EQ(grid->item(0, c)->textAlignment(), int(Qt::AlignCenter));
    }
}

// The student's name is data, never part of the statement: placeholders in it stay as they are.
TEST_F(GatherTestResultTest, UserIdWithPlaceholdersFindsItsRemedyPaper)
{
    // The id contains "%4", a QString::arg placeholder. Each insert below fills in only %1, so the
    // rows hold the id literally.
    const QString user = QStringLiteral("stu%4");
    g_CurUserId.set(user);
    exec(QStringLiteral("insert into TestResult(PKID, UserId, Grade, Subject, Version, Title, ColumnType, Scores, "
                        "Point, TestTime) values ('P1', '%1', 9, 3, 2, '第一单元', 2, 6, 10, 45000)")
             .arg(user));
    exec(QStringLiteral("insert into TestTrack(UserID, TestID, TestID2) values ('%1', 'P1', null)").arg(user));
    exec(QStringLiteral("insert into CswFiles(UserId, FileId, Grade, Subject, ColumnType, Version, Title, "
                        "LocalFileName) values ('%1', 'R2', 9, 3, 7, 2, '第一单元', 'csw\\r2.csw')")
             .arg(user));
    exec(QStringLiteral("insert into TestDetail(UserID, TestResultID, QestionID, Point, Score, QestionType) "
                        "values ('%1', 'P1', 2, 2, 0, '1')")
             .arg(user));
    TfrmGatherTestResult form(QStringLiteral("P1"));
    EXPECT_TRUE(form.dzxyLabel()->isVisibleTo(&form));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('\n').toStdString();
}

// A remedy paper whose file is gone: the student is told, no window opens.
TEST_F(GatherTestResultTest, MissingRemedyFileIsReported)
{
    TfrmGatherTestResult form(QStringLiteral("B1"));
    // No file is written for R1's LocalFileName, so opening B1's remedy paper finds nothing to
    // load.
    form.OpenDzxyPaper(QStringLiteral("B1"));
    EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("没有找到对应课件")});
    EXPECT_EQ(form.remedyWindow(), nullptr);
}

} // namespace
