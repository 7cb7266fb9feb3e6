/*
 * Tests the paged list frame over a ListDataSet query. Each test gets a temporary program
 * directory with its database, fake message boxes, the data module and an open connection.
 * openList opens the query, builds the frame with a callback that counts double clicks, and calls
 * InitData. The tests then drive the page bar by calling its click handlers directly and read back
 * the label, the button states, the grid's rows and the query's current row. Other tests cover
 * display texts of coded fields, cell fonts, filtering and sorting, refresh after outside changes,
 * column widths and the cutting of long texts.
 */
#include "client/widgets/DataList.h"
#include "client/data/CommonService.h"
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "client/data/Global.h"
#include "client/widgets/ListDataSet.h"
#include "client/widgets/Paging.h"
#include "platform/win/Application.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/TempProgramDir.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// A frame with the columns a material list uses.
class TestDataList : public TfraDataList {
public:
    using TfraDataList::TfraDataList;

protected:
    // The tests depend on this order: Title is column 2 and CStatus column 3. The four widths add
    // up to 750, which ColumnsFillTheGridOnceShown uses as the base of its proportions.
    QVector<ListColumn> columnList() const override
    {
        return {{QStringLiteral("Subject"), QStringLiteral("科目"), 100},
            {QStringLiteral("FtpDownDate"), QStringLiteral("日期"), 150, true, false, true},
            {QStringLiteral("Title"), QStringLiteral("标题"), 400, true, true},
            {QStringLiteral("CStatus"), QStringLiteral("状态"), 100}};
    }
};

// Members are destroyed in reverse order, so the frame goes before the query it points to and the
// temporary directory goes last. TearDown still resets the frame and the data module explicitly,
// before the data interface is finalized.
class DataListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Common = std::make_shared<TCommon>(); // the display texts' names
        dm = std::make_unique<TfrmDM>();
        // A failed assert here ends the test before its body runs.
        ASSERT_TRUE(openProgramDatabase(conn));
    }
    // The frame is reset first, because it holds a pointer to qry and may still be reading it.
    // Globals and any terminate request are then cleared so the next test starts from a clean
    // state.
    void TearDown() override
    {
        frame.reset();
        dm.reset();
        finalizeDataInterface();
        resetGlobals();
        win::resetTerminateRequest();
    }
    // Row i gets title 课件i, Subject 1 + i % 3 and FTPDownDate 45000 + i. Ordering by date
    // therefore gives insertion order; for example i = 1, 2, 3 gives subjects 2, 3, 1. All rows
    // are inserted in one transaction.
    void addRows(int n)
    {
        ASSERT_TRUE(conn.beginTransaction());
        for (int i = 1; i <= n; ++i)
            ASSERT_EQ(conn.execute(QStringLiteral("insert into CswFiles (UserId, Title, Subject, CStatus, FTPDownDate) "
                                                  "values ('u', :t, :s, 0, :d)"),
                          {{QStringLiteral(":t"), QStringLiteral("课件%1").arg(i)}, {QStringLiteral(":s"), 1 + i % 3},
                              {QStringLiteral(":d"), 45000.0 + i}}),
                1);
        ASSERT_TRUE(conn.commit());
    }
    // With the default statement and 10 rows per page, page k holds 课件(10k-9) to 课件10k. The
    // callback ignores its argument and only counts calls.
    void openList(int pageSize = 10,
        const QString &sql = QStringLiteral("select * from CswFiles where UserId='u' order by FTPDownDate"))
    {
        ASSERT_TRUE(qry.open(conn, sql)) << qry.lastError().toStdString();
        frame = std::make_unique<TestDataList>(nullptr, &qry, pageSize, [this](QObject *) { ++doubleClicks; });
        frame->resize(900, 400);
        frame->InitData();
    }
    // Valid only after openList has built the frame.
    TfraPaging &bar() { return *frame->FFraPage; }
    // Returned in the order first, previous, next, last.
    QList<bool> buttons()
    {
        return {bar().btnFirst->isEnabled(), bar().btnPre->isEnabled(), bar().btnNext->isEnabled(),
            bar().btnLast->isEnabled()};
    }

    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    std::unique_ptr<TfrmDM> dm;
    db::Connection conn;
    ListDataSet qry;
    std::unique_ptr<TestDataList> frame;
    int doubleClicks = 0;
};

