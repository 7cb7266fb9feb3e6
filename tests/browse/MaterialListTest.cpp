/*
 * Drives the material list form through its search bar, subject column, header and grid
 * double-click handlers against a database filled in SetUp, for courseware, papers and homework.
 * The fixture fixes the clock, records message boxes and messages posted to the main window, and
 * replaces the paper opener with a hook that logs each request and hands back a window or none.
 * Tests compare listed row counts and shown texts, check refusals of a begin date after the end,
 * and check that opening an item sets its CStatus and posts a refresh only when the item was
 * actually shown.
 */
#include "client/browse/HomeworkHead.h"
#include "client/browse/MyKejian.h"
#include "client/browse/PaperOpenerSeam.h"
#include "client/browse/SearchCon.h"
#include "client/browse/ShowContent.h"
#include "client/browse/SubjectList.h"
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "client/data/Global.h"
#include "client/data/WindowMessages.h"
#include "client/shell/Entry.h"
#include "client/shell/MainFormSeams.h"
#include "client/shell/MaterialFlow.h"
#include "client/widgets/Background.h"
#include "client/widgets/ClickLabel.h"
#include "client/widgets/DataList.h"
#include "client/widgets/Paging.h"
#include "platform/base/JetDate.h"
#include "platform/win/Application.h"
#include "tests/support/CalendarPick.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/TempProgramDir.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace shell_testing;

namespace {

// Every fixture row belongs to this user except the single row of 'other', which no count may
// include.
const QString kUser = QStringLiteral("student1");
// The fake clock runs at this instant, so the today preset means this date and the yesterday and
// week presets count back from it.
const QDateTime kNow(QDate(2026, 3, 11), QTime(10, 0)); // a Wednesday

// Rows dated today, yesterday and 8 days ago for every column and subject, a row of another
// student, and one title full of characters that mean something to SQL.
class MaterialListTest : public ::testing::Test {
protected:
    // Globals are reset first so nothing carries over from an earlier test. The database is filled
    // before any form is made, and the opener hook goes in last.
    void SetUp() override
    {
        win::resetTerminateRequest();
        resetGlobals();
        linkPictures(dir.path());
        initDataInterface();
        dm = std::make_unique<TfrmDM>();
        g_CurUserId.set(kUser);
        g_MainHandle = mainWindow.handle();
        ASSERT_TRUE(openProgramDatabase(conn));
        fill();
        // The hook records every request and returns paperWindow or null according to
        // openerGivesWindow, so a test can play a paper window that did or did not open.
        paperOpener() = [this](const PaperOpenRequest &r) -> QWidget * {
            opened.append(r);
            return openerGivesWindow ? &paperWindow : nullptr;
        };
    }
    void TearDown() override
    {
        // The form is destroyed first, before the opener hook is cleared and the data module and
        // data interface are torn down.
        form.reset();
        paperOpener() = nullptr;
        dm.reset();
        finalizeDataInterface();
        resetGlobals();
    }

    // A negative result from execute fails the test and shows the connection's last error; as a
    // fatal gtest assertion inside a helper, it ends only this helper.
    void exec(const QString &sql, const db::Params &p = {})
    {
        ASSERT_GE(conn.execute(sql, p), 0) << conn.lastError().toStdString();
    }

