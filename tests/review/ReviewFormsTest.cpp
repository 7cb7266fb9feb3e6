/*
 * Exercises the review forms through a shared fixture. The fixture opens the program database,
 * sets the current student and user info, and swaps the global review opener for a recorder, so
 * every window a form would open becomes an Opened entry. Each test inserts TestResult,
 * TestDetail, package and question rows through small helpers, then drives a form and checks its
 * datasets, grid cells, message boxes, opened requests or main-window messages. The chart tests
 * call the drawing functions directly and check the returned draw steps and background pixels.
 * TearDown puts the real opener back, so later tests and the opener test still reach it.
 */
#include "client/data/Common.h"
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "client/data/Global.h"
#include "client/data/WindowMessages.h"
#include "client/papers/PreviewErrorTestFrm.h"
#include "client/papers/PreviewHistoryRecordFrm.h"
#include "client/review/Ability.h"
#include "client/review/CustomDrawPic.h"
#include "client/review/ErrorRecord.h"
#include "client/review/Question.h"
#include "client/review/QuestionContent.h"
#include "client/review/ReviewOpener.h"
#include "client/review/ShowPic.h"
#include "client/review/Subject.h"
#include "client/review/TestResult.h"
#include "client/review/UncompleteTask.h"
#include "client/shell/Entry.h"
#include "client/shell/MainFormSeams.h"
#include "client/shell/ReviewFlow.h"
#include "client/widgets/ClickLabel.h"
#include "platform/base/JetDate.h"
#include "platform/win/Application.h"
#include "platform/winui/Fonts.h"
#include "tests/support/CalendarPick.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/OnDisplay.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/TempProgramDir.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace shell_testing;