TEST_F(DataListTest, PagesLabelsAndButtonsFollowTheRowCount)
{
    struct Case {
        int rows;
        int pages;
        QString firstLabel;
        QString lastLabel;
        int lastPageRows;
    };
    // The page count is rows divided by page size, rounded up. For example, 25 rows at 10 per page
    // give 3 pages; the last page starts at row 21 and holds 25 - 20 = 5 rows. No rows gives page
    // 0 of 0.
    const Case cases[] = {
        {0, 0, QStringLiteral("第 0 页/共 0 页，第 0 条/共 0 条"), QStringLiteral("第 0 页/共 0 页，第 0 条/共 0 条"),
            0},
        {1, 1, QStringLiteral("第 1 页/共 1 页，第 1 条/共 1 条"), QStringLiteral("第 1 页/共 1 页，第 1 条/共 1 条"),
            1},
        {20, 2, QStringLiteral("第 1 页/共 2 页，第 1 条/共 20 条"),
            QStringLiteral("第 2 页/共 2 页，第 11 条/共 20 条"), 10},
        {25, 3, QStringLiteral("第 1 页/共 3 页，第 1 条/共 25 条"),
            QStringLiteral("第 3 页/共 3 页，第 21 条/共 25 条"), 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        // Clears the previous case's rows; the count is 0 when the table is already empty.
        ASSERT_GE(conn.execute(QStringLiteral("delete from CswFiles")), 0);
        addRows(c.rows);
        // Each case reopens the query and replaces the frame, so no state carries over from the
        // last case.
        openList();
        EXPECT_EQ(bar().m_PageCount, c.pages);
        EXPECT_EQ(bar().labelText(), c.firstLabel);
        // First page: back buttons off; a single page (or none) has every button off.
        EXPECT_EQ(buttons(), (QList<bool> {false, false, c.pages > 1, c.pages > 1}));
        bar().btnLastClick();
        EXPECT_EQ(bar().labelText(), c.lastLabel);
        EXPECT_EQ(frame->cds->rowCount(), c.lastPageRows);
        // From page 3, previous gives page 2 with every button on. First then next also lands on
        // page 2.
        if (c.rows == 25) {
            EXPECT_EQ(frame->cellText(0, QStringLiteral("Title")), QStringLiteral("课件21"));
            EXPECT_EQ(frame->cellText(4, QStringLiteral("Title")), QStringLiteral("课件25"));
            EXPECT_EQ(buttons(), (QList<bool> {true, true, false, false}));
            bar().btnPreClick();
            EXPECT_EQ(bar().labelText(), QStringLiteral("第 2 页/共 3 页，第 11 条/共 25 条"));
            EXPECT_EQ(buttons(), (QList<bool> {true, true, true, true}));
            bar().btnFirstClick();
            bar().btnNextClick();
            EXPECT_EQ(bar().m_CurrentPage, 2);
        }
        // An empty list does not move whatever is clicked.
        if (c.rows == 0) {
            bar().btnNextClick();
            bar().btnFirstClick();
            EXPECT_EQ(bar().labelText(), c.firstLabel);
        }
    }
}

// On page 2, grid row 3 is record 10 + 3 + 1 = 14. Both the label and the query's current row
// follow it.
TEST_F(DataListTest, SelectingARowMovesTheQueryAndTheLabel)
{
    addRows(25);
    openList();
    bar().btnNextClick();
    frame->DBGrid1->selectRow(3);
    EXPECT_EQ(bar().labelText(), QStringLiteral("第 2 页/共 3 页，第 14 条/共 25 条"));
    EXPECT_EQ(qry.field(QStringLiteral("Title")).asString(), QStringLiteral("课件14"));
    // A double click reaches the owner with the query on the row.
    emit frame->DBGrid1->doubleClicked(frame->cds->index(3, 0));
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(qry.field(QStringLiteral("Title")).asString(), QStringLiteral("课件14"));
}

// Shown so the grid has geometry for visualRect and the mouse events. Grid row 4 is 课件5 and grid
// row 2 is 课件3; column 0 is Subject and column 2 is Title.
TEST_F(DataListTest, APressOnTheTitleOpensTheRowOnce)
{
    addRows(12);
    openList();
    frame->show();
    QTableView *grid = frame->DBGrid1;
    const QPoint subjectCell = grid->visualRect(frame->cds->index(4, 0)).center();
    const QPoint titleCell = grid->visualRect(frame->cds->index(2, 2)).center();
    // Elsewhere a press only moves the query.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, subjectCell);
    EXPECT_EQ(doubleClicks, 0);
    EXPECT_EQ(qry.field(QStringLiteral("Title")).asString(), QStringLiteral("课件5"));
    // On the title the press opens the row; the double click that may follow adds nothing.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, titleCell);
    EXPECT_EQ(doubleClicks, 1);
    // A double click that follows the press on the title must not call the owner a second time.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(titleCell), grid->viewport()->mapToGlobal(QPointF(titleCell)),
        Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(grid->viewport(), &dbl);
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(qry.field(QStringLiteral("Title")).asString(), QStringLiteral("课件3"));
    // The hand cursor appears only after a mouse move over the title cell.
    EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::ArrowCursor);
    QMouseEvent move(
        QEvent::MouseMove, QPointF(titleCell), grid->viewport()->mapToGlobal(QPointF(titleCell)), Qt::NoButton, {}, {});
    QCoreApplication::sendEvent(grid->viewport(), &move);
    EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::PointingHandCursor);
}