    // Works in one transaction, for days 0, -1 and -8 at 09:00. Each day gets eight courseware
    // rows whose subject equals the column, three papers and three homework items. n numbers
    // courseware across days (day 0 is 1..8, day -1 is 9..16, day -8 is 17..24) and gives FileId
    // F<n> and package k<n>.
    void fill()
    {
        ASSERT_TRUE(conn.beginTransaction());
        const int dayOffsets[] = {0, -1, -8};
        int n = 0;
        for (int d : dayOffsets) {
            const QDateTime at(kNow.date().addDays(d), QTime(9, 0));
            for (int column = 1; column <= 8; ++column) {
                ++n;
                // Column 4 gets a .mer package and every other column .csw, so n=4 (day 0, column
                // 4) is the .mer row the opening test expects.
                const QString local = QStringLiteral("csw\\%1\\k%2.%3")
                                          .arg(kUser)
                                          .arg(n)
                                          .arg(column == 4 ? QStringLiteral("mer") : QStringLiteral("csw"));
                exec(QStringLiteral(
                         "insert into CswFiles (UserId, FileId, Subject, ColumnType, Version, Grade, Title, FileName, "
                         "LocalFileName, FTPDownDate, CStatus) values (:u, :id, :s, :c, 1, 4, :t, :fn, :l, :d, 0)"),
                    {{":u", kUser}, {":id", QStringLiteral("F%1").arg(n)}, {":s", column}, {":c", column},
                        {":t", QStringLiteral("课件%1日%2栏").arg(d).arg(column)},
                        {":fn", QStringLiteral("pk\\k%1").arg(n)}, {":l", local}, {":d", at}});
                // The file holds only a short text: enough for the hook, which only records the
                // name, but not a package the program's own opener accepts.
                dir.writeFile(local, QByteArray("package ") + QByteArray::number(n));
            }
            // Every paper is column 2 with exam time 2700 and points at the same k1.csw; titles
            // carry day and subject, e.g. 试卷-8日2科.
            for (int subject = 1; subject <= 3; ++subject)
                exec(QStringLiteral(
                         "insert into Papers (UserId, FileID, Subject, Grade, ColumnType, EP_Title, LocalFileName, "
                         "EP_ExamTime, FtpDownDate, CStatus) values (:u, :id, :s, 4, 2, :t, :l, 2700, :d, 0)"),
                    {{":u", kUser}, {":id", QStringLiteral("P%1%2").arg(d).arg(subject)}, {":s", subject},
                        {":t", QStringLiteral("试卷%1日%2科").arg(d).arg(subject)},
                        {":l", QStringLiteral("csw\\%1\\k1.csw").arg(kUser)}, {":d", at}});
            // An exercise, a notice and a remedy item (column 7, never listed).
            const struct {
                const char *fileName;
                int column;
            } homework[] = {{"pk@k2", 1}, {"", -1}, {"pk@k3", 7}};
            for (const auto &h : homework)
                exec(QStringLiteral("insert into Homework (UserId, PKID, Subject, Title, Content, FtpDownDate, "
                                    "FileName, ColumnType, CStatus) "
                                    "values (:u, 1, 2, :t, :content, :d, :fn, :c, 0)"),
                    {{":u", kUser}, {":t", QStringLiteral("作业%1日%2").arg(d).arg(h.column)},
                        {":content", QStringLiteral("第一行\r\n第二行")}, {":d", at},
                        {":fn", QString::fromUtf8(h.fileName)}, {":c", h.column}});
        }
        // Another user's row dated now, which must never show in this user's counts.
        exec(QStringLiteral("insert into CswFiles (UserId, Subject, ColumnType, Title, FTPDownDate, CStatus) values "
                            "('other', 1, 1, 'x', :d, 0)"),
            {{":d", kNow}});
        // Subject 9 at 08:00 today, so it sorts after the 09:00 rows. Its title holds %, _ and a
        // quote, so keyword cases show whether those are taken literally.
        exec(QStringLiteral("insert into CswFiles (UserId, Subject, ColumnType, Title, FTPDownDate, CStatus) "
                            "values (:u, 9, 1, :t, :d, 0)"),
            {{":u", kUser}, {":t", QStringLiteral("满分100%_攻略's")}, {":d", QDateTime(kNow.date(), QTime(8, 0))}});
        ASSERT_TRUE(conn.commit());
    }