namespace {

// Owner of every row the package helper writes and the default owner in result; rows for "other"
// check that each list keeps to the current student.
const QString kUser = QStringLiteral("o'neil"); // a quote in the local id
// Fixed moment behind FakeClock; result and question rows are dated by counting days back from it,
// so "newest first" orders are set by each helper call's daysAgo.
const QDateTime kNow(QDate(2026, 3, 11), QTime(10, 0));

// One recorded ReviewOpenRequest, copied field by field in the order of the aggregate initialiser
// in SetUp, so new request fields must be added in both places.
struct Opened {
    TCswShowType kind;
    TCswShowType showType;
    QString path;
    int column;
    // Kept apart from answers so a request whose answer stream is present but empty can be told
    // from one that carries no stream at all.
    bool hasAnswers;
    QByteArray answers;
    double kg, zg;
    TCswType ct;
    QString testId;
    int errorQesNo;
    TIntSet children;
    std::optional<TDuiZhengXiaYao> dzxy;
};

// Closes the next modal window as soon as it shows.
void closeNextModal()
{
    // A zero-delay timer fires on the next event-loop pass, which runs inside the modal window's
    // own loop, so it must be armed before the call that shows the modal and blocks.
    QTimer::singleShot(0, [] {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
}

// SetUp runs in a fixed order: globals reset, data interface and data module created, then user
// and main handle set before the database opens. The real opener is saved before the recorder
// replaces it.
class ReviewFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::resetTerminateRequest();
        resetGlobals();
        initDataInterface();
        dm = std::make_unique<TfrmDM>();
        g_CurUserId.set(kUser);
        auto info = g_UserInfo.get();
        info.g_PreGrade = 3;
        info.g_UserId = QStringLiteral("yz_1001");
        g_UserInfo.set(info);
        g_MainHandle = mainWindow.handle();
        // A failed open stops the test here, before the opener is swapped, because gtest ends the
        // fixture's SetUp on a fatal assertion.
        ASSERT_TRUE(openProgramDatabase(conn));
        // Kept so TearDown can restore it and ProgramOpenerHandsTheAttemptToTheReviewWindow can
        // call the program's own opener.
        programOpener = reviewOpener();
        // Every open succeeds and returns the same placeholder widget, so a non-null result from a
        // form only says a request was made.
        reviewOpener() = [this](ReviewOpenRequest &&r, QWidget *) -> QWidget * {
            opened.append({r.kind, r.showType, r.path, r.column, bool(r.answers), r.answers.value_or(QByteArray()),
                r.kgScores, r.zgScores, r.ct, r.testId, r.errorQesNo, r.errorChildQesNo, r.dzxy});
            return &reviewWindow;
        };
    }
    // Undoes SetUp in reverse: the opener comes back first, and the data module is destroyed
    // before the data interface is finalised.
    void TearDown() override
    {
        reviewOpener() = programOpener;
        dm.reset();
        finalizeDataInterface();
        resetGlobals();
    }

    // Fails the current test with the driver's error and the statement text when execute returns a
    // negative count.
    void exec(const QString &sql, const db::Params &p = {})
    {
        ASSERT_GE(conn.execute(sql, p), 0) << conn.lastError().toStdString() << " " << sql.toStdString();
    }
    // Grade, version, cost time and both scores are fixed, so the 7.5 and 2.5 seen on opened
    // requests come from here; TestTime is kNow minus daysAgo.
    void result(const QString &pk, const QString &user, int subject, int column, const QString &fileId,
        const QString &title, int daysAgo, const QString &answerFile = {})
    {
        exec(QStringLiteral("insert into TestResult (PKID, UserId, FileId, Grade, Subject, Version, Title, ColumnType, "
                            "CostTime, KGScores, ZGScores, TestTime, AnswerFileName) values (:pk, :u, :f, 4, :s, 1, "
                            ":t, :c, 0.01, 7.5, 2.5, :d, :a)"),
            {{":pk", pk}, {":u", user}, {":f", fileId}, {":s", subject}, {":t", title}, {":c", column},
                {":d", kNow.addDays(-daysAgo)}, {":a", answerFile}});
    }
    // Zkg defaults to "1"; the wrong-question test passes "2" to mark a row that list must skip.
    void detail(const QString &test, int q, int parent, double score, double point, const QString &type,
        const QString &zkg = QStringLiteral("1"))
    {
        exec(QStringLiteral("insert into TestDetail (TestResultID, QestionID, ParentQestionID, Score, Point, "
                            "QestionType, Zkg) values (:t, :q, :p, :sc, :pt, :ty, :z)"),
            {{":t", test}, {":q", q}, {":p", parent}, {":sc", score}, {":pt", point}, {":ty", type}, {":z", zkg}});
    }
    // An id made only of digits goes to Papers, any other to CswFiles. onDisk false keeps the row
    // but writes no file, to check the missing-package paths.
    void package(const QString &fileId, const QString &local, bool onDisk = true)
    {
        const bool paper = IsAllDigits(fileId);
        exec(paper ? QStringLiteral(
                 "insert into Papers (UserId, FileID, LocalFileName, FtpDownDate) values (:u, :f, :l, :d)")
                   : QStringLiteral("insert into CswFiles (UserId, FileID, LocalFileName, Grade, Subject, Version, "
                                    "ColumnType, FTPDownDate) values (:u, :f, :l, 4, 1, 1, 2, :d)"),
            {{":u", kUser}, {":f", fileId}, {":l", local}, {":d", kNow}});
        if (onDisk)
            dir.writeFile(local, "pkg " + fileId.toUtf8());
    }
    // Reads one field across every record, as strings, without moving the dataset cursor.
    QStringList column(ListDataSet &q, const QString &field)
    {
        QStringList out;
        for (int r = 0; r < q.recordCount(); ++r)
            out << q.value(r, q.fieldIndex(field)).toString();
        return out;
    }
    // Leaves the cursor on the first matching record and returns true. With no match it returns
    // false, and the cursor stays wherever the last moveTo left it.
    bool selectRow(ListDataSet &q, const QString &field, const QString &value)
    {
        for (int r = 0; r < q.recordCount(); ++r)
            if (q.moveTo(r) && q.field(field).asString() == value)
                return true;
        return false;
    }

    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    // Forms reading the time see kNow, so stamps built from the clock match the expected text
    // exactly.
    testing_support::FakeClock clock {kNow};
    MessageRecorder mainWindow;
    std::unique_ptr<TfrmDM> dm;
    db::Connection conn;
    // Filled by the recorder opener; tests clear it before each open to count only that call's
    // requests.
    QList<Opened> opened;
    // Returned by the recorder so forms that check for a window see success.
    QWidget reviewWindow;
    ReviewOpener programOpener;
};

// --- subject frame ---------------------------------------------------------------------------

TEST_F(ReviewFormsTest, SubjectFrameShowsTheStagesButtonsAndIgnoresUnknownSubjects)
{
    // Counts how many of buttons 0 to 9 each stage shows: stage 2 shows four, stage 3 all ten,
    // stage 5 none.
    for (const auto &[stage, visible] : {std::pair {2, 4}, std::pair {3, 10}, std::pair {5, 0}}) {
        TfraSubject frame(nullptr, stage);
        int shown = 0;
        for (int s = 0; s <= 9; ++s)
            shown += frame.button(s)->isVisibleTo(&frame) ? 1 : 0;
        EXPECT_EQ(shown, visible) << stage;
    }
    TfraSubject frame(nullptr, 3);
    QList<int> events;
    frame.FOnSelectSubject = [&](QObject *) { events << frame.CurSubject(); };
    frame.SetCurSubject(4);
    // Only the first SetCurSubject(4) changes the checked button and fires; repeating it, 12 (no
    // such button) and -1 all leave the events list at one entry.
    frame.SetCurSubject(4); // already checked: no event
    frame.SetCurSubject(12); // no such button: nothing at all
    frame.SetCurSubject(-1);
    EXPECT_EQ(events, QList<int>({4}));
    EXPECT_EQ(frame.CurSubject(), 4);
    frame.button(2)->click();
    EXPECT_EQ(events, QList<int>({4, 2}));
    EXPECT_EQ(frame.FOldCurSubject, 4);
}

// --- test records ----------------------------------------------------------------------------

TEST_F(ReviewFormsTest, TestRecordsNewestFirstPerSubjectForTheStudentOnly)
{
    // Two English results three days apart, a Chinese result in between, and another user's result
    // on the same file; the list must read newest first and drop the other user.
    result("T1", kUser, 1, 2, "F1", "英语旧", 3);
    result("T2", kUser, 2, 3, "F2", "语文", 1);
    result("T3", kUser, 1, 5, "F3", "英语新", 0);
    result("X1", "other", 1, 2, "F1", "别人", 0);
    package("F1", "csw\\a\\f1.csw");
    TfrmTestResult form;
    form.show();
    processPending();
    // Expected order follows daysAgo 0, 1 and 3.
    EXPECT_EQ(column(form.adoTestResult, "Title"), QStringList({"英语新", "语文", "英语旧"}));
    // The publish date comes from the student's courseware row of the same file.
    EXPECT_FALSE(form.adoTestResult.value(2, form.adoTestResult.fieldIndex("FTPDownDate")).isNull());
    EXPECT_EQ(form.FFraData->cellText(0, "Title"), QStringLiteral("英语新"));
    // Button 1 filters to subject 1, leaving the two English results.
    form.FFraSub->button(1)->click();
    EXPECT_EQ(column(form.adoTestResult, "Title"), QStringList({"英语新", "英语旧"}));
    // Button 0 brings back all three of the student's results.
    form.FFraSub->button(0)->click();
    EXPECT_EQ(form.adoTestResult.recordCount(), 3);
}

TEST_F(ReviewFormsTest, TestRecordsFindEachResultsCoursewareRowByItsKey)
{
    // Reading through the student's courseware for every result would make the list's cost
    // grow with the product of the two.
    db::Recordset plan;
    // Asks SQLite how it would run the list's statement for subject 0. The plan's detail column
    // must show CswFiles looked up through an index, and no step may scan a table.
    ASSERT_TRUE(plan.open(conn, QStringLiteral("EXPLAIN QUERY PLAN ") + TfrmTestResult::statement(kUser, 0)))
        << plan.lastError().toStdString();
    QStringList steps;
    for (plan.first(); !plan.eof(); plan.next())
        steps << plan.field(QStringLiteral("detail")).asString();
    const QString all = steps.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("SEARCH TABLE CswFiles AS n USING INDEX"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("SCAN"))) << all.toStdString();
}

