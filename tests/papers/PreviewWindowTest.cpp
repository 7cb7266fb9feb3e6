// The paper window's flow: the factory, showing, the close question, the closing order of a
// committed attempt, and the opener.

#include "tests/papers/PaperWindowFixture.h"

#include "client/data/CommonNet.h"
#include "client/data/DM.h"
#include "client/data/WindowMessages.h"
#include "client/papers/GatherTestResult.h"
#include "client/papers/PaperOpener.h"
#include "client/papers/PreviewForms.h"
#include "client/widgets/Background.h"
#include "client/widgets/ClickLabel.h"
#include "client/widgets/ShowProgress.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/richcontrols/ImageButton.h"
#include "platform/richview/RichView.h"
#include "platform/win/ExceptionHook.h"
#include "tests/support/DbQueries.h"
#include "tests/support/OnDisplay.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace paper_test;

namespace {

QStringList g_log;

// Stands in for the opener and the main window: records the messages posted to it.
class Receiver : public QObject {
public:
    explicit Receiver(const QString &name) : m_name(name), handle(win::registerHandle(this)) { }
    ~Receiver() override { win::unregisterHandle(handle); }
    bool event(QEvent *e) override
    {
        if (e->type() != win::MessageEvent::eventType())
            return QObject::event(e);
        const auto *m = static_cast<win::MessageEvent *>(e);
        g_log << QStringLiteral("%1:%2:%3").arg(m_name).arg(m->msg).arg(m->wParam);
        return true;
    }
    QString m_name;
    win::Handle handle;
};

// Records what closing saves and uploads instead of touching the database and network.
class RecordingWindow : public TFrmPreviewBasicTest {
public:
    using TFrmPreviewBasicTest::TFrmPreviewBasicTest;
    TCurrentItem savedUnder;
    bool committing = false;
    bool stores = true; // the save stores the rows, or leaves them kept for later
    bool waitCursorAtSave = false;

protected:
    bool SaveCommittedAttempt(QString &TestID) override
    {
        savedUnder = TCurrentItem::fromGlobals();
        const QCursor *cursor = QApplication::overrideCursor();
        waitCursorAtSave = cursor && cursor->shape() == Qt::WaitCursor;
        g_log << QStringLiteral("save");
        if (stores)
            TestID = QStringLiteral("T1");
        return stores;
    }
    void UploadResults() override
    {
        g_log << QStringLiteral("upload");
        throw std::runtime_error("network gone"); // swallowed by closing
    }
    bool CommitOldPaper() override { return committing; }
    // Closing is what is tested here, not the reading of standard answers.
    void ShowOldPaper(QByteArray *stream, const TIntSet &errorSet) override
    {
        TFrmPreviewBase::ShowOldPaper(stream, errorSet);
    }
};

QByteArray smallPaper(int column, const QString &title = QStringLiteral("小测"), int subject = 3)
{
    return QStringLiteral(R"(<paper grade="9" subject="%1" category="2" Colume="%2" CourceID="c" Title="%3">)"
                          R"(<q id="1" type="1" level="1" difficulty="1" import="1" point="5" zkg="1">)"
                          R"(<txt StyleNo="0">题</txt><Choise Checked="1"/><Choise/></q></paper>)")
        .arg(subject)
        .arg(column)
        .arg(title)
        .toUtf8();
}

} // namespace