    // Showing the form and processing events lets it run its first query on the today preset; the
    // data frame must exist before any helper reads the grid.
    void open(TSynType kind)
    {
        form = std::make_unique<TfrmMyKejian>(kind);
        form->show();
        processPending();
        ASSERT_TRUE(form->FFraData);
    }
    TfraSearchCon &search() { return *form->FFraSearch; }
    // Counts the rows of the form's query as filtered, the figure the search and subject cases
    // compare with.
    int listed() { return form->qryData.recordCount(); }
    // A free range and the keyword, as the student types them.
    void searchRange(int fromDays, int toDays, const QString &keyword)
    {
        search().dtpBegin->setDate(kNow.date().addDays(fromDays));
        search().dtpEnd->setDate(kNow.date().addDays(toDays));
        search().edtSearchEnter();
        search().edtSearch->setText(keyword);
        search().imgSearchClick();
    }
    // Reads CStatus from the table rather than the grid, choosing Papers by EP_Title and Homework
    // by a title starting 作业; "none" means no row matched.
    QString statusOf(const QString &titleField, const QString &title)
    {
        db::Recordset rs;
        const QString table = titleField == QLatin1String("EP_Title") ? QStringLiteral("Papers")
            : title.startsWith(QStringLiteral("作业"))                ? QStringLiteral("Homework")
                                                                      : QStringLiteral("CswFiles");
        rs.open(conn, QStringLiteral("select CStatus from %1 where %2='%3'").arg(table, titleField, title));
        return rs.isEmpty() ? QStringLiteral("none") : rs.field(0).asString();
    }
    // The shown text of a field in the page row with that title.
    QString cellOf(const QString &titleField, const QString &title, const QString &field)
    {
        for (int r = 0; r < form->FFraData->cds->rowCount(); ++r)
            if (form->FFraData->cellText(r, titleField) == title)
                return form->FFraData->cellText(r, field);
        return QStringLiteral("no such row");
    }
    // Makes the list's current row the one with that title.
    void select(const QString &titleField, const QString &title)
    {
        for (int r = 0; r < form->qryData.recordCount(); ++r) {
            form->qryData.moveTo(r);
            if (form->qryData.field(titleField).asString() == title)
                return;
        }
        FAIL() << "no row " << title.toStdString();
    }

    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    testing_support::FakeClock clock {kNow};
    // Receives messages posted to g_MainHandle; tests read them after processPending.
    MessageRecorder mainWindow;
    std::unique_ptr<TfrmDM> dm;
    db::Connection conn;
    std::unique_ptr<TfrmMyKejian> form;
    // Every request given to the opener hook, in order.
    QList<PaperOpenRequest> opened;
    QWidget paperWindow;
    // When false the hook returns null, as if no window opened.
    bool openerGivesWindow = true;
};

TEST_F(MaterialListTest, FilterTableOfKindsDatesAndKeywords)
{
    // Counts follow fill. Courseware today is columns 1, 4, 6, 8 plus the subject-9 row, so 5;
    // yesterday 4; the week 5+4 = 9, since day -8 falls outside it; -8..0 gives 4×3+1 = 13. '%',
    // '_' and "'s" each find only the special title, so they match literally; '\' finds nothing; '
    // -1日  ' is trimmed and finds yesterday's 4. Homework counts the exercise and the notice per
    // day, and '日-1' finds the three notices.
    struct Case {
        TSynType kind;
        const char *how; // "today", "yesterday", "week" or "range"
        int from, to; // days from today, for "range"
        QString keyword;
        int rows;
    };
    // Courseware: columns 1, 4, 6 and 8 of each day, plus the special title today.
    // Papers: three a day. Homework: the exercise and the notice of each day.
    const Case cases[] = {
        {STKejian, "today", 0, 0, {}, 5},
        {STKejian, "yesterday", 0, 0, {}, 4},
        {STKejian, "week", 0, 0, {}, 9},
        {STKejian, "range", -8, -8, {}, 4},
        {STKejian, "range", -8, 0, {}, 13},
        {STKejian, "range", -8, 0, QStringLiteral("4栏"), 3},
        {STKejian, "range", -8, 0, QStringLiteral("%"), 1},
        {STKejian, "range", -8, 0, QStringLiteral("_"), 1},
        {STKejian, "range", -8, 0, QStringLiteral("'s"), 1},
        {STKejian, "range", -8, 0, QStringLiteral("100%_"), 1},
        {STKejian, "range", -8, 0, QStringLiteral("\\"), 0},
        {STKejian, "range", -8, 0, QStringLiteral("  -1日  "), 4},
        {STPaper, "today", 0, 0, {}, 3},
        {STPaper, "yesterday", 0, 0, {}, 3},
        {STPaper, "week", 0, 0, {}, 6},
        {STPaper, "range", -9, -7, QStringLiteral("2科"), 1},
        {STPaper, "range", -8, 0, QStringLiteral("%"), 0},
        {STHomework, "today", 0, 0, {}, 2},
        {STHomework, "week", 0, 0, {}, 4},
        {STHomework, "range", -8, 0, {}, 6},
        {STHomework, "range", -8, 0, QStringLiteral("日-1"), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3..%4 [%5]")
                         .arg(int(c.kind))
                         .arg(QLatin1String(c.how))
                         .arg(c.from)
                         .arg(c.to)
                         .arg(c.keyword)
                         .toStdString());
        // Each case opens a fresh form in place of the last one, starting with no recorded boxes.
        boxes.clear();
        open(c.kind);
        const QString how = QLatin1String(c.how);
        // "today" needs no click because a fresh form opens on that preset.
        if (how == QLatin1String("yesterday"))
            search().btnYesterdayClick();
        else if (how == QLatin1String("week"))
            search().btnOneweekClick();
        else if (how == QLatin1String("range"))
            searchRange(c.from, c.to, c.keyword);
        EXPECT_EQ(listed(), c.rows);
        // Index 0 of the subject counts is the whole list, so it equals the rows listed; its label
        // stays hidden while no subject is chosen.
        EXPECT_EQ(form->FFraSub->sc()[0], c.rows);
        EXPECT_EQ(form->FFraSub->countLabel(0)->isVisible(), false);
        // No case may raise a message box, such as a date refusal.
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(' ').toStdString();
    }
}

TEST_F(MaterialListTest, OpensOnTodayNewestFirstWithCountsAndTexts)
{
    open(STKejian);
    // Today's preset: the bar shows the date and weekday.
    EXPECT_EQ(search().lblDate->text(), QStringLiteral("2026年3月11日"));
    EXPECT_EQ(search().lblWeek->text(), QStringLiteral("星期三"));
    EXPECT_EQ(search().SC().sdt, sdtToday);
    // Five rows fit on one page, as the pager text shows.
    ASSERT_EQ(listed(), 5);
    EXPECT_EQ(form->FFraData->FFraPage->labelText(), QStringLiteral("第 1 页/共 1 页，第 1 条/共 5 条"));
    // Newest download first: 09:00 before the special row of 08:00.
    EXPECT_EQ(form->FFraData->cellText(0, QStringLiteral("FtpDownDate")), QStringLiteral("2026-03-11 09:00:00"));
    // The last row is the 08:00 special row, because the list sorts newest download first.
    EXPECT_EQ(form->FFraData->cellText(4, QStringLiteral("Title")), QStringLiteral("满分100%_攻略's"));
    // Codes are shown as names: Version 1 reads 人教版 and CStatus 0 reads 未学习.
    EXPECT_EQ(form->FFraData->cellText(0, QStringLiteral("Subject")), QStringLiteral("英语"));
    EXPECT_EQ(form->FFraData->cellText(0, QStringLiteral("ColumnType")), QStringLiteral("同步课件"));
    EXPECT_EQ(form->FFraData->cellText(0, QStringLiteral("Version")), QStringLiteral("人教版"));
    EXPECT_EQ(form->FFraData->cellText(0, QStringLiteral("CStatus")), QStringLiteral("未学习"));
    // Per-subject counts: subjects 1, 4, 6, 8 and 9 one each; the whole-list label is hidden.
    const TSubjectCount expected {5, 1, 0, 0, 1, 0, 1, 0, 1, 1, 0};
    EXPECT_EQ(form->FFraSub->sc(), expected);
    EXPECT_EQ(form->FFraSub->countLabel(4)->text(), QStringLiteral("1"));
    EXPECT_TRUE(form->FFraSub->countLabel(4)->isVisible());
    EXPECT_FALSE(form->FFraSub->countLabel(0)->isVisible());
}

TEST_F(MaterialListTest, SubjectFilterAndKindSwitchKeepTheSearch)
{
    open(STKejian);
    searchRange(-8, 0, {});
    ASSERT_EQ(listed(), 13);
    // The argument is a subject number; 4 keeps the three column-4 rows of -8..0.
    form->FFraSub->imgEnglishClick(4); // 历史
    EXPECT_EQ(listed(), 3);
    // With a subject chosen, that subject's label hides and label 0 shows the unfiltered total 13.
    EXPECT_FALSE(form->FFraSub->countLabel(4)->isVisible());
    EXPECT_TRUE(form->FFraSub->countLabel(0)->isVisible());
    EXPECT_EQ(form->FFraSub->countLabel(0)->text(), QStringLiteral("13"));
    // Clicking the chosen subject again keeps it and filters again.
    form->FFraSub->imgEnglishClick(4);
    EXPECT_EQ(listed(), 3);
    EXPECT_EQ(form->FFraSub->CurSubject(), 4);

    // Switching the kind keeps range and keyword, and the subject column goes back to all.
    searchRange(-8, 0, QStringLiteral("1科"));
    form->DoMyPaper();
    EXPECT_EQ(form->FTaskType, STPaper);
    // A typed range counts as no preset (sdtNone), and the subject choice and the query's subject
    // filter are dropped.
    EXPECT_EQ(search().SC().sdt, sdtNone);
    EXPECT_EQ(search().SC().KeyStr, QStringLiteral("1科"));
    EXPECT_EQ(listed(), 3);
    EXPECT_EQ(form->FFraSub->CurSubject(), 0);
    EXPECT_FALSE(form->qryData.filtered());
    // The header hides the button of the kind on show and keeps the others.
    EXPECT_TRUE(form->FFraTop->imgMyKejian->isVisibleTo(form.get()));
    EXPECT_FALSE(form->FFraTop->imgMyPaper->isVisibleTo(form.get()));
    // The exam time 2700 is shown as 2700 / 60 = 45 minutes.
    EXPECT_EQ(form->FFraData->cellText(0, QStringLiteral("EP_ExamTime")), QStringLiteral("45分钟"));

    // A preset drops the keyword; a keyword equal to the hint is no keyword.
    search().btnYesterdayClick();
    EXPECT_TRUE(search().SC().KeyStr.isEmpty());
    EXPECT_EQ(search().edtSearch->text(), TfraSearchCon::keyHint());
    search().imgSearchClick();
    EXPECT_TRUE(search().SC().KeyStr.isEmpty());
    // Yesterday runs from its midnight to today's midnight; the end is the start of the following
    // day.
    EXPECT_EQ(search().SC().BeginDate, QDateTime(kNow.date().addDays(-1), QTime(0, 0)));
    EXPECT_EQ(search().SC().EndDate, QDateTime(kNow.date(), QTime(0, 0)));
}

TEST_F(MaterialListTest, ABeginAfterTheEndIsRefused)
{
    open(STKejian);
    search().dtpBegin->setDate(kNow.date().addDays(-5));
    search().dtpEnd->setDate(kNow.date().addDays(-3));
    EXPECT_TRUE(boxes.texts().isEmpty());
    // Begin at day -1 passes the end at day -3, so the refusal shows and begin is set to the end
    // date, not back to its old -5.
    search().dtpBegin->setDate(kNow.date().addDays(-1));
    EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("【起始日期】要小于【终止日期】")});
    EXPECT_EQ(search().dtpBegin->date(), kNow.date().addDays(-3));
}