TEST_F(ReviewFormsTest, TestRecordRoutingByExtensionAnswerFileAndRemedy)
{
    package("20001", "csw\\a\\p.mer");
    package("C1", "csw\\a\\c1.csw");
    package("C2", "csw\\a\\c2.csw");
    package("C3", "csw\\a\\gone.csw", false);
    package("C4", "csw\\a\\c4.zip");
    package("C5", "csw\\a\\c5.csw");
    // Answer files live beside the packages; R3 names a file never written, so its answers cannot
    // be read.
    dir.writeFile("csw\\a\\1\\answers\\c1.ans", "answers-1");
    dir.writeFile("csw\\a\\1\\answers\\c5.ans", "answers-5");
    result("R1", kUser, 1, 2, "20001", "mer", 1);
    result("R2", kUser, 1, 2, "C1", "csw", 2, "csw\\a\\1\\answers\\c1.ans");
    result("R3", kUser, 1, 2, "C2", "csw without answers", 3, "csw\\a\\1\\answers\\none.ans");
    result("R4", kUser, 1, 2, "C3", "package gone", 4);
    result("R5", kUser, 1, 2, "C4", "other extension", 5);
    result("R6", kUser, 1, 2, "NOPE", "no file row", 6);
    result("R7", kUser, 1, 7, "C5", "remedy", 7, "csw\\a\\1\\answers\\c5.ans");
    result("R8", kUser, 1, 7, "20001", "remedy without base", 8);
    // Two track rows point at R7; the test expects the base from the row inserted later.
    exec("insert into TestTrack (TestID, TestID2) values ('OLD', 'R7')");
    exec("insert into TestTrack (TestID, TestID2) values ('BASE', 'R7')");
    // Scores against points: question 3 has 0 of 2 and question 9 has 1 of 2, both below full;
    // question 4 scores 2 of 2. So the remedy expects {3, 9} as its wrong set.
    detail("BASE", 3, -1, 0, 2, "1");
    detail("BASE", 9, -1, 1, 2, "2");
    detail("BASE", 4, -1, 2, 2, "1");

    TfrmTestResult form;
    form.show();
    processPending();
    struct Case {
        const char *title;
        bool opens;
    };
    // A .mer paper opens, as does a .csw with a readable answer file. A .csw with an unreadable
    // answer file, a package missing from disk, a .zip and a result with no package row do not.
    // Both column-7 results open.
    for (const Case c : {Case {"mer", true}, {"csw", true}, {"csw without answers", false}, {"package gone", false},
             {"other extension", false}, {"no file row", false}, {"remedy", true}, {"remedy without base", true}}) {
        opened.clear();
        ASSERT_TRUE(selectRow(form.adoTestResult, "Title", c.title));
        EXPECT_EQ(form.DisplayCsw() != nullptr, c.opens) << c.title;
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.title;
    }
    EXPECT_TRUE(boxes.texts().isEmpty()); // nothing opened silently

    // opened.value(0) yields a default Opened when nothing was recorded, so a failed open shows up
    // as mismatched fields rather than a crash.
    auto openTitle = [&](const char *title) {
        opened.clear();
        selectRow(form.adoTestResult, "Title", title);
        form.DisplayCsw();
        return opened.value(0);
    };
    // The paper route sends the result id and no answer stream; the scores come straight from the
    // result row's 7.5 and 2.5.
    const Opened mer = openTitle("mer");
    EXPECT_EQ(mer.kind, cstTestRecord);
    EXPECT_EQ(mer.ct, ctSecond);
    EXPECT_EQ(mer.testId, QStringLiteral("R1"));
    EXPECT_FALSE(mer.hasAnswers);
    EXPECT_EQ(QFileInfo(mer.path).fileName(), QStringLiteral("p.mer"));
    EXPECT_DOUBLE_EQ(mer.kg, 7.5);
    EXPECT_DOUBLE_EQ(mer.zg, 2.5);

    // The courseware route carries the answer file's bytes and an empty test id, and sets
    // g_CurColumn from the result's column.
    const Opened csw = openTitle("csw");
    EXPECT_EQ(csw.ct, ctFirst);
    EXPECT_EQ(csw.answers, QByteArray("answers-1"));
    EXPECT_TRUE(csw.testId.isEmpty());
    EXPECT_EQ(int(g_CurColumn), 2);

    const Opened remedy = openTitle("remedy");
    EXPECT_EQ(remedy.kind, cstTestRecord);
    EXPECT_EQ(remedy.showType, cstDuiZheng);
    ASSERT_TRUE(remedy.dzxy);
    // Track rows OLD and BASE both name R7; BASE, inserted last, is the one expected.
    EXPECT_EQ(remedy.dzxy->BaseTestID, QStringLiteral("BASE")); // the newest track row
    EXPECT_EQ(remedy.dzxy->ErrorQesRec, TIntSet({3, 9}));
    EXPECT_EQ(int(g_CurColumn), 7);

    // Column 7 without any track row still opens, but as an ordinary test record with no remedy
    // data.
    const Opened plain = openTitle("remedy without base");
    EXPECT_EQ(plain.showType, cstTestRecord);
    EXPECT_FALSE(plain.dzxy);
}

// --- wrong-question book ---------------------------------------------------------------------

// Both record lists show every column in the middle of its cell but the title, which reads
// from the left, under a light green title row (not the other lists' light blue).
TEST_F(ReviewFormsTest, RecordListsCentreTheirShownColumnsButTheTitleUnderTheirTitleColour)
{
    // One result with one detail row gives each list exactly one row to read alignment from.
    result("A", kUser, 1, 2, "C1", "英语测试", 0);
    detail("A", 5, -1, 0, 2, "1");
    TfrmTestResult records;
    records.show();
    TfrmErrorRecord wrong;
    wrong.show();
    processPending();
    // Both lists are checked the same way: each visible column except the one captioned with the
    // title text is centred, and five columns are visible.
    for (const TfraDataList *list : {records.FFraData, wrong.FFraData}) {
        ASSERT_EQ(list->cds->rowCount(), 1);
        int shown = 0;
        for (int c = 0; c < list->cds->columnCount(); ++c) {
            if (list->DBGrid1->isColumnHidden(c))
                continue;
            ++shown;
            const QString caption = list->cds->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            const auto alignment = list->cds->index(0, c).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
            EXPECT_EQ(alignment & Qt::AlignHorizontal_Mask,
                caption == QStringLiteral("标题") ? Qt::AlignLeft : Qt::AlignHCenter)
                << caption.toStdString();
        }
        EXPECT_EQ(shown, 5);
        const QColor green(222, 255, 166);
        EXPECT_EQ(list->property("titleColour").value<QColor>(), green);
        QHeaderView *title = list->DBGrid1->horizontalHeader();
        // Samples a pixel 3 px inside the leftmost visible header section, so the painted title
        // row, not only the property, must carry the green.
        const int first = title->logicalIndexAt(0);
        const QImage row = title->grab().toImage();
        EXPECT_EQ(row.pixelColor(title->sectionViewportPosition(first) + 3, 3), green);
    }
}

TEST_F(ReviewFormsTest, WrongQuestionsOnePerQuestionCompositesOnceNewestFirst)
{
    result("A", kUser, 1, 2, "C1", "英语测试", 1);
    result("B", kUser, 3, 2, "C1", "数学测试", 0);
    result("X", "other", 1, 2, "C1", "别人", 0);
    // Score below point marks a question wrong; question 3 has full marks and is never listed.
    detail("A", 5, -1, 0, 2, "1"); // wrong
    detail("A", 2, -1, 1, 2, "2"); // wrong fill-in
    detail("A", 3, -1, 2, 2, "1"); // right
    // Zkg "2" marks a subjective question, excluded even though it scored 0.
    detail("A", 7, -1, 0, 5, "5", "2"); // wrong subjective: never listed
    // A composite is listed once by its own id; its children 81 and 82 never appear as rows of
    // their own.
    detail("A", 8, -1, 0, 6, "8"); // composite with two wrong parts
    detail("A", 81, 8, 0, 1, "1");
    detail("A", 82, 8, 0, 1, "2");
    detail("A", 83, 8, 1, 1, "1");
    // This composite scored 3 of 6, yet its only child is right, so the test expects it to be left
    // out.
    detail("A", 9, -1, 3, 6, "8"); // composite with only right parts
    detail("A", 91, 9, 1, 1, "1");
    detail("B", 4, -1, 0, 2, "3");
    detail("X", 1, -1, 0, 2, "1");

    TfrmErrorRecord form;
    form.show();
    processPending();
    // B is newest, then A's three listed questions; the other user's question 1 is absent.
    EXPECT_EQ(column(form.qryErrorRecord, "PKID"), QStringList({"B", "A", "A", "A"}));
    EXPECT_EQ(column(form.qryErrorRecord, "QestionID"), QStringList({"4", "2", "5", "8"}));
    EXPECT_EQ(form.FFraData->cellText(1, "QestionType"), QStringLiteral("填空题"));
    EXPECT_EQ(form.FFraData->cellText(0, "QestionType"), QStringLiteral("判断题"));
    // Button 3 keeps only subject 3, which holds B's question 4.
    form.FFraSub->button(3)->click();
    EXPECT_EQ(column(form.qryErrorRecord, "QestionID"), QStringList({"4"}));
}