TEST_F(PaperWindowTest, FactoryKindsAndColumns)
{
    const std::pair<int, std::optional<TCswShowType>> columns[] = {
        {1, cstYaoDian},
        {2, cstBaseTest},
        {3, cstAbility},
        {4, cstYaoDian},
        {5, cstCompreTest},
        {6, cstYaoDian},
        {7, cstDuiZheng},
        {8, cstYaoDian},
        {0, std::nullopt},
        {9, std::nullopt},
        {99, std::nullopt},
        {-1, std::nullopt},
    };
    for (const auto &[column, kind] : columns)
        EXPECT_EQ(TFactory::GetShowTypebyColumn(column), kind) << column;

    const std::pair<TCswShowType, const char *> classes[] = {
        {cstYaoDian, "TFrmPreviewYaoDian"},
        {cstBaseTest, "TFrmPreviewBasicTest"},
        {cstCompreTest, "TFrmPreviewCompreTest"},
        {cstDuiZheng, "TFrmPreviewDZXYTest"},
        {cstAbility, "TFrmPreviewAbilityTest"},
        {cstErrRecord, "TFrmPreviewErrorTest"},
        {cstTestRecord, "TFrmPreviewHistoryRecord"},
        {cstWeekErr, "TFrmPreviewWeekError"},
    };
    QWidget owner;
    for (const auto &[kind, name] : classes) {
        QPointer<TFrmPreviewBase> w = TFactory::CreateTestForm(kind, QStringLiteral("ignored"), &owner);
        ASSERT_TRUE(w);
        EXPECT_STREQ(w->metaObject()->className(), name);
        EXPECT_EQ(w->parent(), &owner);
        // Creation values of the opening contract.
        EXPECT_EQ(w->PaperMode, 0);
        EXPECT_EQ(w->ct, ctFirst);
        EXPECT_EQ(w->CswShowType, cstYaoDian);
        EXPECT_EQ(w->ErrorQesNo, -1);
        EXPECT_EQ(w->CallFormHandle, 0u);
        EXPECT_FALSE(w->CswMemery);
        EXPECT_FALSE(w->UserAnswerMem);
    }
    EXPECT_EQ(TFactory::CreateTestForm(8, QString(), nullptr), nullptr);
    EXPECT_EQ(TFactory::CreateTestForm(-1, QString(), nullptr), nullptr);
}

TEST_F(PaperWindowTest, PageIsAtMost1024WideAndCentred)
{
    EXPECT_EQ(PageColumnsFor(1280).page, 1024);
    EXPECT_EQ(PageColumnsFor(1280).left, 128);
    EXPECT_EQ(PageColumnsFor(1000).page, 1000);
    EXPECT_EQ(PageColumnsFor(1000).left, 0);

    TFrmPreviewBase *w = openKind(cstYaoDian, {}, ctFirst, 1);
    // The test screen is 1440 wide.
    EXPECT_EQ(w->pageColumn()->width(), 1024);
    EXPECT_EQ(w->leftBand()->width(), 208);
    w->applyPageWidth(1280);
    w->resize(1280, 720);
    w->layout()->activate();
    EXPECT_EQ(w->pageColumn()->width(), 1024);
    EXPECT_EQ(w->leftBand()->width(), 128);
}

// Mode x column x answer: who is asked, who closes, who saves.
TEST_F(PaperWindowTest, CloseQueryMatrix)
{
    Receiver opener(QStringLiteral("opener"));
    Receiver mainWindow(QStringLiteral("main"));
    g_MainHandle = mainWindow.handle;
    for (int mode : {0, 1, 2})
        for (int column : {1, 2, 3, 4, 5, 6, 7, 8, 99})
            for (int answer : {int(win::IdYes), int(win::IdNo)}) {
                SCOPED_TRACE(
                    QStringLiteral("mode %1 column %2 answer %3").arg(mode).arg(column).arg(answer).toStdString());
                g_log.clear();
                boxes.clear();
                boxes.setAnswer(answer);
                QPointer<RecordingWindow> w = open(new RecordingWindow, {}, ctFirst, column);
                w->PaperMode = mode;
                w->CallFormHandle = opener.handle;
                const bool asks = mode == 0 && column != 1 && column != 4 && column != 6 && column != 99;
                const bool closes = !asks || answer == win::IdYes;
                const bool saves = mode == 2 && (column == 2 || column == 3 || column == 5 || column == 7);
                EXPECT_EQ(w->close(), closes);
                EXPECT_EQ(boxes.texts(),
                    asks ? QStringList {QStringLiteral("还没有提交试卷，您确认退出吗？")} : QStringList());
                if (asks) {
                    EXPECT_EQ(boxes.shown().front().caption, QStringLiteral("提示"));
                    EXPECT_EQ(boxes.shown().front().buttons, win::MbButtons::YesNo);
                }
                QCoreApplication::processEvents();
                const QStringList posted = {QStringLiteral("opener:%1:0").arg(WM_REFRESHSHOW),
                    QStringLiteral("main:%1:2").arg(WM_REFRESHUNCOMPLETE),
                    QStringLiteral("main:%1:1").arg(WM_REFRESHUNCOMPLETE)};
                const QStringList expected
                    = saves ? QStringList {QStringLiteral("save"), QStringLiteral("upload")} + posted : QStringList();
                EXPECT_EQ(g_log, expected);
                flushDeletes();
                EXPECT_EQ(w.isNull(), closes);
                delete w.data();
            }
}