// A range picked in a calendar with the begin after the end is refused once, when the
// calendar closes, and the begin moves to the end; nothing is searched until the search
// button, which then searches that range without a word more.
TEST_F(MaterialListTest, ARangePickedTheWrongWayRoundIsRefusedOnceAndTheSearchButtonSearches)
{
    // FOnSearch is wrapped so each search the bar starts is counted while the form's own search
    // still runs.
    open(STKejian);
    int searches = 0;
    const std::function<void()> search0 = search().FOnSearch;
    search().FOnSearch = [&] {
        ++searches;
        search0();
    };
    const QString refusal = QStringLiteral("【起始日期】要小于【终止日期】");
    struct Case {
        bool pickBegin;
        QDate begin, end;
        int day; // picked on the March sheet
        bool refused;
        QDate beginAfter, endAfter;
    };
    // Case 1 picks day 15 as begin against an end of 8: refused, both become 8. Case 2 picks day
    // 15 as end against a begin of 18: refused, and begin moves to the new end 15. Case 3 picks
    // end 15 after begin 1: accepted.
    const Case cases[] = {
        {true, QDate(2026, 3, 6), QDate(2026, 3, 8), 15, true, QDate(2026, 3, 8), QDate(2026, 3, 8)},
        {false, QDate(2026, 3, 18), QDate(2026, 3, 20), 15, true, QDate(2026, 3, 15), QDate(2026, 3, 15)},
        {false, QDate(2026, 3, 1), QDate(2026, 3, 3), 15, false, QDate(2026, 3, 1), QDate(2026, 3, 15)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.begin.toString(Qt::ISODate).toStdString());
        boxes.clear();
        searches = 0;
        // Begin goes back first so that setting the end can never put it before the old begin and
        // raise a refusal of its own; the assert below checks that.
        search().dtpBegin->setDate(QDate(2026, 1, 1));
        search().dtpEnd->setDate(c.end);
        search().dtpBegin->setDate(c.begin);
        ASSERT_TRUE(boxes.texts().isEmpty());
        QDateEdit *picker = c.pickBegin ? search().dtpBegin : search().dtpEnd;
        calendar_pick::pickDay(picker, c.day);
        processPending();
        // The calendar has closed, and the refusal, if any, came once.
        EXPECT_FALSE(picker->calendarWidget()->isVisible());
        EXPECT_EQ(boxes.texts(), c.refused ? QStringList {refusal} : QStringList {});
        EXPECT_EQ(search().dtpBegin->date(), c.beginAfter);
        EXPECT_EQ(search().dtpEnd->date(), c.endAfter);
        // Picking dates alone never searches.
        EXPECT_EQ(searches, 0);

        // Clicking the search button adds no second refusal.
        QTest::mouseClick(search().SpeedButton1, Qt::LeftButton);
        processPending();
        EXPECT_EQ(searches, 1);
        EXPECT_EQ(boxes.texts().size(), c.refused ? 1 : 0);
        EXPECT_EQ(search().SC().BeginDate, QDateTime(c.beginAfter, QTime(0, 0)));
        // The end day is included: EndDate is the midnight after it, e.g. an end on day 15 gives
        // midnight at the start of day 16.
        EXPECT_EQ(search().SC().EndDate, QDateTime(c.endAfter.addDays(1), QTime(0, 0)));
    }
}