TEST_F(ReviewFormsTest, WrongQuestionRoutingChildrenAnswersAndMissingPackage)
{
    package("20001", "csw\\a\\p.mer");
    package("C1", "csw\\a\\c1.csw");
    package("C2", "csw\\a\\gone.csw", false);
    result("M", kUser, 1, 7, "20001", "mer", 2);
    // The answer file named here is never written.
    result("C", kUser, 1, 2, "C1", "csw", 1, "csw\\a\\ans\\removed.ans");
    result("G", kUser, 1, 2, "C2", "gone", 0);
    detail("M", 8, -1, 0, 6, "8");
    detail("M", 81, 8, 0, 1, "1");
    // Children 81 and 83 scored 0 and 84 is right, so the request expects {81, 83} as the wrong
    // children of question 8.
    detail("M", 83, 8, 0, 1, "1");
    detail("M", 84, 8, 1, 1, "1");
    detail("C", 6, -1, 0, 1, "1");
    detail("G", 1, -1, 0, 1, "1");
    exec("insert into TestTrack (TestID, TestID2) values ('BASE', 'M')");
    detail("BASE", 12, -1, 0, 1, "1");

    TfrmErrorRecord form;
    form.show();
    processPending();

    ASSERT_TRUE(selectRow(form.qryErrorRecord, "PKID", "M"));
    // Column 7 with a track row: the request carries BASE's wrong question 12 in its remedy data.
    ASSERT_TRUE(form.DisplayErrorQes());
    const Opened m = opened.takeFirst();
    EXPECT_EQ(m.kind, cstErrRecord);
    EXPECT_EQ(m.showType, cstErrRecord);
    EXPECT_EQ(m.errorQesNo, 8);
    EXPECT_EQ(m.children, TIntSet({81, 83}));
    EXPECT_EQ(m.ct, ctSecond);
    EXPECT_EQ(m.testId, QStringLiteral("M"));
    ASSERT_TRUE(m.dzxy);
    EXPECT_EQ(m.dzxy->ErrorQesRec, TIntSet({12}));

    ASSERT_TRUE(selectRow(form.qryErrorRecord, "PKID", "C"));
    // Unlike the test-record list, a missing answer file here still opens, with hasAnswers true
    // and an empty stream.
    ASSERT_TRUE(form.DisplayErrorQes()); // opens with an empty answer stream
    const Opened c = opened.takeFirst();
    EXPECT_TRUE(c.hasAnswers);
    EXPECT_TRUE(c.answers.isEmpty());
    EXPECT_EQ(c.ct, ctFirst);
    EXPECT_EQ(c.errorQesNo, 6);

    ASSERT_TRUE(selectRow(form.qryErrorRecord, "PKID", "G"));
    // G's package row exists but the file is missing on disk, so no window opens and one message
    // box is shown.
    EXPECT_FALSE(form.DisplayErrorQes());
    EXPECT_EQ(boxes.texts(), QStringList({QStringLiteral("没有找到对应的课件")}));
}

// --- charts ----------------------------------------------------------------------------------

QStringList texts(const QVector<DrawStep> &steps)
{
    // Collects the text of every Text step in draw order, so label lists compare by position.
    QStringList out;
    for (const DrawStep &s : steps)
        if (s.kind == DrawStep::Text)
            out << s.text;
    return out;
}

// Counts steps of one kind; used to check pies, lines and bars without fixing their order.
int countOf(const QVector<DrawStep> &steps, DrawStep::Kind kind)
{
    int n = 0;
    for (const DrawStep &s : steps)
        n += s.kind == kind ? 1 : 0;
    return n;
}

// The program's opener gives both review windows the attempt they are to show.
TEST_F(ReviewFormsTest, ProgramOpenerHandsTheAttemptToTheReviewWindow)
{
    // A local FakeMessageBox shadows the fixture's, so any box a real review window raises here is
    // kept out of the fixture's list.
    testing_support::FakeMessageBox boxes;
    for (TCswShowType kind : {cstTestRecord, cstErrRecord}) {
        SCOPED_TRACE(int(kind));
        ReviewOpenRequest r;
        r.kind = r.showType = kind;
        r.ct = ctSecond;
        r.testId = QStringLiteral("R42");
        // Calls the real opener saved in SetUp, not the recorder, so real review windows are
        // built.
        QPointer<QWidget> w = programOpener(std::move(r), nullptr);
        ASSERT_TRUE(w);
        if (auto *record = qobject_cast<TFrmPreviewHistoryRecord *>(w.data()))
            EXPECT_EQ(record->TestID, QStringLiteral("R42"));
        else if (auto *error = qobject_cast<TFrmPreviewErrorTest *>(w.data()))
            EXPECT_EQ(error->TestID, QStringLiteral("R42"));
        else
            ADD_FAILURE() << "not a review window";
        // The opener was given no parent, so the test deletes the window itself; QPointer gives
        // null if it is already gone.
        delete w.data();
    }
}

TEST(AbilityChartTest, GaugeLabelsRoundHalvesToEvenAndEmptyDataSaysSo)
{
    struct Case {
        TArrayAbility data;
        QStringList labels;
        int pies;
    };
    // Rates 0.125 and 0.135 give 12.5% and 13.5%, rounded half to even into 12% and 14%. A rate of
    // 0 draws no pies, while any drawn rate adds two.
    const Case cases[] = {
        {{}, {"0%", "100%", "暂时没有任何数据"}, 0},
        {{{0, "记忆", 0, 0}}, {"0%", "100%", "记忆"}, 0},
        {{{0, "理解", 0.125, 0}}, {"0%", "100%", "理解", "12%"}, 2},
        {{{0, "应用", 0.135, 0}}, {"0%", "100%", "应用", "14%"}, 2},
        {{{0, "分析", 1, 0}}, {"0%", "100%", "分析", "100%"}, 2},
    };
    for (const Case &c : cases) {
        const auto steps = DrawAbilityChart(nullptr, c.data);
        EXPECT_EQ(texts(steps), c.labels);
        EXPECT_EQ(countOf(steps, DrawStep::Pie), c.pies);
        EXPECT_EQ(countOf(steps, DrawStep::Line), 20 + 1); // ticks and the needle
    }
    // Rate 1: the band runs over the whole upper half, the needle points right.
    const auto full = DrawAbilityChart(nullptr, {{0, "x", 1, 0}});
    const DrawStep &band = full[0];
    EXPECT_EQ(band.points[2], QPoint(236 + 168, 254));
    EXPECT_EQ(band.points[3], QPoint(236 - 168, 254));
    EXPECT_EQ(band.brush, chart::kRed);
}