TEST_F(PaperWindowTest, CommittedBasicTestClosesInOrder)
{
    Receiver opener(QStringLiteral("opener"));
    Receiver mainWindow(QStringLiteral("main"));
    g_MainHandle = mainWindow.handle;
    const QStringList refreshes = {QStringLiteral("opener:%1:0").arg(WM_REFRESHSHOW),
        QStringLiteral("main:%1:2").arg(WM_REFRESHUNCOMPLETE), QStringLiteral("main:%1:1").arg(WM_REFRESHUNCOMPLETE)};
    // Stored: uploaded and summed up at once. Kept for later: the upload cycle stores and sends
    // it, and the window goes as soon as the student was told; nothing of it to sum up yet.
    const struct {
        bool stores;
        QStringList steps;
    } cases[] = {
        {true, QStringList({QStringLiteral("save"), QStringLiteral("upload"), QStringLiteral("summary")}) + refreshes},
        {false, QStringList({QStringLiteral("save")}) + refreshes},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stores);
        g_log.clear();
        bool backgroundShown = false;
        QString summaryFor;
        paperWindowSeams().createGatherTestResult = [&](QWidget *owner, const QString &testId) {
            summaryFor = testId;
            auto dialog = std::make_unique<QDialog>(owner);
            QTimer::singleShot(0, dialog.get(), [&, owner, d = dialog.get()] {
                auto *bg = owner->findChild<TfrmBackground *>();
                backgroundShown = bg && bg->isVisible();
                g_log << QStringLiteral("summary");
                d->accept();
            });
            return dialog;
        };
        QPointer<RecordingWindow> w
            = open(new RecordingWindow, makePackage(QStringLiteral("f2"), 2, smallPaper(2)), ctFirst, 2);
        w->CallFormHandle = opener.handle;
        w->commitLabel()->show();
        w->stores = c.stores;

        // A refused commit keeps the attempt open; an accepted one hides the label for good.
        w->lblCommitClick();
        EXPECT_EQ(w->PaperMode, 0);
        EXPECT_TRUE(w->commitLabel()->isVisibleTo(w));
        EXPECT_TRUE(w->commitLabel()->isEnabled());
        w->committing = true;
        w->lblCommitClick();
        EXPECT_EQ(w->PaperMode, 2);
        EXPECT_FALSE(w->commitLabel()->isVisibleTo(w));

        w->lblCloseClick();
        paperWindowSeams().createGatherTestResult = nullptr;
        EXPECT_TRUE(boxes.texts().isEmpty());
        EXPECT_EQ(g_log, c.steps);
        EXPECT_EQ(backgroundShown, c.stores);
        EXPECT_EQ(summaryFor, c.stores ? QStringLiteral("T1") : QString());
        // The save's wait shows the wait cursor, and only the save's.
        EXPECT_TRUE(w->waitCursorAtSave);
        EXPECT_FALSE(QApplication::overrideCursor());
        flushDeletes();
        EXPECT_TRUE(w.isNull());
    }
}