TEST_F(MaterialListTest, OpeningCoursewareHandsThePackageOverAndMarksIt)
{
    open(STKejian);
    select(QStringLiteral("Title"), QStringLiteral("课件0日4栏"));
    // The handler acts on the query's current row, set by select.
    form->OnDblClickKejianData(form->FFraData->DBGrid1);
    ASSERT_EQ(opened.size(), 1);
    const PaperOpenRequest &r = opened.first();
    // 课件0日4栏 is n=4, the one .mer package, with FileId F4.
    EXPECT_EQ(r.fileName, QStringLiteral("csw\\student1\\k4.mer"));
    EXPECT_EQ(r.columnType, 4);
    // Column 4 courseware opens with ctSecond, whereas a column-2 paper gets ctFirst in the papers
    // test.
    EXPECT_EQ(r.ct, ctSecond);
    EXPECT_EQ(r.publishDate, QStringLiteral("2026-03-11 09:00:00"));
    EXPECT_EQ(r.fileId, QStringLiteral("F4"));
    EXPECT_EQ(r.parent, form.get());
    EXPECT_EQ(r.callFormHandle, form->handle());
    EXPECT_EQ(int(g_CurColumn.load()), 4);
    // The row is marked in the database at once, but the refresh message reaches the main window
    // only once pending events are processed.
    EXPECT_EQ(statusOf(QStringLiteral("Title"), QStringLiteral("课件0日4栏")), QStringLiteral("1"));
    processPending();
    ASSERT_EQ(mainWindow.messages.size(), 1);
    EXPECT_EQ(mainWindow.messages[0].msg, WM_REFRESHUNCOMPLETE);
    EXPECT_EQ(mainWindow.messages[0].wParam, quintptr(STKejian));
    // The list reread the row, and status 1 now shows as 已学习.
    EXPECT_EQ(cellOf(QStringLiteral("Title"), QStringLiteral("课件0日4栏"), QStringLiteral("CStatus")),
        QStringLiteral("已学习"));
}