TEST(AbilityChartTest, TwoGaugesPutTheLargerRateOnTopAndEqualRatesTheSecond)
{
    // Label index 2 names the gauge drawn on top: the larger rate wins, and a tie puts the second
    // entry there.
    for (const auto &[a, b, top] :
        {std::tuple {0.8, 0.3, "甲"}, std::tuple {0.3, 0.8, "乙"}, std::tuple {0.5, 0.5, "乙"}}) {
        const auto steps = DrawAbilityChart(nullptr, {{0, "甲", a, 0}, {0, "乙", b, 0}});
        const QStringList t = texts(steps);
        ASSERT_GE(t.size(), 3);
        EXPECT_EQ(t[2], QString::fromUtf8(top)) << a << " " << b;
    }
    // A lower gauge at rate 1 fills the whole lower half from the left end.
    const auto steps = DrawAbilityChart(nullptr, {{0, "甲", 1, 0}, {0, "乙", 1, 0}});
    QVector<DrawStep> pies;
    for (const DrawStep &s : steps)
        if (s.kind == DrawStep::Pie)
            pies << s;
    // Two gauges at rate 1 give two pies each; pies[2] is the lower gauge's band, drawn green.
    ASSERT_EQ(pies.size(), 4);
    EXPECT_EQ(pies[2].brush, chart::kGreen);
    EXPECT_EQ(pies[2].points[2], QPoint(236 - 146, 204));
    EXPECT_EQ(pies[2].points[3], QPoint(236 + 146, 204));
}

TEST(AbilityChartTest, ThreeBarsAndBarRowGeometry)
{
    // Three entries draw bars; the first step is bar 0's fill rectangle.
    const auto three = DrawAbilityChart(nullptr, {{0, "a", 0.5, 0}, {0, "b", 0.25, 0}, {0, "c", 0, 0}});
    ASSERT_EQ(three[0].kind, DrawStep::FillRect);
    // Bar 0 runs from centre - 14 to centre + 15 and stops 8 above the centre.
    EXPECT_EQ(three[0].points[0].x(), 229 - 14);
    EXPECT_EQ(three[0].points[1], QPoint(229 + 15, 217 - 8));
    EXPECT_EQ(three[0].points[0].y(), 217 - 88); // Round(79 + 8.5), half to even
    // Three bars give 60 lines and four give 80, so each bar adds 20 lines.
    EXPECT_EQ(countOf(three, DrawStep::Line), 60);
    EXPECT_EQ(texts(three).mid(texts(three).size() - 3), QStringList({"50%", "25%", "0%"}));

    const auto row
        = DrawAbilityChart(nullptr, {{0, "a", 0, 0}, {0, "b", 1, 0}, {0, "c", 0.125, 0}, {0, "d", 0.135, 0}});
    ASSERT_EQ(row[0].kind, DrawStep::FillRect);
    EXPECT_EQ(row[0].points[0].y(), row[0].points[1].y()); // an empty bar
    EXPECT_EQ(countOf(row, DrawStep::Line), 80);
    DrawStep zeroLabel;
    // The last 0% label drawn with pen 0xFF is taken; it must sit 35 px left of 117 and 5 px below
    // 319.
    for (const DrawStep &s : row)
        if (s.kind == DrawStep::Text && s.text == QLatin1String("0%") && s.pen == 0xFF)
            zeroLabel = s;
    EXPECT_EQ(zeroLabel.points.value(0), QPoint(117 - 35, 319 + 5));
    EXPECT_TRUE(texts(row).contains("12%"));
    EXPECT_TRUE(texts(row).contains("14%"));
    // Five default entries still draw five fill rectangles.
    EXPECT_EQ(countOf(DrawAbilityChart(nullptr, TArrayAbility(5)), DrawStep::FillRect), 5);
}

TEST(AbilityChartTest, BackgroundsCarryTheChartOutlines)
{
    // Every background, from zero to five entries, has the chart size and more than 300 dark
    // pixels of outline.
    for (int n = 0; n <= 5; ++n) {
        const QImage bg = DrawChartBackground(n);
        EXPECT_EQ(bg.size(), QSize(kChartWidth, kChartHeight));
        int dark = 0;
        for (int y = 0; y < bg.height(); ++y)
            for (int x = 0; x < bg.width(); ++x)
                dark += qGray(bg.pixel(x, y)) < 128 ? 1 : 0;
        EXPECT_GT(dark, 300) << n;
    }
    // The single gauge's outer ring passes through its left end on the base line.
    const QImage one = DrawChartBackground(1);
    // Left end of the single gauge's ring: 168 left of centre 236, just above the base line.
    EXPECT_LT(qGray(one.pixel(236 - 168, 250)), 160);
}

TEST_F(ReviewFormsTest, AbilityRatesPerIndexWithoutDivisionByZero)
{
    // Clears the relation table so only these four names exist; index 7 has a name but is expected
    // missing from the result.
    exec("delete from AbilityRelation");
    exec("insert into AbilityRelation (AbilityIndex, Subject, AbilityName) values (0, 3, '运算'), (1, 3, '推理'), "
         "(2, 3, '建模'), (7, 3, '越界')");
    const auto add = [&](int s, int i, int tests, int correct) {
        exec(QStringLiteral("insert into AbilityToUpload (UserId, Subject, AbilityIndex, TestCount, CorrectCount) "
                            "values (:u, :s, :i, :t, :c)"),
            {{":u", kUser}, {":s", s}, {":i", i}, {":t", tests}, {":c", correct}});
    };
    // Index 0 sums two rows: 2+1 correct of 3+1 tests gives 0.75. Index 1 has no tests and is
    // dropped. Index 2 gives 1 of 8 = 0.125. Subject 2's row is not counted for subject 3.
    add(3, 0, 3, 2);
    add(3, 0, 1, 1); // 3 of 4
    add(3, 1, 0, 0); // no tests: no rate
    add(3, 2, 8, 1);
    add(3, 7, 2, 2);
    add(2, 0, 2, 1);
    const TArrayAbility a = TfrmAbility::abilityData(kUser, 3);
    // Only indices 0 and 2 come back, in index order.
    ASSERT_EQ(a.size(), 2);
    EXPECT_EQ(a[0].AName, QStringLiteral("运算"));
    EXPECT_DOUBLE_EQ(a[0].ASValue, 0.75);
    EXPECT_EQ(a[1].AName, QStringLiteral("建模"));
    EXPECT_DOUBLE_EQ(a[1].ASValue, 0.125);

    TfrmAbility form;
    form.show();
    processPending();
    // Subject 2 holds the lowest-numbered rows, so the form starts there; button 0 stays disabled.
    EXPECT_EQ(form.FFraSub->CurSubject(), 2); // the first subject with rows
    EXPECT_FALSE(form.FFraSub->button(0)->isEnabled());
    form.FFraSub->button(3)->click();
    EXPECT_TRUE(texts(form.lastSteps).contains("12%")); // 0.125 on the lower gauge
}