// The summary of a committed basic test comes up on the screen over its paper window
// dimmed, itself undimmed, with its result grid in its own look.
TEST_F(PaperWindowTest, BasicTestSummaryShowsOverTheDimmedPaperWindow)
{
    CORVELLO_RUN_ON_DISPLAY();
    g_MainHandle = 0;
    auto dm = std::make_unique<TfrmDM>();
    testing_support::execOrFail(dm->con1,
        QStringLiteral("insert into TestResult(PKID, UserId, Grade, Subject, Version, Title, ColumnType, Scores, "
                       "Point, TestTime) values ('T1', 'stu1', 9, 3, 2, '第一单元', 2, 6, 10, 45000)"));
    QScreen *screen = QGuiApplication::primaryScreen();
    const auto pixel
        = [screen](QPoint at) { return screen->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0); };
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
            && std::abs(a.blue() - b.blue()) <= 3;
    };
    const QPoint outside(100, 450); // of the paper window, beside the summary
    const QColor groundColour = rc::colorFromBgr(15794169);
    const QColor titleColour = rc::colorFromBgr(10944478);
    QColor paper, dimmed, ground, title;
    bool summaryShown = false;
    paperWindowSeams().createGatherTestResult = [&](QWidget *owner, const QString &testId) {
        auto summary = std::make_unique<TfrmGatherTestResult>(testId, owner);
        QTimer::singleShot(0, summary.get(), [&, s = summary.get()] {
            summaryShown = QTest::qWaitForWindowExposed(s);
            // Black at its alpha over the paper.
            const double kept = (255 - TfrmBackground::kAlpha) / 255.0;
            const QColor expected(
                qRound(paper.red() * kept), qRound(paper.green() * kept), qRound(paper.blue() * kept));
            EXPECT_TRUE(QTest::qWaitFor([&] { return near(dimmed = pixel(outside), expected); }, 10000))
                << dimmed.name().toStdString() << " over " << paper.name().toStdString();
            // The summary's own colours, undimmed: its ground and its grid's title row.
            const QPoint corner = s->mapToGlobal(QPoint(10, 10));
            EXPECT_TRUE(QTest::qWaitFor([&] { return (ground = pixel(corner)) == groundColour; }, 10000))
                << ground.name().toStdString();
            const QPoint titleRow = s->grid()->horizontalHeader()->mapToGlobal(QPoint(3, 3));
            EXPECT_TRUE(QTest::qWaitFor([&] { return (title = pixel(titleRow)) == titleColour; }, 10000))
                << title.name().toStdString();
            s->lblCloseClick();
        });
        return summary;
    };
    QPointer<RecordingWindow> w
        = open(new RecordingWindow, makePackage(QStringLiteral("f2"), 2, smallPaper(2)), ctFirst, 2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // The paper's ground shows there once the window has painted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (paper = pixel(outside)) != Qt::black; }, 10000));
    w->committing = true;
    w->lblCommitClick();
    w->lblCloseClick();
    paperWindowSeams().createGatherTestResult = nullptr;
    ASSERT_TRUE(summaryShown);
    flushDeletes();
    EXPECT_TRUE(w.isNull());
}

// Each window keeps its own item and unpack folder: a second window cannot change what the
// first saves under, nor overwrite its files.
TEST_F(PaperWindowTest, WindowsKeepTheirOwnItemAndFolder)
{
    g_MainHandle = 0;
    // Left behind by a program that ended with its windows open: gone once a package opens.
    dir.writeFile(QStringLiteral("PreviewTemp/w1-1/F/old.png"), QByteArray("x"));
    RecordingWindow *a = open(new RecordingWindow,
        makePackage(QStringLiteral("same"), 2, smallPaper(2, QStringLiteral("甲卷"), 3), sampleMedia()), ctFirst, 2);
    RecordingWindow *b = open(new RecordingWindow,
        makePackage(QStringLiteral("same"), 5, smallPaper(5, QStringLiteral("乙卷"), 4)), ctFirst, 5);
    EXPECT_EQ(g_CurColumn.load(), 5);
    EXPECT_EQ(a->currentItem().column, 2);
    EXPECT_EQ(a->currentItem().subject, 3);
    EXPECT_EQ(a->currentItem().title, QStringLiteral("甲卷"));
    EXPECT_NE(a->folderName(), b->folderName());
    EXPECT_FALSE(QDir(dir.file(QStringLiteral("PreviewTemp/w1-1"))).exists());
    EXPECT_TRUE(QFile::exists(a->folderName() + QStringLiteral("Pic.PNG")));
    EXPECT_FALSE(QFile::exists(b->folderName() + QStringLiteral("Pic.PNG")));

    a->PaperMode = 2;
    EXPECT_TRUE(a->close());
    EXPECT_EQ(a->savedUnder.column, 2);
    EXPECT_EQ(a->savedUnder.subject, 3);
    EXPECT_EQ(a->savedUnder.title, QStringLiteral("甲卷"));
    const QString folderA = a->previewFolder();
    flushDeletes();
    EXPECT_FALSE(QDir(folderA).exists());
    EXPECT_TRUE(QDir(b->previewFolder()).exists());
}

TEST_F(PaperWindowTest, ClosingLeavesTheMainWindowsHooksAlone)
{
    win::ScopedExceptionHook mainHook([](const QString &, const QString &) {});
    const int before = win::installedExceptionHookCount();
    QPointer<TFrmPreviewBase> w = openKind(cstYaoDian, makePackage(QStringLiteral("k"), 1, smallPaper(1)), ctFirst, 1);
    w->lblCloseClick();
    flushDeletes();
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(mainHook.isInstalled());
    EXPECT_EQ(win::installedExceptionHookCount(), before);
}