TEST_F(MaterialListTest, CoursewareIsMarkedOnlyWhenItsWindowOpened)
{
    open(STKejian);
    // The package file is gone: the student is told and the row stays unlearned.
    QFile::remove(dir.file(QStringLiteral("csw\\student1\\k1.csw")));
    select(QStringLiteral("Title"), QStringLiteral("课件0日1栏"));
    form->OnDblClickKejianData(form->FFraData->DBGrid1);
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown()[0].text, QStringLiteral("没有找到对应课件"));
    EXPECT_EQ(boxes.shown()[0].caption, QStringLiteral("提示"));
    // A missing package stops before the opener is asked.
    EXPECT_TRUE(opened.isEmpty());
    // A column the paper window has no kind for: nothing opens, nothing is marked.
    openerGivesWindow = false;
    select(QStringLiteral("Title"), QStringLiteral("课件0日6栏"));
    form->OnDblClickKejianData(form->FFraData->DBGrid1);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(statusOf(QStringLiteral("Title"), QStringLiteral("课件0日1栏")), QStringLiteral("0"));
    EXPECT_EQ(statusOf(QStringLiteral("Title"), QStringLiteral("课件0日6栏")), QStringLiteral("0"));
    processPending();
    // Neither failure posts a refresh.
    EXPECT_TRUE(mainWindow.messages.isEmpty());
}