// Rows 21 to 25 carry dates 45021 to 45025, all above 45020.5. requery is needed because the list
// keeps the rows it read. The refresh then lands on page 2, now the last, at record 11.
TEST_F(DataListTest, RefreshAfterDeletionsNeverLeavesAnEmptyPage)
{
    addRows(25);
    openList();
    bar().btnLastClick();
    // Rows 21 to 25 go away; the third page no longer exists.
    ASSERT_EQ(conn.execute(QStringLiteral("delete from CswFiles where FTPDownDate > 45020.5")), 5);
    ASSERT_TRUE(qry.requery());
    frame->RefreshData();
    EXPECT_EQ(bar().m_PageCount, 2);
    EXPECT_EQ(bar().labelText(), QStringLiteral("第 2 页/共 2 页，第 11 条/共 20 条"));
    EXPECT_EQ(frame->cds->rowCount(), 10);
    EXPECT_EQ(buttons(), (QList<bool> {true, true, false, false}));

    // With every row gone, the label falls back to page 0 of 0 and every button is off.
    ASSERT_GE(conn.execute(QStringLiteral("delete from CswFiles")), 0);
    ASSERT_TRUE(qry.requery());
    frame->RefreshData();
    EXPECT_EQ(bar().labelText(), QStringLiteral("第 0 页/共 0 页，第 0 条/共 0 条"));
    EXPECT_EQ(frame->cds->rowCount(), 0);
    EXPECT_EQ(buttons(), (QList<bool> {false, false, false, false}));
}

// Page 2, grid row 6 is record 17, which is 课件17. After the update, requery and refresh, the same
// page and row are current and show the new status.
TEST_F(DataListTest, RefreshKeepsPageAndRow)
{
    addRows(25);
    openList();
    bar().btnNextClick();
    frame->DBGrid1->selectRow(6);
    ASSERT_EQ(conn.execute(QStringLiteral("update CswFiles set CStatus=1 where Title='课件17'")), 1);
    ASSERT_TRUE(qry.requery());
    frame->RefreshData();
    EXPECT_EQ(bar().labelText(), QStringLiteral("第 2 页/共 3 页，第 17 条/共 25 条"));
    EXPECT_EQ(frame->cds->value(6, QStringLiteral("CStatus")).toInt(), 1);
}