TEST_F(PaperWindowTest, OpenerShowsTheRightWindowOrNone)
{
    Receiver list(QStringLiteral("list"));
    dir.writeFile(
        QStringLiteral("csw/student1/3/ok.csw"), makePackage(QStringLiteral("777"), 2, smallPaper(2), sampleMedia()));
    dir.writeFile(
        QStringLiteral("csw/student1/3/broken.csw"), makePackage(QStringLiteral("778"), 2, smallPaper(2)).left(40));
    dir.writeFile(
        QStringLiteral("csw/student1/3/badxml.mer"), makePackage(QStringLiteral("779"), 2, "<paper><q></paper>"));

    const auto request = [&](const QString &fileName, int columnType, const QString &date, const QString &fileId) {
        PaperOpenRequest r;
        r.fileName = fileName;
        r.columnType = columnType;
        r.ct = CswTypeOfFileName(fileName);
        r.publishDate = date;
        r.fileId = fileId;
        r.callFormHandle = list.handle;
        return r;
    };
    const PaperOpenRequest item
        = request(QStringLiteral("csw\\student1\\3\\OK.csw"), 2, QStringLiteral("2026-12-12"), QStringLiteral("F1"));
    QPointer<TFrmPreviewBase> w = OpenPaperItem(item);
    track(w);
    ASSERT_TRUE(w);
    EXPECT_STREQ(w->metaObject()->className(), "TFrmPreviewBasicTest");
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->ct, ctFirst);
    EXPECT_EQ(w->PaperMode, 0);
    EXPECT_EQ(w->FPublishDate, QStringLiteral("2026-12-12"));
    EXPECT_EQ(w->FCurCswFileName, item.fileName);
    EXPECT_EQ(w->FileId, QStringLiteral("F1"));
    EXPECT_EQ(w->CallFormHandle, list.handle);
    EXPECT_TRUE(w->folderName().startsWith(w->previewFolder()));
    EXPECT_TRUE(QFile::exists(w->folderName() + QStringLiteral("Pic.PNG")));
    EXPECT_GT(w->page()->document().itemCount(), 3);
    EXPECT_TRUE(boxes.texts().isEmpty());

    // Missing, damaged or unreadable packages: the message and no window.
    const int windowsBefore = int(QApplication::topLevelWidgets().size());
    for (const char *name :
        {"csw\\student1\\3\\gone.csw", "csw\\student1\\3\\broken.csw", "csw\\student1\\3\\badxml.mer", ""}) {
        boxes.clear();
        EXPECT_EQ(OpenPaperItem(request(QString::fromUtf8(name), 2, QString(), QString())), nullptr) << name;
        EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("没有找到对应课件")}) << name;
        flushDeletes();
    }
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windowsBefore);
    // A column without a show kind opens nothing.
    boxes.clear();
    EXPECT_EQ(OpenPaperItem(request(item.fileName, 9, {}, {})), nullptr);
}

// Without the network, or for grade class 1, closing uploads nothing now: the upload cycle
// sends the rows later.
TEST_F(PaperWindowTest, UploadWaitsForTheCycleOfflineOrInGradeClassOne)
{
    int progressWindows = 0;
    paperWindowSeams().createShowProgress = [&](QWidget *) {
        ++progressWindows;
        return std::unique_ptr<QWidget>();
    };
    struct Case {
        bool online;
        int preGrade;
    };
    for (const Case &c : {Case {false, 2}, Case {true, 1}}) {
        setNetworkCheck([c] { return c.online; });
        g_UserInfo.update([&](TUserInfo &u) { u.g_PreGrade = c.preGrade; });
        TFrmPreviewBase *w = openKind(cstBaseTest, {}, ctFirst, 2);
        w->UploadResults();
        EXPECT_EQ(w->IDownload, nullptr);
    }
    setNetworkCheck({});
    paperWindowSeams().createShowProgress = nullptr;
    EXPECT_EQ(progressWindows, 0);
}