TEST_F(MaterialListTest, DamagedPackageInThePaperWindowsOpenerMarksNothing)
{
    // The program's own opener: the fixture's files are no packages, so no window opens.
    installMaterialFlow();
    open(STKejian);
    select(QStringLiteral("Title"), QStringLiteral("课件0日1栏"));
    form->OnDblClickKejianData(form->FFraData->DBGrid1);
    EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("没有找到对应课件")});
    // The form keeps no test window.
    EXPECT_TRUE(form->curTestForm.isNull());
    EXPECT_EQ(statusOf(QStringLiteral("Title"), QStringLiteral("课件0日1栏")), QStringLiteral("0"));
    processPending();
    EXPECT_TRUE(mainWindow.messages.isEmpty());
    resetMainFormSeams();
}

TEST_F(MaterialListTest, PapersOpenUnmarkedAndRefreshOnSavedAttempt)
{
    open(STPaper);
    select(QStringLiteral("EP_Title"), QStringLiteral("试卷0日2科"));
    form->OnDblClickPaperData(form->FFraData->DBGrid1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].columnType, 2);
    EXPECT_EQ(opened[0].ct, ctFirst);
    // Opening a paper leaves it unmarked; the mark comes from a result the paper window saves.
    EXPECT_EQ(statusOf(QStringLiteral("EP_Title"), QStringLiteral("试卷0日2科")), QStringLiteral("0"));
    processPending();
    EXPECT_TRUE(mainWindow.messages.isEmpty());

    // The paper window saved a result and tells the list.
    exec(QStringLiteral("update Papers set CStatus=1 where EP_Title='试卷0日2科'"));
    win::postMessage(form->handle(), WM_REFRESHSHOW, 0);
    processPending();
    EXPECT_EQ(cellOf(QStringLiteral("EP_Title"), QStringLiteral("试卷0日2科"), QStringLiteral("CStatus")),
        QStringLiteral("已学习"));
}

