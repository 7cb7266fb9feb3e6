// Every way a paper window ends, through the real lists and the real paper window against
// the local platform: its close label, the window manager's close, its opener going (the
// material list closed, or taken away under it as the program's end does while the list is
// open; the test records and the wrong-question book with their reviews) and the program's
// end; both formats, committed or not. What is saved, asked and sent, and each exactly once.
#include "tests/support/CycleFixture.h"
#include "tests/support/PaperWindowInput.h"

#include "client/browse/HomeworkHead.h"
#include "client/browse/MyKejian.h"
#include "client/browse/PaperOpenerSeam.h"
#include "client/data/DataInterface.h"
#include "client/data/Global.h"
#include "client/papers/PreviewBaseFrm.h"
#include "client/review/ErrorRecord.h"
#include "client/review/TestResult.h"
#include "client/shell/Entry.h"
#include "client/shell/MainForm.h"
#include "client/shell/MainFormSeams.h"
#include "client/shell/MaterialFlow.h"
#include "client/widgets/ClickLabel.h"
#include "client/widgets/DataList.h"
#include "client/widgets/RichInsert.h"
#include "platform/base/ProgramDir.h"
#include "platform/richcontrols/FillBlankEdit.h"
#include "platform/richcontrols/ImageButton.h"
#include "platform/win/Application.h"
#include "platform/winui/Fonts.h"
#include "tools/testplatform/UploadRoutes.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QTableView>
#include <QWindow>

#include <csignal>

using namespace cycles_test;
using namespace paper_input;

namespace {

// The only question an end may ask; each case that asks expects exactly this text, once, among the
// message boxes.
const QString kCloseQuestion = QStringLiteral("还没有提交试卷，您确认退出吗？");

// The platform's comprehensive test (column 5) in the first format, and one in the second
// format given as a homework exercise.
const QString kFirstTitle = QStringLiteral("示例试卷二");
// After the download cycle, preparePapers asserts exactly one Papers row with this FileID in
// column 5.
const QString kFirstFileId = QStringLiteral("9002");
// The second paper is written by preparePapers itself: this title replaces the one inside
// attempt.xml, and the id keys both its CswFiles row and openWithoutOpener's lookup.
const QString kSecondTitle = QStringLiteral("第五单元综合测试");
const QString kSecondFileId = QStringLiteral("KJ-5001");

// The last two are the program's end and open their paper without a list. ListGoes is the one end
// that never asks.
enum class End { CloseLabel, WindowManager, ListCloses, ListGoes, ClosePicture, MainWindowClose };

// Gives SCOPED_TRACE a readable name for each end. The final return is reached only for a value
// outside the enum.
const char *endName(End how)
{
    switch (how) {
    case End::CloseLabel:
        return "close label";
    case End::WindowManager:
        return "window manager's close";
    case End::ListCloses:
        return "the material list closes";
    case End::ListGoes:
        return "the material list goes without closing";
    case End::ClosePicture:
        return "program exit by the main window's close picture";
    case End::MainWindowClose:
        return "program exit by a close request of the main window";
    }
    return "";
}

// Builds on CycleFixture. The constructor prepares fonts, pictures, data and the material flow,
// and the destructor undoes them in reverse.
class PaperWindowEndsTest : public CycleFixture {
protected:
    PaperWindowEndsTest()
    {
        winui::installFontSubstitutes();
        shell_testing::linkPictures(dir.path());
        initDataInterface();
        installMaterialFlow();
    }
    // Tears down windows first, then the list, then the opener and main-form seams, and the data
    // interface last.
    ~PaperWindowEndsTest() override
    {
        // Windows already gone hold a null QPointer, and deleting null does nothing, so only
        // windows still open are destroyed here.
        for (const QPointer<TFrmPreviewBase> &w : windows)
            delete w.data();
        // Windows ended with deleteLater are destroyed now, before the list is reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        list.reset();
        // paperOpener() hands out the program's opener by reference, so clearing it here leaves no
        // opener for the next test.
        paperOpener() = nullptr;
        resetMainFormSeams();
        finalizeDataInterface();
    }