TEST_F(ReviewFormsTest, AbilityWithoutRowsStartsOnSubjectOneWithAnEmptyGauge)
{
    TfrmAbility form;
    form.show();
    processPending();
    // With no ability rows at all the form falls back to subject 1 and draws the empty-gauge text.
    EXPECT_EQ(form.FFraSub->CurSubject(), 1);
    EXPECT_TRUE(texts(form.lastSteps).contains(QStringLiteral("暂时没有任何数据")));
}

// --- questions -------------------------------------------------------------------------------

TEST(QuestionTest, ValidationTable)
{
    // 500 copies of one Han character, the stated limit for Han text.
    const QString han500 = QString(500, QChar(0x4E2D));
    struct Case {
        QString user;
        int subject;
        QString text;
        QString message;
    };
    // A demo user must log in first and subject -1 is refused. Text made only of blanks and line
    // breaks is refused as empty. Surrounding whitespace does not count against the 500 Han limit;
    // 500 Han plus one ASCII letter is refused, while 1000 ASCII letters pass.
    const Case cases[] = {
        {"GGV_DEMO", 1, "问题", "请先登录！"},
        {"s", -1, "问题", "请选择科目！"},
        {"s", 0, "  \r\n ", "请输入你要提问的内容！"},
        {"s", 0, "  " + han500 + "\r\n", ""},
        {"s", 0, han500 + "a", "提问的内容不能超过1000，汉字不能超过500！"},
        {"s", 0, QString(1000, 'a'), ""},
        {"s", 9, "x", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TfrmQuestion::checkQuestion(c.user, c.subject, c.text), c.message) << c.text.size();
}

TEST(QuestionTest, PictureWindowFitsTheAspect)
{
    const QSize form(1024, 750);
    struct Case {
        QSize picture, expected;
    };
    // The form is 1024 by 750, with 64 px kept for the label row. A 2000 by 500 picture keeps
    // width 1024 and gets 1024*500/2000 = 256 plus 64. A 600 by 1600 picture keeps the 686 px
    // picture height and gets width 686*600/1600 = 257.25, shown as 257.
    const Case cases[] = {
        {{2000, 500}, {1024, 256 + 64}}, // wide and too wide: width stays
        {{300, 200}, {300, 264}}, // small: natural size
        {{600, 1600}, {257, 750}}, // tall: height stays, narrower
        {{0, 0}, form}, // nothing loaded: size kept
    };
    for (const Case &c : cases)
        EXPECT_EQ(TfrmShowPic::fitWindow(form, 64, c.picture), c.expected) << c.picture.width();
}

// A picture narrower than the close label still gets a window whose label shows whole and
// takes a click; the picture keeps its size in the middle of the space above the label. A
// picture wider than that fills the space.
TEST_F(ReviewFormsTest, PictureWindowKeepsItsCloseLabelForTinyPictures)
{
    // A 1 px picture, one narrower than the label but tall, and one wider than the label.
    for (const QSize picture : {QSize(1, 1), QSize(3, 400), QSize(300, 200)}) {
        SCOPED_TRACE(picture.width());
        QImage image(picture, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString file = dir.file(QStringLiteral("pic/%1x%2.png").arg(picture.width()).arg(picture.height()));
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(image.save(file, "PNG"));

        TfrmShowPic form;
        form.FPicName = file;
        form.show();
        processPending();
        // Label1's rectangle in form coordinates must lie inside the form and be no smaller than
        // its size hint.
        const QRect label(form.Label1->mapTo(&form, QPoint(0, 0)), form.Label1->size());
        EXPECT_TRUE(form.rect().contains(label));
        EXPECT_GE(label.width(), form.Label1->sizeHint().width());
        EXPECT_GE(label.height(), form.Label1->sizeHint().height());

        // The space above Panel1; the image keeps its size, capped by that space, and its centre
        // lies within 2 px of the space's centre.
        const QRect above(0, 0, form.width(), form.Panel1->y());
        EXPECT_EQ(form.Image1->size(), picture.boundedTo(above.size()));
        EXPECT_LE((form.Image1->geometry().center() - above.center()).manhattanLength(), 2);
        if (picture.width() >= form.Label1->sizeHint().width()) {
            EXPECT_EQ(form.Image1->geometry(), above);
        }

        // A click on the label must hide the window for every picture size.
        QTest::mouseClick(form.Label1, Qt::LeftButton);
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(ReviewFormsTest, SubmittingStoresTheQuestionCopiesThePictureAndStartsAnUpload)
{
    auto info = g_UserInfo.get();
    // Dots and both kinds of slash in the user id all become underscores in the stored path:
    // "yz_../10\01" turns into "yz____10_01".
    info.g_UserId = QStringLiteral("yz_../10\\01");
    g_UserInfo.set(info);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString source = dir.file("outside/my pic.PNG");
    QDir().mkpath(QFileInfo(source).absolutePath());
    ASSERT_TRUE(picture.save(source, "PNG"));
    int uploads = 0;
    // Counts upload starts instead of starting a real one.
    TfrmQuestion::uploadStarter() = [&] { ++uploads; };

    TfrmQuestion form;
    form.show();
    processPending();
    // Called before filling the fields, as the other submission test also does.
    form.lblMyAskClick();
    form.cbbSubject->setCurrentIndex(3);
    form.memContent->setPlainText("第一行\n第二行");
    form.edtPic->setText(source);
    // Success also resets the subject choice to -1 and empties the text box.
    ASSERT_TRUE(form.RzBmpButton2Click());
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(boxes.texts(), QStringList({QStringLiteral("提交成功！")}));
    EXPECT_EQ(form.cbbSubject->currentIndex(), -1);
    EXPECT_TRUE(form.memContent->toPlainText().isEmpty());

    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn, "select * from Questions"));
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs["UserId"].asString(), kUser);
    EXPECT_EQ(rs["Subject1"].asInteger(), 3);
    EXPECT_EQ(rs["TeacherName"].asString(), QStringLiteral("数学"));
    // Line breaks typed as \n are stored as \r\n.
    EXPECT_EQ(rs["Ask"].asString(), QStringLiteral("第一行\r\n第二行"));
    EXPECT_EQ(rs["quesStatus"].asInteger(), 0);
    const QString attach = rs["AskAttach"].asString();
    // The path is built from the cleaned user id, the clock's day and time, and the source's
    // extension in its original case; the copied file must exist under the program directory.
    EXPECT_EQ(attach, QStringLiteral("Question\\yz____10_01\\20260311\\Ask\\yz____10_01_20260311100000.PNG"));
    EXPECT_TRUE(QFileInfo(dir.file(attach)).isFile());

    // A second submission needs a new subject choice.
    form.memContent->setPlainText("再问");
    // Only the text was filled; the subject was reset by the last success, so the check refuses
    // before storing.
    EXPECT_FALSE(form.RzBmpButton2Click());
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("请选择科目！"));
    // A throwing upload starter must not undo the stored row or turn the result into a failure.
    TfrmQuestion::uploadStarter() = [] { throw std::runtime_error("timer gone"); };
    form.cbbSubject->setCurrentIndex(0);
    EXPECT_TRUE(form.RzBmpButton2Click()); // stored: reported so, never submitted twice
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("提交成功！"));
    // Clears the static starter so later tests start without it.
    TfrmQuestion::uploadStarter() = nullptr;
}