TEST_F(MaterialListTest, HomeworkExerciseOpensItsCoursewareByStoredName)
{
    open(STHomework);
    select(QStringLiteral("Title"), QStringLiteral("作业0日1"));
    // The grid row is taken as recNo modulo 10. A homework row with a file name shows 练习 there
    // instead of the name.
    EXPECT_EQ(form->FFraData->cellText(form->qryData.recNo() % 10, QStringLiteral("FileName")), QStringLiteral("练习"));
    form->OnDblHomeworkClick(form->FFraData->DBGrid1);
    ASSERT_EQ(opened.size(), 1);
    // "pk@k2" is the courseware row stored as "pk\k2".
    EXPECT_EQ(opened[0].fileName, QStringLiteral("csw\\student1\\k2.csw"));
    EXPECT_EQ(opened[0].fileId, QStringLiteral("F2"));
    EXPECT_EQ(opened[0].columnType, 2);
    // Opening the exercise leaves the homework row unmarked.
    EXPECT_EQ(statusOf(QStringLiteral("Title"), QStringLiteral("作业0日1")), QStringLiteral("0"));
}

TEST_F(MaterialListTest, HomeworkNoticeShowsInTheViewerAndIsMarked)
{
    open(STHomework);
    select(QStringLiteral("Title"), QStringLiteral("作业0日-1"));
    QString band, first, title;
    QStringList lines;
    bool attachmentShown = true, backgroundShown = false;
    // The viewer is modal, so its widgets are read in a zero-time timer that runs inside its event
    // loop and then closes it; the double-click handler returns only after that.
    QTimer::singleShot(0, [&] {
        auto *viewer = qobject_cast<TfrmShowContent *>(QApplication::activeModalWidget());
        ASSERT_TRUE(viewer);
        band = viewer->Label3->text();
        first = viewer->lblTeacher->text();
        title = viewer->lblTitle->text();
        lines = viewer->memContent->toPlainText().split('\n');
        attachmentShown = viewer->lblAttach->isVisible();
        backgroundShown = form->frmBackground && form->frmBackground->isVisible();
        viewer->imgCloseClick();
    });
    form->OnDblHomeworkClick(form->FFraData->DBGrid1);
    EXPECT_EQ(band, QStringLiteral("        我的作业"));
    // Subject 2 of the notice shows as 语文 after the subject caption.
    EXPECT_EQ(first, QStringLiteral("科目：语文"));
    EXPECT_EQ(title, QStringLiteral("作业0日-1"));
    // The CRLF in Content splits into two lines.
    EXPECT_EQ(lines, (QStringList {QStringLiteral("第一行"), QStringLiteral("第二行")}));
    // The notice's FileName is empty, so no attachment line shows.
    EXPECT_FALSE(attachmentShown);
    // A background covers the list while the viewer is up and is hidden again once it closes.
    EXPECT_TRUE(backgroundShown);
    EXPECT_FALSE(form->frmBackground->isVisible());
    // A notice never goes through the opener, yet it is marked and a refresh is posted with wParam
    // STHomework.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(statusOf(QStringLiteral("Title"), QStringLiteral("作业0日-1")), QStringLiteral("1"));
    processPending();
    ASSERT_EQ(mainWindow.messages.size(), 1);
    EXPECT_EQ(mainWindow.messages[0].wParam, quintptr(STHomework));
}

TEST_F(MaterialListTest, HeaderNamesTheKindAndReturnCloses)
{
    open(STHomework);
    // The kind on show has its header button hidden.
    EXPECT_FALSE(form->FFraTop->imgMyHomework->isVisibleTo(form.get()));
    EXPECT_TRUE(form->FFraTop->imgMyKejian->isVisibleTo(form.get()));
    EXPECT_TRUE(form->FFraTop->imgMyPaper->isVisibleTo(form.get()));
    // Placed from the return button leftwards, 5 px apart.
    EXPECT_EQ(form->FFraTop->imgMyKejian->geometry().right() + 1 + 5, form->FFraTop->imgReturn->x());
    EXPECT_EQ(form->FFraTop->imgMyPaper->geometry().right() + 1 + 5, form->FFraTop->imgMyKejian->x());
    form->FFraTop->imgMyKejianClick();
    EXPECT_EQ(form->FTaskType, STKejian);
    // Return hides the form.
    form->FFraTop->imgReturnClick();
    EXPECT_FALSE(form->isVisible());
}

} // namespace