    // Both papers, downloaded or stored as a download stores them, dated today so that the
    // lists show them.
    void preparePapers()
    {
        signIn();
        runDownloadCycle();
        // An ASSERT inside this void helper returns from the helper only; the test goes on, and
        // the missing rows show up in its later checks.
        ASSERT_EQ(count(QStringLiteral("select count(*) from Papers where FileID=:f and ColumnType=5"),
                      {{QStringLiteral("f"), kFirstFileId}}),
            1);
        // Turns the stored attempt into the second-format paper. Its Colume attribute goes from 2
        // to 5, the column the comment above gives the comprehensive test, and its title becomes
        // kSecondTitle.
        QFile f(QStringLiteral(CORVELLO_SOURCE_DIR "/tests/papers/data/attempt.xml"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray xml
            = f.readAll().replace("Colume=\"2\"", "Colume=\"5\"").replace("第二单元基础测试", kSecondTitle.toUtf8());
        // A relative name with backslashes, as the program stores local files; the package is
        // written at this path under the test directory.
        const QString local = QStringLiteral("csw\\student1\\3\\unit5.mer");
        dir.writeFile(local, merPackage(kSecondFileId, QStringLiteral("M3005"), kSecondTitle, xml, 5));
        const QDateTime today = QDateTime::currentDateTime();
        // The CswFiles row points LocalFileName at the package just written; openWithoutOpener
        // reads its name, column and date from this row.
        exec(QStringLiteral("insert into CswFiles (UserId, FileId, Subject, ColumnType, Version, Grade, Title, "
                            "FileName, LocalFileName, FTPDownDate, CStatus) values ('student1', :id, 3, 5, 1, 7, :t, "
                            "'sample\\unit5.mer', :l, :d, 0)"),
            {{QStringLiteral("id"), kSecondFileId}, {QStringLiteral("t"), kSecondTitle}, {QStringLiteral("l"), local},
                {QStringLiteral("d"), today}});
        // The Homework row is what the second format's list shows; openFromList finds it by its
        // Title field.
        exec(QStringLiteral("insert into Homework (UserId, PKID, Subject, Title, Content, FtpDownDate, FileName, "
                            "ColumnType, CStatus) values ('student1', 5001, 3, :t, '', :d, 'sample@unit5.mer', 5, 0)"),
            {{QStringLiteral("t"), kSecondTitle}, {QStringLiteral("d"), today}});
    }

    // Opens the paper of the format from its list, as a double click on its row does.
    TFrmPreviewBase *openFromList(TCswType ct)
    {
        // The first format's paper list or the homework list. Assigning destroys any list still
        // held.
        list = std::make_unique<TfrmMyKejian>(ct == ctFirst ? STPaper : STHomework);
        list->show();
        // Lets the list load its rows before they are searched.
        shell_testing::processPending();
        const QString field = ct == ctFirst ? QStringLiteral("EP_Title") : QStringLiteral("Title");
        const QString title = ct == ctFirst ? kFirstTitle : kSecondTitle;
        bool found = false;
        // The loop stops with qryData on the matching row, which the double-click handler below
        // then acts on.
        for (int r = 0; r < list->qryData.recordCount() && !found; ++r) {
            list->qryData.moveTo(r);
            found = list->qryData.field(field).asString() == title;
        }
        EXPECT_TRUE(found) << title.toStdString();
        if (!found)
            return nullptr;
        // The handlers are called directly with the list's grid, as a double click on the current
        // row would call them.
        if (ct == ctFirst)
            list->OnDblClickPaperData(list->FFraData->DBGrid1);
        else
            list->OnDblHomeworkClick(list->FFraData->DBGrid1);
        // The new window is read back from curTestForm. A cast that fails gives null, which track
        // ignores and the caller's ASSERT catches.
        return track(qobject_cast<TFrmPreviewBase *>(list->curTestForm.data()));
    }

    // Opens the paper through the program's opener with no opener window, as the basic-test
    // summary opens its remedy paper: a window its opener does not outlive.
    TFrmPreviewBase *openWithoutOpener(TCswType ct)
    {
        db::Recordset row;
        // The first format's paper comes from Papers and the second's from CswFiles, both keyed by
        // the format's file id.
        EXPECT_TRUE(row.open(conn(),
            ct == ctFirst ? QStringLiteral("select * from Papers where FileID=:f and UserId='student1'")
                          : QStringLiteral("select * from CswFiles where FileId=:f and UserId='student1'"),
            {{QStringLiteral("f"), fileId(ct)}}));
        // With no row there is nothing to open, and the caller's ASSERT stops that case.
        if (row.isEmpty())
            return nullptr;
        row.first();
        PaperOpenRequest request;
        request.fileName = row.field(QStringLiteral("LocalFileName")).asString();
        request.columnType = row.field(QStringLiteral("ColumnType")).asInteger();
        // The format is derived from the stored file name, as the program derives it, not taken
        // from ct.
        request.ct = CswTypeOfFileName(request.fileName);
        request.publishDate = row.field(QStringLiteral("FtpDownDate")).asString();
        request.fileId = fileId(ct);
        // No list stands behind this window, so only its own close or the program's end can end
        // it.
        return track(qobject_cast<TFrmPreviewBase *>(paperOpener()(request)));
    }

    // Remembers each opened window so the destructor can delete any the test left open; null is
    // not recorded.
    TFrmPreviewBase *track(TFrmPreviewBase *w)
    {
        if (w)
            windows.push_back(w);
        return w;
    }

    static QString fileId(TCswType ct) { return ct == ctFirst ? kFirstFileId : kSecondFileId; }
    // Each format gets its own self-score, 4 or 7, so a saved ZGScores shows which attempt it came
    // from.
    static QString selfScore(TCswType ct) { return ct == ctFirst ? QStringLiteral("4") : QStringLiteral("7"); }

    // Answers as the student does (the first format with one blank wrong, the second format
    // not at all: a comprehensive test commits unfinished), commits, and types the self-score
    // into its cell without leaving it.
    void commit(TFrmPreviewBase &w, TCswType ct)
    {
        rv::RichView &page = *w.page();
        if (ct == ctFirst) {
            const QList<rc::ImageButton *> choices = pageControls<rc::ImageButton>(page, ChoiseName);
            const QList<rc::FillBlankEdit *> blanks = pageControls<rc::FillBlankEdit>(page, FillBlankName);
            const QList<rv::RichView *> written = pageControls<rv::RichView>(page, QStringLiteral("UserAnswer"));
            // Four choice buttons, two blanks and one written answer. An ASSERT failure returns
            // from commit only.
            ASSERT_EQ(choices.size(), 4);
            ASSERT_EQ(blanks.size(), 2);
            ASSERT_EQ(written.size(), 1);
            click(page, choices[1]);
            type(page, blanks[0], QStringLiteral("叶绿体"));
            type(page, blanks[1], QStringLiteral("二氧化碳"));
            type(page, written[0], QStringLiteral("随手关灯。"));
        }
        // A commit moves the window to PaperMode 2. If it stays put, the message box texts say
        // why.
        QTest::mouseClick(w.commitLabel(), Qt::LeftButton);
        ASSERT_EQ(w.PaperMode, 2) << boxes.texts().join('|').toStdString();
        // The score stays in the editing cell when the end comes, so the ZGScores check later
        // shows that the end still picks it up.
        typeSelfScore(page, selfScore(ct), false);
    }

    void end(End how, TFrmPreviewBase *w, TfrmMain &mainForm)
    {
        switch (how) {
        case End::CloseLabel:
            QTest::mouseClick(w->closeLabel(), Qt::LeftButton);
            break;
        case End::WindowManager:
            // Goes through the QWindow, as the window manager's close button does, not through the
            // widget's close.
            w->windowHandle()->close();
            break;
        case End::ListCloses:
            // The list's return picture closes the list, which must take its open paper window
            // with it.
            QTest::mouseClick(list->FFraTop->imgReturn, Qt::LeftButton);
            break;
        case End::ListGoes:
            // The list is destroyed while still open, as the program's end does to it.
            list.reset();
            break;
        case End::ClosePicture:
            // Clicks at (3, 3), a point inside the main window's close picture.
            QTest::mouseClick(mainForm.imgClose, Qt::LeftButton, {}, QPoint(3, 3));
            break;
        case End::MainWindowClose: {
            // A close event sent straight to the main form, as a close request from outside
            // arrives.
            QCloseEvent request;
            QCoreApplication::sendEvent(&mainForm, &request);
            break;
        }
        }
        settle();
    }

    // Runs pending work, then destroys everything queued with deleteLater, so a window that ended
    // has a null QPointer afterwards.
    static void settle()
    {
        shell_testing::processPending();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Every saved result for the paper's file. Comparing the lists from before and after an end
    // shows what that end added.
    QStringList resultIds(TCswType ct)
    {
        QStringList ids;
        db::Recordset rs;
        EXPECT_TRUE(rs.open(conn(), QStringLiteral("select PKID from TestResult where FileId=:f"),
            {{QStringLiteral("f"), fileId(ct)}}));
        for (rs.first(); !rs.eof(); rs.next())
            ids << rs.field(0).asString();
        return ids;
    }
    int sentCount(const char *path) { return platform.requestCount(QString::fromLatin1(path)); }
    // The upload counters: questions counted per knowledge point and per ability.
    int counted(const QString &table)
    {
        // coalesce makes an empty table count 0, so the difference is well defined even before any
        // row exists.
        return count(QStringLiteral("select coalesce(sum(TestCount), 0) from %1 where UserId='student1'").arg(table));
    }

    // The one open material list; resetting it destroys the list.
    std::unique_ptr<TfrmMyKejian> list;
    // Guarded pointers, so windows deleted by the code under test read as null instead of
    // dangling.
    std::vector<QPointer<TFrmPreviewBase>> windows;
};

TEST_F(PaperWindowEndsTest, EveryWayAPaperWindowEnds)
{
    preparePapers();
    // Only its close picture and close request are used: the program's end.
    TfrmMain mainForm;
    // The screen size is set before show.
    mainForm.setScreenSize(QSize(1440, 900));
    mainForm.show();
    g_MainHandle.store(mainWindow.handle());
    // Drains the refreshes from setup, so those taken later belong to the ends.
    takeRefreshes();

    // What one saved attempt adds to the upload counters, and where its result goes.
    struct Format {
        // knowledge and ability are what one saved attempt adds to the two counters (0 and 0 for
        // the first format, 7 and 6 for the second); sentTo is the path its result goes to.
        TCswType ct;
        int knowledge, ability;
        const char *sentTo;
    };
    const Format formats[] = {
        {ctFirst, 0, 0, testplatform::kUploadPaperPath},
        {ctSecond, 7, 6, testplatform::kUploadPath},
    };
    // Six ends, two formats, committed or not, and Yes or No, minus the skipped answers, gives 34
    // cases. Per format, each end committed runs once, and each end that asks runs twice
    // uncommitted; ListGoes uncommitted runs once.
    for (const End how :
        {End::CloseLabel, End::WindowManager, End::ListCloses, End::ListGoes, End::ClosePicture, End::MainWindowClose})
        for (const Format &format : formats)
            for (const bool committed : {true, false})
                for (const int answer : {int(win::IdYes), int(win::IdNo)}) {
                    // Only an uncommitted attempt is asked about, and never when the list simply
                    // goes, since no close of the window's own is requested then.
                    const bool asks = !committed && how != End::ListGoes;
                    if (!asks && answer == win::IdNo)
                        continue; // nothing asked: the answer plays no part
                    const TCswType ct = format.ct;
                    SCOPED_TRACE(QStringLiteral("%1, format %2, %3%4")
                                     .arg(QLatin1String(endName(how)))
                                     .arg(ct + 1)
                                     .arg(committed ? QStringLiteral("committed") : QStringLiteral("not committed"))
                                     .arg(asks ? (answer == win::IdYes ? ", Yes" : ", No") : "")
                                     .toStdString());
                    const QStringList resultsBefore = resultIds(ct);
                    const int knowledgeBefore = counted(QStringLiteral("KnowledgeToUpload"));
                    const int abilityBefore = counted(QStringLiteral("AbilityToUpload"));
                    // The program's end does not go through a list, so those paper windows are
                    // opened as the program's opener opens them.
                    const bool exits = how == End::ClosePicture || how == End::MainWindowClose;
                    QPointer<TFrmPreviewBase> w = exits ? openWithoutOpener(ct) : openFromList(ct);
                    ASSERT_TRUE(w);
                    if (committed)
                        commit(*w, ct);
                    ASSERT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
                    // Clears the log and refreshes from opening and committing, so the counts
                    // taken after the end belong to the end alone.
                    platform.clearLog();
                    takeRefreshes();
                    boxes.setAnswer(answer);

                    end(how, w, mainForm);

                    // The window survives only when asked and answered No.
                    const bool stays = asks && answer == win::IdNo;
                    EXPECT_EQ(boxes.texts(), asks ? QStringList {kCloseQuestion} : QStringList());
                    EXPECT_EQ(!w.isNull() && w->isVisible(), stays);
                    // When the window stays, the list closing around it must stay as well.
                    if (how == End::ListCloses) {
                        EXPECT_EQ(list && list->isVisible(), stays) << "the list stays with its window";
                    }
                    if (exits) {
                        // The program ends unless the window stayed. The request is reset so the
                        // next case starts clear.
                        EXPECT_EQ(win::terminateRequested(), !stays) << "the program stays with its window";
                        win::resetTerminateRequest();
                    }
                    // Taken right after the end, before a window that stayed is closed again, so
                    // that second close is checked to send nothing more.
                    const QList<int> refreshes = takeRefreshes();
                    const int sentPapers = sentCount(testplatform::kUploadPaperPath);
                    const int sentResults = sentCount(testplatform::kUploadPath);
                    // A window that stayed is left again through its label with Yes; it must then
                    // be gone.
                    if (stays) {
                        // Taken up again and left through the label.
                        boxes.setAnswer(win::IdYes);
                        QTest::mouseClick(w->closeLabel(), Qt::LeftButton);
                        settle();
                        EXPECT_TRUE(w.isNull());
                    }
                    // Whatever is left goes too: nothing more may be saved or sent.
                    list.reset();
                    settle();
                    EXPECT_TRUE(w.isNull());
                    boxes.clear();

                    // Removes one occurrence per earlier id, leaving only the results this case
                    // added.
                    QStringList added = resultIds(ct);
                    for (const QString &id : resultsBefore)
                        added.removeOne(id);
                    // A committed end announces exactly these two refreshes, in this order; an
                    // uncommitted one announces none.
                    EXPECT_EQ(refreshes, committed ? QList<int>({2, 1}) : QList<int>());
                    EXPECT_EQ(counted(QStringLiteral("KnowledgeToUpload")) - knowledgeBefore,
                        committed ? format.knowledge : 0);
                    EXPECT_EQ(
                        counted(QStringLiteral("AbilityToUpload")) - abilityBefore, committed ? format.ability : 0);
                    // Nothing is sent after the end's own sends, not even when a window that
                    // stayed is closed again or the list goes.
                    EXPECT_EQ(sentCount(testplatform::kUploadPaperPath), sentPapers);
                    EXPECT_EQ(sentCount(testplatform::kUploadPath), sentResults);
                    // An uncommitted attempt is dropped: no result is saved and nothing is sent at
                    // all.
                    if (!committed) {
                        EXPECT_EQ(added, QStringList());
                        EXPECT_EQ(sentPapers + sentResults, 0);
                        continue;
                    }
                    // With anything other than one new result, the field checks below have no row
                    // to read, so they are skipped.
                    if (added.size() != 1) {
                        ADD_FAILURE() << added.size() << " results saved";
                        continue;
                    }
                    db::Recordset saved;
                    ASSERT_TRUE(saved.open(conn(), QStringLiteral("select * from TestResult where PKID=:id"),
                        {{QStringLiteral("id"), added.first()}}));
                    // Matches the score typed without leaving its cell.
                    EXPECT_EQ(saved.field(QStringLiteral("ZGScores")).asFloat(), selfScore(ct).toDouble());
                    // Marked as uploaded, since the end also sent it.
                    EXPECT_EQ(saved.field(QStringLiteral("IsUploaded")).asInteger(), 1);
                    const QString answerFile = saved.field(QStringLiteral("AnswerFileName")).asString();
                    // Only the first format writes an answer file, found under the program
                    // directory; the second saves an empty name.
                    if (ct == ctFirst)
                        EXPECT_TRUE(QFileInfo(base::programPath(answerFile)).isFile()) << answerFile.toStdString();
                    else
                        EXPECT_EQ(answerFile, QString());
                    // Exactly one upload, and it goes to the path of this format.
                    EXPECT_EQ(sentCount(format.sentTo), 1);
                    EXPECT_EQ(sentPapers + sentResults, 1);
                }

    // The reviews of the test records and of the wrong-question book go with their form: nothing
    // is asked, saved or sent.
    for (const bool book : {false, true})
        for (const TCswType ct : {ctFirst, ctSecond}) {
            SCOPED_TRACE(QStringLiteral("%1, format %2")
                             .arg(book ? "wrong-question book" : "test records")
                             .arg(ct + 1)
                             .toStdString());
            // The forms below must find one of these results, so this part relies on the loop
            // above having saved committed attempts.
            const QStringList resultsBefore = resultIds(ct);
            platform.clearLog();
            takeRefreshes();
            std::unique_ptr<RecordForm> form;
            QPointer<QWidget> review;
            if (book) {
                auto errors = std::make_unique<TfrmErrorRecord>();
                errors->show();
                shell_testing::processPending();
                bool found = false;
                for (int r = 0; r < errors->qryErrorRecord.recordCount() && !found; ++r) {
                    errors->qryErrorRecord.moveTo(r);
                    found = resultsBefore.contains(errors->qryErrorRecord.field(QStringLiteral("PKID")).asString());
                }
                ASSERT_TRUE(found);
                // The window DisplayErrorQes returns shows the found row. Ownership of the form
                // moves to the RecordForm pointer.
                review = errors->DisplayErrorQes();
                form = std::move(errors);
            } else {
                auto records = std::make_unique<TfrmTestResult>();
                records->show();
                shell_testing::processPending();
                bool found = false;
                for (int r = 0; r < records->adoTestResult.recordCount() && !found; ++r) {
                    records->adoTestResult.moveTo(r);
                    found = resultsBefore.contains(records->adoTestResult.field(QStringLiteral("PKID")).asString());
                }
                ASSERT_TRUE(found);
                review = records->DisplayCsw();
                form = std::move(records);
            }
            ASSERT_TRUE(review);
            // Tracked so the destructor deletes it if the form leaves it behind.
            track(qobject_cast<TFrmPreviewBase *>(review.data()));
            QTest::mouseClick(form->imgClose, Qt::LeftButton);
            settle();
            EXPECT_FALSE(form->isVisible());
            // Once its form is closed, the shown window is either destroyed or hidden.
            EXPECT_TRUE(review.isNull() || !review->isVisible());
            // Destroying the form must destroy its window too.
            form.reset();
            settle();
            EXPECT_TRUE(review.isNull());
            EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
            // Showing saved results saves no new result, sends nothing and announces nothing.
            EXPECT_EQ(resultIds(ct), resultsBefore);
            EXPECT_EQ(sentCount(testplatform::kUploadPaperPath) + sentCount(testplatform::kUploadPath), 0);
            EXPECT_EQ(takeRefreshes(), QList<int>());
        }
}

// The system asks the program to stop while paper windows of both formats are open, committed
// and not, with no opener: the stop ends the message loop, and the main window's close then
// closes every one without a question. A committed attempt is saved as its close saves it,
// but neither sent nor summed up nor announced, since the program is ending; an unfinished one
// is dropped.
TEST_F(PaperWindowEndsTest, SystemStopClosesEveryPaperWindowWithoutAsking)
{
    preparePapers();
    TfrmMain mainForm;
    mainForm.setScreenSize(QSize(1440, 900));
    mainForm.show();
    g_MainHandle.store(mainWindow.handle());
    // One committed and one uncommitted window per format, four in all, each opened without an
    // opener.
    QList<QPointer<TFrmPreviewBase>> open;
    QMap<TCswType, QStringList> before;
    for (const TCswType ct : {ctFirst, ctSecond}) {
        before[ct] = resultIds(ct);
        for (const bool committed : {true, false}) {
            QPointer<TFrmPreviewBase> w = openWithoutOpener(ct);
            ASSERT_TRUE(w);
            if (committed)
                commit(*w, ct);
            open << w;
        }
    }
    ASSERT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    platform.clearLog();
    takeRefreshes();

    // The watcher runs endAtSystemRequest when the raised SIGTERM arrives.
    win::installStopSignals();
    win::watchStopSignals([&] { mainForm.endAtSystemRequest(); });
    ::raise(SIGTERM);
    // As the program runs: the loop ends, then the main window closes.
    EXPECT_EQ(win::runMessageLoop(), 0);
    EXPECT_TRUE(mainForm.close());
    settle();

    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    // Every paper window is destroyed by the main window's close.
    for (const QPointer<TFrmPreviewBase> &w : open)
        EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(win::terminateRequested());
    // The ending program announces nothing and sends nothing.
    EXPECT_EQ(takeRefreshes(), QList<int>());
    EXPECT_EQ(platform.requestCount(QString::fromLatin1(testplatform::kUploadPaperPath))
            + platform.requestCount(QString::fromLatin1(testplatform::kUploadPath)),
        0);
    // For each format, only the committed attempt is saved, with its typed score, and it is left
    // marked as not uploaded.
    for (const TCswType ct : {ctFirst, ctSecond}) {
        SCOPED_TRACE(ct + 1);
        QStringList added = resultIds(ct);
        for (const QString &id : before[ct])
            added.removeOne(id);
        ASSERT_EQ(added.size(), 1);
        db::Recordset saved;
        ASSERT_TRUE(saved.open(conn(), QStringLiteral("select * from TestResult where PKID=:id"),
            {{QStringLiteral("id"), added.first()}}));
        EXPECT_EQ(saved.field(QStringLiteral("ZGScores")).asFloat(), selfScore(ct).toDouble());
        EXPECT_EQ(saved.field(QStringLiteral("IsUploaded")).asInteger(), 0);
    }
    // The request set by the stop is cleared, so it does not carry over to later tests.
    win::resetTerminateRequest();
    // The test program answers these as usual again.
    for (const int number : {SIGTERM, SIGHUP, SIGINT})
        std::signal(number, SIG_DFL);
}

} // namespace