// Online, closing shows the progress window over the uploads, owned by the paper window, and
// frees it after them.
TEST_F(PaperWindowTest, UploadShowsTheProgressWindowWhileItRuns)
{
    QPointer<QWidget> shown;
    QWidget *owner = nullptr;
    paperWindowSeams().createShowProgress = [&](QWidget *o) {
        owner = o;
        auto progress = std::make_unique<TfrmShowProgress>(o);
        shown = progress.get();
        return progress;
    };
    // Nothing is pending, so nothing is sent; should that change, a request still never
    // leaves this machine.
    {
        db::Connection conn;
        ASSERT_TRUE(openProgramDatabase(conn));
        conn.execute(QStringLiteral("update SysParams set ParamValue='http://127.0.0.1:9/' "
                                    "where ParamKey in ('WebServer','FtpServer','QesFtpServer')"));
    }
    setNetworkCheck([] { return true; });
    g_UserInfo.update([](TUserInfo &u) { u.g_PreGrade = 2; });
    TFrmPreviewBase *w = openKind(cstBaseTest, {}, ctFirst, 2);
    w->UploadResults();
    setNetworkCheck({});
    paperWindowSeams().createShowProgress = nullptr;
    EXPECT_EQ(owner, w);
    EXPECT_TRUE(shown.isNull()) << "freed after the uploads";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(w->IDownload, nullptr);
}

namespace {

// Commits as the basic test will: standard answers, the page's answers, the scores.
class CommittingWindow : public TFrmPreviewBasicTest {
public:
    using TFrmPreviewBasicTest::TFrmPreviewBasicTest;

protected:
    bool CommitOldPaper() override
    {
        FScores->WindowInfo.Item = TPaperItem::fromGlobals();
        FScores->GetStandardAnswer(XmlCswMemery, {});
        SyncOldUserAnswers();
        FScores->CalculateScores();
        return true;
    }
};

} // namespace

// A committed attempt is stored under its own window's item although a second window
// opened another paper before it closed.
TEST_F(PaperWindowTest, CommittedAttemptIsSavedUnderItsOwnItem)
{
    setNetworkCheck([] { return false; });
    g_CurUserId.set(QStringLiteral("student1"));
    g_MainHandle = 0;
    auto dm = std::make_unique<TfrmDM>();
    CommittingWindow *a = open(new CommittingWindow,
        makePackage(QStringLiteral("771"), 2, smallPaper(2, QStringLiteral("甲卷"), 3)), ctFirst, 2);
    a->FCurCswFileName = QStringLiteral("Paper\\student1\\3\\771.csw");
    a->FileId = QStringLiteral("771");
    a->lblCommitClick();
    ASSERT_EQ(a->PaperMode, 2);
    open(new TFrmPreviewCompreTest, makePackage(QStringLiteral("772"), 5, smallPaper(5, QStringLiteral("乙卷"), 4)),
        ctFirst, 5);
    ASSERT_EQ(g_CurSubject.load(), 4);

    EXPECT_TRUE(a->close());
    db::Recordset rs;
    ASSERT_TRUE(rs.open(dm->con1, QStringLiteral("select Subject, ColumnType, Title, FileId, UserId from TestResult")));
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.field(QStringLiteral("Subject")).value().toInt(), 3);
    EXPECT_EQ(rs.field(QStringLiteral("ColumnType")).value().toInt(), 2);
    EXPECT_EQ(rs.field(QStringLiteral("Title")).value().toString(), QStringLiteral("甲卷"));
    EXPECT_EQ(rs.field(QStringLiteral("FileId")).value().toString(), QStringLiteral("771"));
    setNetworkCheck({});
    flushDeletes();
}