// What XML cannot carry, pasted into the question, is left out as it comes in: the row
// stores what the box shows and what is sent.
TEST_F(ReviewFormsTest, PastedControlCharactersAreNotStoredWithTheQuestion)
{
    TfrmQuestion form;
    form.show();
    processPending();
    form.lblMyAskClick();
    form.cbbSubject->setCurrentIndex(1);
    // The pasted text holds a vertical tab and a start-of-heading character.
    QGuiApplication::clipboard()->setText(QStringLiteral("第一\x0b行\n\x01第二行"));
    QTest::keyClick(form.memContent, Qt::Key_V, Qt::ControlModifier);
    // Both characters are dropped during the paste itself, so the box already shows the text that
    // will be stored.
    EXPECT_EQ(form.memContent->toPlainText(), QStringLiteral("第一行\n第二行"));
    ASSERT_TRUE(form.RzBmpButton2Click());
    db::Recordset rs;
    ASSERT_TRUE(rs.open(conn, "select Ask from Questions"));
    ASSERT_EQ(rs.recordCount(), 1);
    // The stored row matches the cleaned box, with \n widened to \r\n.
    EXPECT_EQ(rs["Ask"].asString(), QStringLiteral("第一行\r\n第二行"));
}

TEST_F(ReviewFormsTest, ReadingAnAnsweredQuestionMarksItReadAndTellsTheMainWindow)
{
    // Two questions: status 2 with an answer, and status 1 with none.
    exec(QStringLiteral("insert into Questions (UserId, Subject1, TeacherName, Ask, AskDate, quesStatus, AnswerDate, "
                        "Answer) values (:u, 1, '英语', '问', :d, 2, :d, '答'), (:u, 2, '语文', '问2', :e, 1, null, "
                        "null)"),
        {{":u", kUser}, {":d", kNow.addDays(-1)}, {":e", kNow.addDays(-2)}});
    TfrmQuestion form;
    form.show();
    processPending();
    ASSERT_EQ(form.ads.recordCount(), 2);
    EXPECT_EQ(form.FFraData->cellText(0, "quesStatus"), QStringLiteral("未读"));
    EXPECT_EQ(form.FFraData->cellText(1, "quesStatus"), QStringLiteral("未回复"));

    form.ads.moveTo(1);
    // Double-click opens a modal window; the timer closes it so OndblClick returns.
    closeNextModal();
    form.OndblClick(nullptr);
    processPending();
    // Opening an unanswered question posts nothing to the main window.
    EXPECT_TRUE(mainWindow.messages.isEmpty());

    form.ads.moveTo(0);
    closeNextModal();
    form.OndblClick(nullptr);
    processPending();
    // Opening the answered one shows it as read and posts one refresh message naming the
    // teacher-reply item.
    EXPECT_EQ(form.FFraData->cellText(0, "quesStatus"), QStringLiteral("已读"));
    ASSERT_EQ(mainWindow.messages.size(), 1);
    EXPECT_EQ(mainWindow.messages[0].msg, WM_REFRESHUNCOMPLETE);
    EXPECT_EQ(mainWindow.messages[0].wParam, quintptr(STTeacherReply));
    // A status outside the known values gives empty text.
    EXPECT_EQ(TfrmQuestion::GetStatusText(-1), QString());
    EXPECT_EQ(TfrmQuestion::GetStatusText(2), QStringLiteral("已回复"));
}

// --- to-do summary ---------------------------------------------------------------------------

TEST_F(ReviewFormsTest, ToDoSummaryRowsAndWhatTheyOpen)
{
    QList<int> targets;
    // Records each target number and returns a dialog that accepts at once, so every double-click
    // completes without a user.
    TfrmUncompleteTask::targetFactory() = [&](int target, QWidget *owner) -> std::unique_ptr<QDialog> {
        targets << target;
        return std::make_unique<ScriptedDialog>(owner, [] { return int(QDialog::Accepted); });
    };
    TfrmUncompleteTask form;
    form.show();
    processPending();
    ASSERT_EQ(form.FFraData->cds->rowCount(), 1);
    // With no to-do items the grid holds a single message row.
    EXPECT_EQ(form.FFraData->cellText(0, "Col1"), QStringLiteral("      没有待办事项！"));
    form.OnDblData(nullptr);

    exec(QStringLiteral("insert into Questions (UserId, Subject1, Ask, AskDate, quesStatus) values (:u, 1, 'q', :d, "
                        "2)"),
        {{":u", kUser}, {":d", kNow.addDays(-30)}});
    // The question dates from 30 days back, before this begin day, yet row 6 still counts it.
    form.dtpBegin->setDate(kNow.date().addDays(-2));
    form.imgSearchClick();
    // One header row with the range, then six item rows.
    ASSERT_EQ(form.FFraData->cds->rowCount(), 7);
    EXPECT_EQ(form.FFraData->cellText(0, "Col1"), QStringLiteral("待办起止日期：2026年3月9日 —————— 2026年3月11日"));
    EXPECT_EQ(form.FFraData->cellText(6, "Col1"), QStringLiteral("    教师回复的问题"));
    EXPECT_EQ(form.FFraData->cellText(6, "Col2"), QStringLiteral("1"));
    EXPECT_EQ(form.FFraData->cellText(1, "Col2"), QStringLiteral("0"));
    // The counts sit in the middle of their column; the texts read from the left.
    const auto alignment = [&](int row, int column) {
        return form.FFraData->cds->index(row, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>()
            & Qt::AlignHorizontal_Mask;
    };
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(alignment(row, 0), Qt::AlignLeft) << row;
        EXPECT_EQ(alignment(row, 1), Qt::AlignHCenter) << row;
    }
    for (int row = 0; row < 7; ++row) {
        form.FFraData->DBGrid1->selectRow(row);
        form.OnDblData(nullptr);
    }
    // Row 0 is the header and opens nothing; rows 1 to 6 open targets 0, 2, 1, 4, 5 and 3 in that
    // order.
    EXPECT_EQ(targets, QList<int>({0, 2, 1, 4, 5, 3})); // the header row opens nothing

    // A begin day after the end is refused: begin takes the end's day and one box is shown.
    form.dtpBegin->setDate(kNow.date().addDays(1));
    form.dtpBeginChange();
    EXPECT_EQ(form.dtpBegin->date(), form.dtpEnd->date());
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("【起始日期】要小于【终止日期】"));
    // The change itself was checked; asking again finds the range sound.
    EXPECT_EQ(boxes.texts().count(QStringLiteral("【起始日期】要小于【终止日期】")), 1);
    // Clears the static factory so other tests get the program's own.
    TfrmUncompleteTask::targetFactory() = nullptr;
}