TEST_F(DataListTest, DisplayTextsOfCodedFields)
{
    struct Case {
        const char *field;
        QVariant value;
        QString text;
    };
    // Each case checks one field that need not be among the columns. CostTime is a fraction of a
    // day: 0.5 + 61 minutes + 5 seconds shows as 13:01:05. For EP_ExamTime, 2700 gives 45分钟, and
    // both 90 and 150 give 2分钟.
    const Case cases[] = {
        {"Subject", 3, QStringLiteral("数学")},
        {"Subject1", 0, QStringLiteral("其它")},
        {"Subject1", 2, QStringLiteral("语文")},
        {"Grade", 4, QStringLiteral("高一")},
        {"Version", 2, QStringLiteral("北师大版")},
        {"ColumnType", -1, QStringLiteral("作业通知")},
        {"ColumnType", 4, QStringLiteral("知识要点")},
        {"QestionType", 8, QStringLiteral("选择题")},
        {"QestionType", 2, QStringLiteral("填空题")},
        {"QestionType", 3, QStringLiteral("判断题")},
        {"QestionType", 5, QString()},
        {"CostTime", 0.5 + 1.0 / 24 / 60 * 61 + 1.0 / 86400 * 5, QStringLiteral("13:01:05")},
        {"AttachFile", QStringLiteral("  "), QStringLiteral("无")},
        {"AttachFile", QStringLiteral("a.doc"), QStringLiteral("有")},
        {"CStatus", 7, QStringLiteral("7")},
        {"readStatus", 0, QStringLiteral("未读")},
        {"readStatus", 1, QStringLiteral("已读")},
        {"readStatus", 2, QString()},
        {"EP_ExamTime", 90, QStringLiteral("2分钟")},
        {"EP_ExamTime", 150, QStringLiteral("2分钟")},
        {"EP_ExamTime", 2700, QStringLiteral("45分钟")},
        {"quesStatus", -1, QStringLiteral("未上传")},
        {"quesStatus", 0, QStringLiteral("未上传")},
        {"quesStatus", 1, QStringLiteral("未回复")},
        {"quesStatus", 2, QStringLiteral("未读")},
        {"quesStatus", 3, QStringLiteral("已读")},
        {"FileName", QStringLiteral("x.csw"), QStringLiteral("练习")},
        {"FileName", QString(), QStringLiteral("阅读")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        ListDataSet one;
        // The value is pasted into the statement as text rather than bound. Strings are quoted, a
        // null value becomes an empty string, and numbers stay bare.
        ASSERT_TRUE(one.open(conn,
            QStringLiteral("select :v as %1")
                .arg(QLatin1String(c.field))
                .replace(QStringLiteral(":v"),
                    c.value.typeId() == QMetaType::QString ? QStringLiteral("'%1'").arg(c.value.toString())
                        : c.value.isNull()                 ? QStringLiteral("''")
                                                           : c.value.toString())));
        // Declared after `one`, so it is destroyed first each time round. It has no double-click
        // callback.
        TestDataList f(nullptr, &one, 10, {});
        f.InitData();
        EXPECT_EQ(f.cellText(0, QLatin1String(c.field)), c.text) << c.value.toString().toStdString();
    }
}

// 课件1 keeps CStatus 0 and 课件2 gets CStatus 1. Only the status-0 row is bold.
TEST_F(DataListTest, StatusCellsNeedingAttentionAreBold)
{
    addRows(2);
    ASSERT_EQ(conn.execute(QStringLiteral("update CswFiles set CStatus=1 where Title='课件2'")), 1);
    openList();
    const int statusColumn = 3;
    EXPECT_TRUE(frame->cds->data(frame->cds->index(0, statusColumn), Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(frame->cds->data(frame->cds->index(1, statusColumn), Qt::FontRole).value<QFont>().bold());
    // The title is underlined as a link, never bold.
    const QFont title = frame->cds->data(frame->cds->index(0, 2), Qt::FontRole).value<QFont>();
    EXPECT_TRUE(title.underline());
    EXPECT_FALSE(title.bold());
}

TEST_F(DataListTest, FilterAndSortOfTheQuery)
{
    // Subject 3 falls on rows 2, 5 and 8.
    addRows(9); // subjects 2, 3, 1, 2, 3, 1, ...
    ASSERT_TRUE(qry.open(conn, QStringLiteral("select * from CswFiles order by FTPDownDate")));
    // A descending sort on date makes 课件9 the first and current row.
    qry.setSort(QStringLiteral("FTPDownDate"), true);
    EXPECT_EQ(qry.field(QStringLiteral("Title")).asString(), QStringLiteral("课件9"));
    qry.setFilter(QStringLiteral("Subject"), ListDataSet::Compare::Equal, 3);
    qry.setFiltered(true);
    ASSERT_EQ(qry.recordCount(), 3);
    EXPECT_EQ(qry.value(0, qry.fieldIndex(QStringLiteral("Title"))).toString(), QStringLiteral("课件8"));
    EXPECT_EQ(qry.value(2, qry.fieldIndex(QStringLiteral("Title"))).toString(), QStringLiteral("课件2"));
    // Writing through a filtered, sorted list reaches the right row.
    ASSERT_TRUE(qry.moveTo(1));
    QString error;
    ASSERT_TRUE(qry.setCurrentValue(QStringLiteral("CStatus"), 1, &error)) << error.toStdString();
    db::Recordset check;
    ASSERT_TRUE(check.open(conn, QStringLiteral("select Title from CswFiles where CStatus=1")));
    ASSERT_EQ(check.recordCount(), 1);
    EXPECT_EQ(check.field(QStringLiteral("Title")).asString(), QStringLiteral("课件5"));
    // Setting a new filter replaces the old one. Every subject is above 0, so all 9 rows return.
    qry.setFilter(QStringLiteral("Subject"), ListDataSet::Compare::Greater, 0);
    EXPECT_EQ(qry.recordCount(), 9);

    // A statement with a limit of its own shows its rows; one that cannot run shows none.
    ASSERT_TRUE(qry.open(conn, QStringLiteral("select * from CswFiles order by FTPDownDate desc limit 2")));
    ASSERT_EQ(qry.recordCount(), 2);
    EXPECT_EQ(qry.field(QStringLiteral("Title")).asString(), QStringLiteral("课件9"));
    ASSERT_TRUE(qry.setCurrentValue(QStringLiteral("CStatus"), 2, &error)) << error.toStdString();
    ASSERT_TRUE(check.open(conn, QStringLiteral("select Title from CswFiles where CStatus=2")));
    EXPECT_EQ(check.field(QStringLiteral("Title")).asString(), QStringLiteral("课件9"));
    // After a failed open the query keeps no rows and has no current row.
    EXPECT_FALSE(qry.open(conn, QStringLiteral("select * from NoSuchTable")));
    EXPECT_TRUE(qry.lastError().contains(QStringLiteral("NoSuchTable")));
    EXPECT_EQ(qry.recordCount(), 0);
    EXPECT_EQ(qry.recNo(), -1);
}

// Filter, sort and page turns give the rows the statement gave, filtered and stably sorted:
// numbers by value, texts without regard to case, empty values first.
TEST_F(DataListTest, FilterSortAndPagesGiveTheStatementsRowsInOrder)
{
    struct Row {
        const char *title;
        QVariant subject;
        double day; // 0: none
    };
    // A day of 0 is stored as NULL through nullif. Row c has no subject.
    const Row rows[] = {{"b", 2, 45003}, {"A", 1, 45001}, {"c", QVariant(), 45002}, {"B", 2, 45001}, {"a", 3, 45003},
        {"d", 10, 45002}, {"C", 2, 0}, {"e", 1, 45004}, {"f", 2, 45001}};
    ASSERT_TRUE(conn.beginTransaction());
    for (const Row &r : rows)
        ASSERT_EQ(conn.execute(QStringLiteral("insert into CswFiles (UserId, Title, Subject, FTPDownDate) values "
                                              "('u', :t, :s, nullif(:d, 0))"),
                      {{QStringLiteral(":t"), QString::fromLatin1(r.title)}, {QStringLiteral(":s"), r.subject},
                          {QStringLiteral(":d"), r.day}}),
            1);
    ASSERT_TRUE(conn.commit());

    struct Case {
        bool filtered;
        ListDataSet::Compare compare;
        int value;
        const char *sort;
        bool descending;
        QStringList titles;
    };
    const auto t = [](const char *list) { return QString::fromLatin1(list).split(QLatin1Char(' ')); };
    // The cases show ties keeping statement order: on date, A, B and f share 45001, and in both
    // directions they stay in that order. The null date C comes first ascending and last
    // descending. The subject sort puts 10 above 3, so it compares numbers. The sort field
    // "subject" is matched without regard to case. A null subject passes neither Equal nor
    // Greater.
    const Case cases[] = {
        {false, ListDataSet::Compare::Equal, 0, "", false, t("b A c B a d C e f")},
        {false, ListDataSet::Compare::Equal, 0, "FTPDownDate", false, t("C A B f c d b a e")},
        {false, ListDataSet::Compare::Equal, 0, "FTPDownDate", true, t("e b a c d A B f C")},
        {false, ListDataSet::Compare::Equal, 0, "Title", false, t("A a b B c C d e f")},
        {false, ListDataSet::Compare::Equal, 0, "subject", true, t("d a b B C f A e c")},
        {true, ListDataSet::Compare::Equal, 2, "", false, t("b B C f")},
        {true, ListDataSet::Compare::Equal, 2, "FTPDownDate", true, t("b B f C")},
        {true, ListDataSet::Compare::Greater, 1, "Title", true, t("f d C b B a")},
        {true, ListDataSet::Compare::Greater, 9, "", false, t("d")},
        {true, ListDataSet::Compare::Equal, 7, "Title", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.filtered << " " << c.value << " " << c.sort << " " << c.descending);
        // Four rows per page; ordering by _rowid_ gives insertion order as the statement's order.
        openList(4, QStringLiteral("select * from CswFiles where UserId='u' order by _rowid_"));
        if (*c.sort)
            qry.setSort(QString::fromLatin1(c.sort), c.descending);
        qry.setFilter(QStringLiteral("Subject"), c.compare, c.value);
        qry.setFiltered(c.filtered);
        // Called again after sort and filter change, so the pages are rebuilt from the filtered,
        // sorted rows.
        frame->InitData();
        QStringList shown;
        // Walks every page, collecting titles, then turns to the next.
        for (int page = 0; page < bar().m_PageCount; ++page) {
            for (int r = 0; r < frame->cds->rowCount(); ++r)
                shown << frame->cellText(r, QStringLiteral("Title"));
            bar().btnNextClick();
        }
        EXPECT_EQ(shown, c.titles);
        EXPECT_EQ(qry.recordCount(), c.titles.size());
        // The current row follows the selection on the last page.
        if (!c.titles.isEmpty()) {
            // Selects the last row of the page shown once the walk is done.
            frame->DBGrid1->selectRow(frame->cds->rowCount() - 1);
            EXPECT_EQ(qry.field(QStringLiteral("Title")).asString(), c.titles.last());
        }
    }
}

// The list shows its rows as they were when it read them: what a cycle adds or deletes
// meanwhile shows after the next refresh, and a row the student deletes goes at once.
TEST_F(DataListTest, CycleChangesShowOnRefreshAndDeletionsGoThroughTheList)
{
    addRows(12);
    openList();
    bar().btnNextClick();
    // A second connection stands for another writer working alongside the list.
    db::Connection cycle;
    ASSERT_TRUE(openProgramDatabase(cycle));
    ASSERT_EQ(cycle.execute(QStringLiteral("delete from CswFiles where Title='课件11'")), 1);
    // Copies 课件1 to 课件3 as 课件1x to 课件3x, dated 100 days later, so they sort after every other row.
    ASSERT_EQ(cycle.execute(QStringLiteral("insert into CswFiles (UserId, Title, Subject, FTPDownDate) select UserId, "
                                           "Title || 'x', Subject, FTPDownDate + 100 from CswFiles where UserId='u' "
                                           "and FTPDownDate < 45004")),
        3);
    // Without requery, the list still shows its 12 rows as read, 课件11 included.
    frame->RefreshData();
    EXPECT_EQ(bar().labelText(), QStringLiteral("第 2 页/共 2 页，第 11 条/共 12 条"));
    EXPECT_EQ(frame->cellText(0, QStringLiteral("Title")), QStringLiteral("课件11"));

    // After requery there are 12 - 1 + 3 = 14 rows. Page 2 holds 课件12, 1x, 2x and 3x.
    ASSERT_TRUE(qry.requery());
    frame->RefreshData();
    EXPECT_EQ(bar().labelText(), QStringLiteral("第 2 页/共 2 页，第 11 条/共 14 条"));
    EXPECT_EQ(frame->cellText(0, QStringLiteral("Title")), QStringLiteral("课件12"));
    EXPECT_EQ(frame->cellText(3, QStringLiteral("Title")), QStringLiteral("课件3x"));

    frame->DBGrid1->selectRow(1);
    QString error;
    // Deletes 课件1x from the table. The current row moves to the next one, 课件2x.
    ASSERT_TRUE(qry.removeCurrent(&error)) << error.toStdString();
    EXPECT_EQ(qry.field(QStringLiteral("Title")).asString(), QStringLiteral("课件2x"));
    // Now 13 rows. 课件2x is record 12, which is grid row 1 of page 2.
    frame->RefreshData();
    EXPECT_EQ(bar().labelText(), QStringLiteral("第 2 页/共 2 页，第 12 条/共 13 条"));
    EXPECT_EQ(frame->cellText(1, QStringLiteral("Title")), QStringLiteral("课件2x"));
    db::Recordset check;
    ASSERT_TRUE(check.open(cycle, QStringLiteral("select count(*) from CswFiles where Title='课件1x'")));
    EXPECT_EQ(check.field(0).asInteger(), 0);
    // Editing the row that moved up reaches its own table row.
    ASSERT_TRUE(qry.setCurrentValue(QStringLiteral("CStatus"), 1, &error)) << error.toStdString();
    ASSERT_TRUE(check.open(cycle, QStringLiteral("select Title from CswFiles where CStatus=1")));
    ASSERT_EQ(check.recordCount(), 1);
    EXPECT_EQ(check.field(0).asString(), QStringLiteral("课件2x"));
}

// A frame placed in a window before it is shown (as the result summary does) fills the
// width of its grid once shown, in the proportions of its columns.
TEST_F(DataListTest, ColumnsFillTheGridOnceShown)
{
    addRows(2);
    ASSERT_TRUE(qry.open(conn, QStringLiteral("select * from CswFiles where UserId='u'")));
    QWidget window;
    window.resize(900, 440);
    auto *panel = new QWidget(&window);
    panel->setGeometry(18, 10, 865, 420);
    auto *list = new TestDataList(panel, &qry, 10, nullptr);
    list->setGeometry(panel->rect());
    list->InitData();
    window.show();
    QCoreApplication::processEvents();
    auto *grid = list->findChild<QTableView *>();
    ASSERT_TRUE(grid);
    int total = 0;
    for (int c = 0; c < 4; ++c)
        total += grid->columnWidth(c);
    EXPECT_EQ(total, grid->viewport()->width());
    // 400 of the 750 total column width belongs to Title; 2 pixels allow for rounding.
    EXPECT_NEAR(grid->columnWidth(2), grid->viewport()->width() * 400 / 750, 2);
}

// The width steps from "..." plus 4 up to the whole text's width plus 4, so every step must cut.
// The 4 is a margin that the cut result keeps free, as the assertions show. The text mixes wide
// characters, Latin letters and an emoji made of a surrogate pair.
TEST(CutText, StepsByWholeCharacters)
{
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(13);
    const QFontMetrics fm(f);
    const QString dots = QStringLiteral("...");
    const QString mixed = QStringLiteral("数学ab第一章😀函数与方程的综合练习题");
    // Text that fits stays as it is.
    EXPECT_EQ(cutTextToWidth(QStringLiteral("数学"), fm, fm.horizontalAdvance(QStringLiteral("数学")) + 4),
        QStringLiteral("数学"));
    for (int width = fm.horizontalAdvance(dots) + 4; width < fm.horizontalAdvance(mixed) + 4; width += 3) {
        const QString cut = cutTextToWidth(mixed, fm, width);
        ASSERT_TRUE(cut.endsWith(dots));
        const QString head = cut.chopped(3);
        EXPECT_TRUE(mixed.startsWith(head));
        // Never half a character: the emoji's surrogate pair stays whole.
        EXPECT_FALSE(!head.isEmpty() && head.back().isHighSurrogate()) << width;
        EXPECT_LE(fm.horizontalAdvance(head), width - fm.horizontalAdvance(dots) - 4);
        // And the longest such head: one more character would not fit.
        if (head.size() < mixed.size()) {
            // A high surrogate starts a two-unit character, so the next whole character takes two
            // units.
            const int more = mixed.at(head.size()).isHighSurrogate() ? 2 : 1;
            EXPECT_GT(fm.horizontalAdvance(mixed.left(head.size() + more)), width - fm.horizontalAdvance(dots) - 4);
        }
    }
}

} // namespace