// A commit is on disk as soon as it is scored, before the weekly collection may wait for
// another program's lock or ask anything: here the week's folder cannot be made, and when its
// box comes the attempt is kept already. In both formats.
TEST_F(PaperWindowTest, CommitIsKeptBeforeTheWeeklyCollectionsBox)
{
    g_CurUserId.set(QStringLiteral("student1"));
    g_MainHandle = 0;
    auto dm = std::make_unique<TfrmDM>();
    dir.writeFile(QStringLiteral("csw/student1/3/WeekErrorList"), "a file where the folder goes");
    struct AtTheBox final : win::IMessageBoxBackend {
        QString pending;
        QStringList seen; // each box's text, with the attempts on disk when it came
        int show(const win::MessageBoxRequest &r) override
        {
            seen << QStringLiteral("%1 %2").arg(r.text).arg(
                QDir(pending).entryList({QStringLiteral("*.attempt")}, QDir::Files).size());
            return win::IdOk;
        }
    } box;
    box.pending = dir.file(QStringLiteral("csw/student1/pending"));
    win::setMessageBoxBackend(&box);
    const QByteArray paper
        = QStringLiteral(R"(<paper grade="9" subject="3" category="2" Colume="3" CourceID="c" Title="卷">)"
                         R"(<q id="1" ExciseIndex="1" type="1" level="1" difficulty="1" import="1" point="5" )"
                         R"(zkg="1"><txt StyleNo="0">题</txt><Choise Checked="1"/><Choise/></q></paper>)")
              .toUtf8();
    for (TCswType ct : {ctFirst, ctSecond}) {
        SCOPED_TRACE(int(ct));
        TFrmPreviewBase *w = openKind(cstAbility, makePackage(QStringLiteral("a"), 3, paper), ct, 3);
        const rv::Document &doc = w->page()->document();
        for (QWidget *c : doc.controlsBetween(0, doc.itemCount() - 1))
            if (auto *b = qobject_cast<rc::ImageButton *>(c); b && b->objectName() == QLatin1String("Choise"))
                b->setImageIndex(1); // the second, wrong option last
        w->lblCommitClick();
        ASSERT_EQ(w->PaperMode, 2);
    }
    win::setMessageBoxBackend(&boxes);
    EXPECT_EQ(box.seen,
        QStringList({QStringLiteral("创建周错题记录文件失败 1"), QStringLiteral("创建周错题记录文件失败 2")}));
}

// The wrong questions of a commit go to the weekly collection of the committing window's own
// subject, although a second window opened a paper of another subject before the commit:
// the folder, the file and the WeekErrorQes row, in both formats.
TEST_F(PaperWindowTest, WeeklyRecordGoesUnderTheWindowsOwnSubject)
{
    g_CurUserId.set(QStringLiteral("student1"));
    g_MainHandle = 0;
    auto dm = std::make_unique<TfrmDM>();
    // Both generations read this paper: the first by `id`, the second by `ExciseIndex`.
    auto paper = [](int subject) {
        return QStringLiteral(R"(<paper grade="9" subject="%1" category="2" Colume="3" CourceID="c" Title="卷">)"
                              R"(<q id="1" ExciseIndex="1" type="1" level="1" difficulty="1" import="1" point="5" )"
                              R"(zkg="1"><txt StyleNo="0">题</txt><Choise Checked="1"/><Choise/></q></paper>)")
            .arg(subject)
            .toUtf8();
    };
    for (TCswType ct : {ctFirst, ctSecond}) {
        SCOPED_TRACE(int(ct));
        TFrmPreviewBase *a = openKind(cstAbility, makePackage(QStringLiteral("a"), 3, paper(3)), ct, 3);
        openKind(cstAbility, makePackage(QStringLiteral("b"), 3, paper(4)), ct, 3);
        ASSERT_EQ(g_CurSubject.load(), 4);
        std::vector<rc::ImageButton *> options;
        const rv::Document &doc = a->page()->document();
        for (QWidget *c : doc.controlsBetween(0, doc.itemCount() - 1))
            if (auto *b = qobject_cast<rc::ImageButton *>(c); b && b->objectName() == QLatin1String("Choise"))
                options.push_back(b);
        ASSERT_EQ(options.size(), 2u);
        options[1]->setImageIndex(1);
        a->lblCommitClick();
        ASSERT_EQ(a->PaperMode, 2);
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join('|').toStdString();
    }
    db::Recordset rs;
    ASSERT_TRUE(rs.open(dm->con1, QStringLiteral("select Subject, ErrorFileName from WeekErrorQes order by rowid")));
    ASSERT_EQ(rs.recordCount(), 2);
    for (rs.first(); !rs.eof(); rs.next()) {
        const QString name = rs.field(1).asString();
        EXPECT_EQ(rs.field(0).value().toInt(), 3) << name.toStdString();
        EXPECT_TRUE(name.startsWith(QStringLiteral("csw\\student1\\3\\WeekErrorList\\"))) << name.toStdString();
        EXPECT_TRUE(QFile::exists(dir.file(name))) << name.toStdString();
    }
    EXPECT_FALSE(QDir(dir.file(QStringLiteral("csw/student1/4"))).exists());
}