// A range picked in a calendar with the begin after the end is refused once, as the calendar
// closes, and the begin takes the end's day before anything is searched; the search counts
// that range, and the focus moving on to another field says nothing more.
TEST_F(ReviewFormsTest, ToDoRangePickedTheWrongWayRoundIsRefusedOnceBeforeTheSearch)
{
    // Needs a real display, since the calendar popup and focus changes are driven through the
    // window system.
    CORVELLO_RUN_ON_DISPLAY();
    winui::installFontSubstitutes();
    // An unread reply counts whatever the range: the summary always shows its range.
    exec(QStringLiteral("insert into Questions (UserId, Subject1, Ask, AskDate, quesStatus) values (:u, 1, 'q', :d, "
                        "2)"),
        {{":u", kUser}, {":d", kNow.addDays(-30)}});
    TfrmUncompleteTask form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_TRUE(boxes.texts().isEmpty());
    // Each picker keeps its width and shows a whole date in the type it draws with.
    const std::pair<QDateEdit *, int> pickers[] = {{form.dtpEnd, 104}, {form.dtpBegin, 112}};
    for (const auto &[picker, width] : pickers) {
        picker->setDate(QDate(2026, 12, 13));
        EXPECT_EQ(picker->width(), width);
        EXPECT_EQ(picker->font().family(), QStringLiteral("黑体"));
        EXPECT_GE(picker->font().pixelSize(), 12);
        const auto *field = picker->findChild<QLineEdit *>();
        ASSERT_TRUE(field);
        // The field keeps 2 px of its width either side of the text.
        EXPECT_LE(QFontMetrics(picker->font()).horizontalAdvance(picker->text()), field->width() - 4)
            << picker->text().toStdString() << " in " << field->width() << " px";
    }
    const auto day
        = [](const QDate &d) { return QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day()); };
    const QString refusal = QStringLiteral("【起始日期】要小于【终止日期】");
    struct Case {
        bool pickBegin;
        QDate begin, end;
        int day; // picked on the March sheet
        bool refused;
        QDate beginAfter, endAfter;
    };
    // In the first case the picked begin day falls after the end, and in the second the picked end
    // falls before the begin. Both are refused, and begin takes the end's day. The last two ranges
    // are sound and keep the picked day.
    const Case cases[] = {
        {true, QDate(2026, 3, 6), QDate(2026, 3, 8), 15, true, QDate(2026, 3, 8), QDate(2026, 3, 8)},
        {false, QDate(2026, 3, 18), QDate(2026, 3, 20), 15, true, QDate(2026, 3, 15), QDate(2026, 3, 15)},
        {false, QDate(2026, 3, 1), QDate(2026, 3, 3), 15, false, QDate(2026, 3, 1), QDate(2026, 3, 15)},
        {true, QDate(2026, 3, 1), QDate(2026, 3, 20), 16, false, QDate(2026, 3, 16), QDate(2026, 3, 20)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.begin.toString(Qt::ISODate).toStdString());
        // The begin is first moved early so setting the end never makes an inverted range, and the
        // begin is set last.
        form.dtpBegin->setDate(QDate(2026, 1, 1));
        form.dtpEnd->setDate(c.end);
        form.dtpBegin->setDate(c.begin);
        processPending();
        // Set-up changes may raise no boxes of their own that count; only what the pick raises is
        // checked.
        boxes.clear();
        QDateEdit *picker = c.pickBegin ? form.dtpBegin : form.dtpEnd;
        picker->setFocus();
        calendar_pick::pickDay(picker, c.day);
        // Waits for the popup to close, which is when a refusal must appear.
        ASSERT_TRUE(processUntil([&] { return !picker->calendarWidget()->isVisible(); }));
        processPending();
        EXPECT_EQ(boxes.texts(), c.refused ? QStringList {refusal} : QStringList {});
        EXPECT_EQ(form.dtpBegin->date(), c.beginAfter);
        EXPECT_EQ(form.dtpEnd->date(), c.endAfter);

        // The search uses the corrected range, and the header row shows both days.
        QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
        processPending();
        EXPECT_EQ(form.FFraData->cellText(0, "Col1"),
            QStringLiteral("待办起止日期：") + day(c.beginAfter) + QStringLiteral(" —————— ") + day(c.endAfter));
        // Moving focus to the grid must not raise the refusal a second time.
        form.FFraData->DBGrid1->setFocus();
        ASSERT_TRUE(processUntil([&] { return form.FFraData->DBGrid1->hasFocus(); }));
        processPending();
        EXPECT_EQ(boxes.texts().size(), c.refused ? 1 : 0);
    }
}

TEST_F(ReviewFormsTest, FlowPutsTheFormsBehindTheirTiles)
{
    // Starts from empty seams so only what installReviewFlow sets is seen.
    resetMainFormSeams();
    installReviewFlow();
    const auto &create = mainFormSeams().createTileForm;
    // Tiles 4, 5, 7 and 8 and the to-do form each get their form; tile 1 gets none.
    EXPECT_TRUE(dynamic_cast<TfrmTestResult *>(create(4, nullptr).get()));
    EXPECT_TRUE(dynamic_cast<TfrmErrorRecord *>(create(5, nullptr).get()));
    EXPECT_TRUE(dynamic_cast<TfrmAbility *>(create(7, nullptr).get()));
    EXPECT_TRUE(dynamic_cast<TfrmQuestion *>(create(8, nullptr).get()));
    EXPECT_TRUE(dynamic_cast<TfrmUncompleteTask *>(create(kUncompleteTaskForm, nullptr).get()));
    EXPECT_FALSE(create(1, nullptr));
    // Once installed, the to-do factory builds target 3 but not 7, and an upload starter is set.
    EXPECT_TRUE(TfrmUncompleteTask::targetFactory()(3, nullptr));
    EXPECT_FALSE(TfrmUncompleteTask::targetFactory()(7, nullptr));
    EXPECT_TRUE(TfrmQuestion::uploadStarter());
    // Clears the seams and both statics so no later test inherits the installed flow.
    resetMainFormSeams();
    TfrmUncompleteTask::targetFactory() = nullptr;
    TfrmQuestion::uploadStarter() = nullptr;
}

} // namespace
