#include "client/shell/MainForm.h"
#include "client/browse/PlatformPages.h"
#include "client/data/DM.h"
#include "client/data/Global.h"
#include "client/data/WindowMessages.h"
#include "client/shell/ShowFrameBase.h"
#include "client/widgets/Background.h"
#include "client/widgets/CommonImage.h"
#include "client/widgets/ImageControl.h"
#include "platform/win/Application.h"
#include "platform/win/ExceptionHook.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/TempProgramDir.h"
#include "tests/support/TestPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

using namespace shell_testing;

namespace {

// The auth value the cookie address carries. Expected URLs are built from it literally, so it must
// match what PlatformPages writes.
const QString kAuth = QStringLiteral("A81C07F4E6B25D90C3F718E4B0A62D5C");

// One entry per tile form the factory ran. backgroundShown is sampled inside the dialog body, so
// it tells whether the dim was up while the form was modal, not afterwards.
struct TileFormCall {
    int tile;
    QWidget *owner;
    bool backgroundShown;
};

// One entry per web page the page factory ran; the URL and caption are exactly what the form
// passed, and the dim is sampled while the page is modal.
struct PageCall {
    QString url;
    QString caption;
    QWidget *owner;
    bool backgroundShown;
};

// Shared state for the main-window tests. The lambdas installed in SetUp write into the counters
// and lists below, and tests read them after posting messages.
class MainFormTest : public ::testing::Test {
protected:
    // The seams must hold the fakes before start() constructs the form. Globals and the terminate
    // flag are cleared first, so a previous test's sign-in or close request cannot leak in.
    void SetUp() override
    {
        qunsetenv("CORVELLO_PLATFORM");
        win::resetTerminateRequest();
        resetGlobals();
        resetMainFormSeams();
        linkPictures(dir.path());
        dm = std::make_unique<TfrmDM>();
        MainFormSeams &s = mainFormSeams();
        // Each sign-in request builds a fresh dialog. Its body runs only when the dialog is
        // executed: it samples the dim, runs the optional loginBody hook and returns loginResult.
        // loginResult is Rejected unless a test accepts.
        s.createLoginDialog = [this] {
            ++loginCalls;
            return std::make_unique<ScriptedDialog>(nullptr, [this] {
                loginBackgroundShown = form->background() && form->background()->isVisible();
                if (loginBody)
                    loginBody();
                return loginResult;
            });
        };
        // Every tile form is accepted. tileBody lets a test post more messages while the form is
        // open, to check re-entrancy.
        s.createTileForm = [this](int tile, QWidget *owner) -> std::unique_ptr<QDialog> {
            return std::make_unique<ScriptedDialog>(owner, [this, tile, owner] {
                tileCalls.append({tile, owner, form->background() && form->background()->isVisible()});
                if (tileBody)
                    tileBody();
                return int(QDialog::Accepted);
            });
        };
        // Page forms have no hook; they only record the URL, the caption, the owner and the dim
        // state, and accept.
        s.createWebPageForm
            = [this](QWidget *owner, const QString &url, const QString &caption) -> std::unique_ptr<QDialog> {
            return std::make_unique<ScriptedDialog>(owner, [this, owner, url, caption] {
                pageCalls.append({url, caption, owner, form->background() && form->background()->isVisible()});
                return int(QDialog::Accepted);
            });
        };
        // The cycle starters only record which timer they were handed, so no download or upload
        // runs. A test can see which timer the form gave to each cycle.
        s.startDownloadCycle = [this](QTimer *t) { downloadTimers.append(t); };
        s.startUploadCycle = [this](QTimer *t) { uploadTimers.append(t); };
        // The counter is shared with the form, so a test can set counts or make it fail after
        // sign-in and see the effect on the next refresh message.
        s.unCompleteCounter = counter;
    }
    // Undoes SetUp in reverse. The form is destroyed first, so its destructor runs while the data
    // module and the fake seams still exist; the hook-count and handle checks rely on this.
    void TearDown() override
    {
        form.reset();
        dm.reset();
        resetMainFormSeams();
        resetGlobals();
        win::resetTerminateRequest();
        qunsetenv("CORVELLO_PLATFORM");
    }

    // The fixed 1440×900 screen makes every position assertion deterministic. Showing the form
    // lets its start timer fire during later event processing, which is how the first sign-in
    // dialog appears without a posted message.
    TfrmMain &start()
    {
        form = std::make_unique<TfrmMain>();
        form->setScreenSize(QSize(1440, 900));
        form->show();
        processPending();
        return *form;
    }
    // Drains the queue after posting, so the handler has run before the caller asserts. Handlers
    // that open dialogs have returned by then, because the scripted dialogs finish synchronously.
    void post(unsigned msg, quintptr w = 0)
    {
        win::postMessage(form->handle(), msg, w);
        processPending();
    }
    // loginResult is set to Accepted before the request, so the scripted dialog signs in. The
    // check is an EXPECT, so a failed sign-in is reported but the test still runs its own
    // assertions.
    TfrmMain &signedIn()
    {
        start();
        loginResult = QDialog::Accepted;
        post(WM_LOGINMESSAGE);
        EXPECT_TRUE(form->isSignedIn());
        return *form;
    }
    // Read after a dialog returns; tests expect it false, meaning the dim was taken down once the
    // modal form closed.
    bool backgroundVisible() const { return form->background() && form->background()->isVisible(); }

    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    std::unique_ptr<TfrmDM> dm;
    std::unique_ptr<TfrmMain> form;
    // Shared with the seam so the form and the test hold the same counter; the test writes counts
    // and failing, the form writes lastFrom and lastTo.
    std::shared_ptr<FakeCounter> counter = std::make_shared<FakeCounter>();

    int loginCalls = 0;
    // Rejected by default: a test that does not accept sees the sign-in cancelled.
    int loginResult = QDialog::Rejected;
    bool loginBackgroundShown = false;
    std::function<void()> loginBody;
    QList<TileFormCall> tileCalls;
    std::function<void()> tileBody;
    QList<PageCall> pageCalls;
    QList<QTimer *> downloadTimers, uploadTimers;
};

// The update seam must run exactly once, before the window handle exists and before the exception
// hook goes in. After that the handle and frmMain point at the form and one hook is added;
// destroying the form removes it and clears the handle.
TEST_F(MainFormTest, ConstructionRunsUpdateStepsThenNewUpdateThenInstallsItsHooks)
{
    // A shell script named like the updater drops a marker beside itself, so its launch can be
    // observed. The owner-execute bit is needed for it to run at all.
    dir.writeFile(
        QStringLiteral("NewUpdate.exe"), "#!/bin/sh\necho started > \"$(dirname \"$0\")/newupdate.marker\"\n");
    QFile::setPermissions(
        dir.file(QStringLiteral("NewUpdate.exe")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const int hooksBefore = win::installedExceptionHookCount();
    int updates = 0;
    // Assertions inside the seam check the order at the moment it runs: no main handle yet and no
    // hook added.
    mainFormSeams().startupUpdate = [&] {
        ++updates;
        // Before the window's own creation step.
        EXPECT_EQ(g_MainHandle.load(), 0u);
        EXPECT_EQ(win::installedExceptionHookCount(), hooksBefore);
    };
    form = std::make_unique<TfrmMain>();
    EXPECT_EQ(updates, 1);
    EXPECT_FALSE(form->isSecondInstance());
    EXPECT_EQ(g_MainHandle.load(), form->handle());
    EXPECT_EQ(frmMain, form.get());
    EXPECT_EQ(win::installedExceptionHookCount(), hooksBefore + 1);
    // The updater runs as a separate process, so the marker appears some time later; processUntil
    // polls rather than checking once.
    EXPECT_TRUE(processUntil([&] { return QFileInfo::exists(dir.file(QStringLiteral("newupdate.marker"))); }));
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("墨岚舟全科学习软件"));
    form.reset();
    EXPECT_EQ(win::installedExceptionHookCount(), hooksBefore);
    EXPECT_EQ(g_MainHandle.load(), 0u);
}

// Cancelling sign-in leaves every tile in ffsIniat, with no name, to-do opener or timers. A tile
// click then only asks for sign-in again; no tile form opens.
TEST_F(MainFormTest, StartTimerOpensSignInOverTheBackgroundAndCancelKeepsAskingForIt)
{
    start();
    // No message is posted here: the start timer alone must open the first sign-in dialog.
    EXPECT_TRUE(processUntil([&] { return loginCalls == 1; }));
    processPending();
    // The dim showed while the dialog ran and is hidden again once it was cancelled.
    EXPECT_TRUE(loginBackgroundShown);
    EXPECT_FALSE(backgroundVisible());
    EXPECT_FALSE(form->isSignedIn());
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(form->tile(n)->state(), ffsIniat);
    EXPECT_FALSE(form->lblName->isVisible());
    EXPECT_FALSE(form->imgMes->isVisible());
    EXPECT_FALSE(form->lblMes->isVisible());
    EXPECT_FALSE(form->tmrAutoDownLoadKejian.isActive());
    EXPECT_FALSE(form->tmrUploadDownLoad.isActive());
    // Any tile asks for the sign-in again.
    QTest::mouseClick(form->tile(7), Qt::LeftButton);
    processPending();
    EXPECT_EQ(loginCalls, 2);
    EXPECT_TRUE(tileCalls.isEmpty());
}

// Requests queued while the dialog is open are drained inside loginBody, and still only one dialog
// is built. After sign-in a further request opens nothing, and Timer1 is expected to stop.
TEST_F(MainFormTest, SignInRequestIsIgnoredWhileTheDialogIsOpenAndOnceSignedIn)
{
    start();
    loginResult = QDialog::Accepted;
    loginBody = [this] {
        // The start timer and a tile click both queued a request.
        win::postMessage(form->handle(), WM_LOGINMESSAGE, 0);
        win::postMessage(form->handle(), WM_LOGINMESSAGE, 0);
        processPending();
    };
    post(WM_LOGINMESSAGE);
    EXPECT_EQ(loginCalls, 1);
    EXPECT_TRUE(form->isSignedIn());
    loginBody = nullptr;
    post(WM_LOGINMESSAGE);
    // Timer1 must stop on its own once signed in; processUntil allows it time before loginCalls is
    // checked again.
    EXPECT_TRUE(processUntil([&] { return !form->Timer1.isActive(); }));
    processPending();
    EXPECT_EQ(loginCalls, 1);
}

// Sign-in switches all nine tiles to ffsWork and shows the name, photo, links and close picture.
// It lays them out on one line and starts both timers. With grade 5 and a previous grade 3, the
// stored previous grade becomes PreGradeFor(5), which is 4.
TEST_F(MainFormTest, SignInSwitchesTilesShowsNameAndLinksAndStartsTimers)
{
    g_UserInfo.update([](TUserInfo &u) {
        u.g_UserName = QStringLiteral("张小明");
        u.g_grade = 5;
        u.g_PreGrade = 3;
    });
    TfrmMain &f = signedIn();
    for (int n = 1; n <= 9; ++n)
        EXPECT_EQ(f.tile(n)->state(), ffsWork);
    EXPECT_EQ(f.lblName->text(), QStringLiteral("张小明"));
    for (QWidget *w :
        {static_cast<QWidget *>(f.lblName), static_cast<QWidget *>(f.imgPhoto), static_cast<QWidget *>(f.imgMes),
            static_cast<QWidget *>(f.lblMes), static_cast<QWidget *>(f.ImgCloudSpace),
            static_cast<QWidget *>(f.LblCloudSpace), static_cast<QWidget *>(f.ImgClassNet),
            static_cast<QWidget *>(f.LblClassNet), static_cast<QWidget *>(f.ImgSchoolSocial),
            static_cast<QWidget *>(f.LblSchoolSocial), static_cast<QWidget *>(f.imgClose)})
        EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();
    // The name sits level with the photo panel, offset by the rounded half of their height
    // difference, and 10 pixels right of the panel.
    EXPECT_EQ(f.lblName->y(), RoundHalfEven(f.pnlPhoto->height() - f.lblName->height(), 2) + f.pnlPhoto->y());
    EXPECT_EQ(f.lblName->x(), f.pnlPhoto->x() + f.pnlPhoto->width() + 10);
    // Each link follows the one before on the name's line: a picture 20 pixels after the previous
    // label, its label 5 pixels after the picture.
    const QList<QPair<QWidget *, int>> chain = {{f.ImgCloudSpace, 20}, {f.LblCloudSpace, 5}, {f.ImgClassNet, 20},
        {f.LblClassNet, 5}, {f.ImgSchoolSocial, 20}, {f.LblSchoolSocial, 5}};
    QWidget *prev = f.lblName;
    for (const auto &[w, gap] : chain) {
        EXPECT_EQ(w->x(), prev->x() + prev->width() + gap);
        EXPECT_EQ(w->y(), f.lblName->y());
        prev = w;
    }
    EXPECT_EQ(g_UserInfo.get().g_PreGrade, 4);
    EXPECT_TRUE(f.tmrUploadDownLoad.isActive());
    EXPECT_EQ(f.tmrUploadDownLoad.interval(), 30000);
    // The download timer fires first after 200 ms, then waits 60 s after each cycle.
    EXPECT_TRUE(processUntil([&] { return downloadTimers.size() == 1; }));
    EXPECT_EQ(downloadTimers.first(), &f.tmrAutoDownLoadKejian);
    EXPECT_FALSE(f.tmrAutoDownLoadKejian.isActive());
    EXPECT_EQ(f.tmrAutoDownLoadKejian.interval(), 60000);
    // Calling the upload handler directly hands the upload timer to its seam, so the test need not
    // wait the 30 s interval.
    f.tmrUploadDownLoadTimer();
    ASSERT_EQ(uploadTimers.size(), 1);
    EXPECT_EQ(uploadTimers.first(), &f.tmrUploadDownLoad);
    // Working tiles ask for their forms.
    QTest::mouseClick(f.tile(5), Qt::LeftButton);
    processPending();
    ASSERT_EQ(tileCalls.size(), 1);
    EXPECT_EQ(tileCalls.first().tile, 5);
}

// Left of the photo on the name's line, between the logo and the photo: right of the name the
// links already reach the close picture on the smaller screens.
TEST_F(MainFormTest, ToDoOpenerBesideTheNameOpensTheSummaryModallyOverTheDim)
{
    TfrmMain &f = signedIn();
    // The to-do label ends 20 pixels before the photo panel and its picture 5 pixels before the
    // label. Both are on the name's line and right of imgQkxx.
    EXPECT_FALSE(f.imgMes->picture().isNull());
    EXPECT_EQ(f.lblMes->text(), QStringLiteral("待办事项"));
    EXPECT_EQ(f.lblMes->x() + f.lblMes->width() + 20, f.pnlPhoto->x());
    EXPECT_EQ(f.imgMes->x() + f.imgMes->width() + 5, f.lblMes->x());
    EXPECT_EQ(f.imgMes->y(), f.lblName->y());
    EXPECT_EQ(f.lblMes->y(), f.lblName->y());
    EXPECT_GT(f.imgMes->x(), f.imgQkxx->x() + f.imgQkxx->width());
    // Both the picture and its label open it; the summary has no owner.
    for (QWidget *opener : {static_cast<QWidget *>(f.imgMes), static_cast<QWidget *>(f.lblMes)}) {
        tileCalls.clear();
        QTest::mouseClick(opener, Qt::LeftButton, {}, QPoint(3, 3));
        processPending();
        ASSERT_EQ(tileCalls.size(), 1);
        EXPECT_EQ(tileCalls[0].tile, kUncompleteTaskForm);
        EXPECT_EQ(tileCalls[0].owner, nullptr);
        EXPECT_TRUE(tileCalls[0].backgroundShown);
        EXPECT_FALSE(backgroundVisible());
    }
}

// PreGradeFor maps grades 1–3 and 7 to 3, 4–6 to 4, 9, 12 and 14 to 2 and 15 to 1. Any grade
// outside its table, such as 0, 8, 16 or -1, returns the fallback given as the second argument,
// here 99.
TEST(MainFormGrades, PreGradeTable)
{
    struct Case {
        int grade, expected;
    } cases[] = {{1, 3}, {2, 3}, {3, 3}, {7, 3}, {4, 4}, {5, 4}, {6, 4}, {9, 2}, {12, 2}, {14, 2}, {15, 1}, {0, 99},
        {8, 99}, {16, 99}, {-1, 99}};
    for (const Case &c : cases)
        EXPECT_EQ(PreGradeFor(c.grade, 99), c.expected) << c.grade;
}

// With the clock at 14:30, the count is taken from that day's midnight to the next one. A count of
// 12 shows a 31×31 badge 20 pixels in from tile 3's right edge and 10 above it, with the number
// centred across and 8 pixels down. A zero count hides both parts.
TEST_F(MainFormTest, BadgeShowsItsCountOnItsTileAndHidesAtZero)
{
    testing_support::FakeClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
    TfrmMain &f = signedIn();
    counter->counts[STKejian] = 12;
    post(WM_REFRESHUNCOMPLETE, STKejian);
    EXPECT_EQ(counter->lastFrom, QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    EXPECT_EQ(counter->lastTo, QDateTime(QDate(2024, 3, 6), QTime(0, 0)));
    const Badge *b = f.badgeForKind(STKejian);
    TShowFrameBase *t = f.tile(3);
    ASSERT_TRUE(b->img->isVisible());
    EXPECT_EQ(b->lbl->text(), QStringLiteral("12"));
    EXPECT_EQ(b->img->size(), QSize(31, 31));
    EXPECT_EQ(b->img->x(), t->x() + t->width() - 20);
    EXPECT_EQ(b->img->y(), t->y() - 10);
    EXPECT_EQ(b->lbl->x(), RoundHalfEven(b->img->width() - b->lbl->width(), 2) + b->img->x());
    EXPECT_EQ(b->lbl->y(), b->img->y() + 8);
    counter->counts[STKejian] = 0;
    post(WM_REFRESHUNCOMPLETE, STKejian);
    EXPECT_FALSE(b->img->isVisible());
    EXPECT_FALSE(b->lbl->isVisible());
}

// Each badge kind belongs to one tile, and both its picture and its number open that tile. So
// every kind opens twice. The class notice belongs to tile 9, which goes to the page factory: ten
// tile forms and two pages.
TEST_F(MainFormTest, EveryBadgeOpensTheFormOfItsTile)
{
    TfrmMain &f = signedIn();
    const QList<QPair<TSynType, int>> table = {
        {STKejian, 3}, {STPaper, 2}, {STHomework, 1}, {STTeacherReply, 8}, {STReCommandReading, 6}, {STClassNotice, 9}};
    for (const auto &[kind, tileNo] : table) {
        counter->counts[kind] = 3;
        post(WM_REFRESHUNCOMPLETE, kind);
        const Badge *b = f.badgeForKind(kind);
        ASSERT_TRUE(b->img->isVisible()) << kind;
        EXPECT_EQ(b->img->x(), f.tile(tileNo)->x() + f.tile(tileNo)->width() - 20) << kind;
        QTest::mouseClick(b->img, Qt::LeftButton, {}, QPoint(3, 3));
        processPending();
        QTest::mouseClick(b->lbl, Qt::LeftButton);
        processPending();
    }
    // Tile 9 is the resource page; the others go to the tile-form factory.
    QList<int> opened;
    for (const TileFormCall &c : tileCalls)
        opened << c.tile;
    EXPECT_EQ(opened, (QList<int> {3, 3, 2, 2, 1, 1, 8, 8, 6, 6}));
    EXPECT_EQ(pageCalls.size(), 2);
}

// Kinds without a badge, such as STTestResult or 200, never reach the counter, so lastFrom stays
// null. A failing count leaves the badge as it was and writes a TfrmMain exception entry to the
// error log, with no box.
TEST_F(MainFormTest, BadgeIgnoresOtherKindsAndLogsCountErrors)
{
    TfrmMain &f = signedIn();
    counter->counts[STTestResult] = 5;
    post(WM_REFRESHUNCOMPLETE, STTestResult);
    post(WM_REFRESHUNCOMPLETE, 200);
    EXPECT_EQ(counter->lastFrom, QDateTime());
    counter->counts[STPaper] = 2;
    post(WM_REFRESHUNCOMPLETE, STPaper);
    counter->failing = true;
    post(WM_REFRESHUNCOMPLETE, STPaper);
    EXPECT_TRUE(f.badgeForKind(STPaper)->img->isVisible()); // unchanged
    const QString log = errorLog(dir.path());
    EXPECT_TRUE(log.contains(QStringLiteral("SystemException********:"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ClassName: TfrmMain\r\nException:no such table: CswFiles")))
        << log.toStdString();
    EXPECT_TRUE(boxes.texts().isEmpty());
}

// Work messages 0 and 10 are outside 1–9 and open nothing. Tiles 1–3 open with no owner and no
// dim; tiles 4–8 are owned by the form over the dim. Tile 9 opens the resource site through the
// cookie address, its caption padded with 14 spaces.
TEST_F(MainFormTest, WorkMessagesOpenEachTileFormTheWayItIsShown)
{
    TfrmMain &f = signedIn();
    g_Token.set(QStringLiteral("TOKEN9"));
    post(WM_WORKMESSAGE, 0);
    post(WM_WORKMESSAGE, 10);
    EXPECT_TRUE(tileCalls.isEmpty());
    EXPECT_TRUE(pageCalls.isEmpty());
    for (int n = 1; n <= 9; ++n)
        post(WM_WORKMESSAGE, quintptr(n));
    ASSERT_EQ(tileCalls.size(), 8);
    for (const TileFormCall &c : tileCalls) {
        SCOPED_TRACE(c.tile);
        // The material lists are full-screen themselves: no owner, no dimmed background.
        EXPECT_EQ(c.owner, c.tile <= 3 ? nullptr : &f);
        EXPECT_EQ(c.backgroundShown, c.tile > 3);
    }
    ASSERT_EQ(pageCalls.size(), 1);
    EXPECT_EQ(pageCalls[0].url,
        PlatformPages::passportPageUrl(QStringLiteral("TOKEN9"), PlatformPages::resourceSiteTarget()));
    EXPECT_EQ(pageCalls[0].caption, QString(14, ' ') + QStringLiteral("资源网"));
    EXPECT_EQ(pageCalls[0].owner, &f);
    EXPECT_TRUE(pageCalls[0].backgroundShown);
    EXPECT_FALSE(backgroundVisible());
}

// While a tile form is open, work messages queued behind it are dropped, including one for tile
// 9's page. tileBody posts only on the first call, so the later request in the test is not
// re-entered.
TEST_F(MainFormTest, WorkMessageArrivingWhileATileFormIsOpenIsDropped)
{
    signedIn();
    tileBody = [this] {
        if (tileCalls.size() > 1)
            return;
        // Two clicks were queued before the first was handled.
        win::postMessage(form->handle(), WM_WORKMESSAGE, 5);
        win::postMessage(form->handle(), WM_WORKMESSAGE, 9);
        processPending();
    };
    post(WM_WORKMESSAGE, 4);
    EXPECT_EQ(tileCalls.size(), 1);
    EXPECT_TRUE(pageCalls.isEmpty());
    EXPECT_FALSE(backgroundVisible());
    tileBody = nullptr;
    post(WM_WORKMESSAGE, 5); // closed again: the next request opens
    ASSERT_EQ(tileCalls.size(), 2);
    EXPECT_EQ(tileCalls[1].tile, 5);
}

// A refresh handled while a form is modal still updates the badge. The badge's centre lies under
// the background child, which covers the whole form rect, so the raised badge stays dimmed.
TEST_F(MainFormTest, BadgeRefreshReachesTheWindowBehindAnOpenForm)
{
    TfrmMain &f = signedIn();
    counter->counts[STHomework] = 4;
    bool dimmed = false;
    tileBody = [this, &dimmed] {
        win::postMessage(form->handle(), WM_REFRESHUNCOMPLETE, STHomework);
        processPending();
        // The dim is painted over the window itself: the badge brought to the front stays under it.
        const Badge *b = form->badgeForKind(STHomework);
        dimmed = b->lbl->isVisible() && form->childAt(b->lbl->geometry().center()) == form->background()
            && form->background()->geometry() == form->rect();
    };
    post(WM_WORKMESSAGE, 7);
    EXPECT_TRUE(f.badgeForKind(STHomework)->img->isVisible());
    EXPECT_TRUE(dimmed);
}

// The photo comes from photoName when that file loads. Otherwise the default name gets the sex
// appended before its extension: head\face.jpg with sex 1 gives head/face1.jpg, and sex 0 or 2
// give head/face0.jpg. A row with neither name uses 1.jpg beside the program.
TEST_F(MainFormTest, RefreshHeadLoadsPhotoOrDefaultBySex)
{
    g_CurUserId.set(QStringLiteral("stu1"));
    g_UserInfo.update([](TUserInfo &u) { u.g_UserName = QStringLiteral("李雷"); });
    TfrmMain &f = signedIn();
    auto image = [](QColor c) {
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(c);
        return img;
    };
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("head"))));
    ASSERT_TRUE(image(Qt::red).save(dir.file(QStringLiteral("head/face1.jpg"))));
    image(Qt::blue).save(dir.file(QStringLiteral("head/face0.jpg")));
    image(Qt::green).save(dir.file(QStringLiteral("own.png")));
    // 1.jpg is copied from the build directory, because the empty-row case and the closing check
    // both load it from the program folder.
    QFile::copy(QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/1.jpg"), dir.file(QStringLiteral("1.jpg")));
    auto loaded = [&](const QString &file) {
        ImageControl probe;
        LoadImageToTImage(dir.file(file), &probe);
        return probe.picture();
    };
    auto setRow = [&](const QString &photo, const QString &def, int sex) {
        dm->con1.execute(QStringLiteral("delete from UserInfo"));
        ASSERT_EQ(dm->con1.execute(
                      QStringLiteral(
                          "insert into UserInfo(UserId, photoName, defaultPhotoName, Sex) values('stu1', :p, :d, :s)"),
                      {{QStringLiteral("p"), photo}, {QStringLiteral("d"), def}, {QStringLiteral("s"), sex}}),
            1);
    };
    struct Case {
        QString photo, def;
        int sex;
        QString expected;
    } cases[] = {
        {QStringLiteral("missing.jpg"), QStringLiteral("head\\face.jpg"), 1, QStringLiteral("head/face1.jpg")},
        {QStringLiteral("missing.jpg"), QStringLiteral("head\\face.jpg"), 0, QStringLiteral("head/face0.jpg")},
        {QStringLiteral("missing.jpg"), QStringLiteral("head\\face.jpg"), 2, QStringLiteral("head/face0.jpg")},
        {QStringLiteral("own.png"), QStringLiteral("head\\face.jpg"), 1, QStringLiteral("own.png")},
        // A row without a default photo name uses the pictures beside the program.
        {QString(), QString(), 1, QStringLiteral("1.jpg")},
    };
    // Cases run in order against one form, so each refresh replaces the picture left by the one
    // before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        setRow(c.photo, c.def, c.sex);
        post(WM_REFRESHHEAD);
        const QImage expected = loaded(c.expected);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(f.imgPhoto->picture(), expected);
    }
    // Nothing to load leaves the picture as it was.
    setRow(QStringLiteral("missing.jpg"), QStringLiteral("nowhere\\x.jpg"), 1);
    // Neither file exists, so the picture stays the 1.jpg from the last case; the name is
    // unchanged and nothing is logged.
    post(WM_REFRESHHEAD);
    EXPECT_EQ(f.imgPhoto->picture(), loaded(QStringLiteral("1.jpg")));
    EXPECT_EQ(f.lblName->text(), QStringLiteral("李雷"));
    EXPECT_TRUE(errorLog(dir.path()).isEmpty());
}

// With the platform set to a local address, the cloud space target keeps the identity after its
// first three characters (yz_40172 gives /u/40172/MyHome). The class net target is a fixed path.
// Each is wrapped in the WCookie address with the auth, the token and the target.
TEST_F(MainFormTest, WebLinksOpenThroughThePassportCookieAddress)
{
    qputenv("CORVELLO_PLATFORM", "http://127.0.0.1:8123");
    g_UserInfo.update([](TUserInfo &u) { u.g_UserId = QStringLiteral("yz_40172"); });
    g_Token.set(QStringLiteral("T0K"));
    TfrmMain &f = signedIn();
    QTest::mouseClick(f.ImgCloudSpace, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(f.LblClassNet, Qt::LeftButton);
    processPending();
    ASSERT_EQ(pageCalls.size(), 2);
    const QString prefix
        = QStringLiteral("http://127.0.0.1:8123/api/WCookie?auth=") + kAuth + QStringLiteral("&token=T0K&url=");
    EXPECT_EQ(pageCalls[0].url, prefix + QStringLiteral("http://127.0.0.1:8123/u/40172/MyHome"));
    EXPECT_EQ(pageCalls[0].caption, QStringLiteral("              云空间"));
    EXPECT_EQ(pageCalls[1].url, prefix + QStringLiteral("http://127.0.0.1:8123/iframe/newclassdynamic"));
    EXPECT_EQ(pageCalls[1].caption, QStringLiteral("              班级网"));
    for (const PageCall &c : pageCalls) {
        EXPECT_EQ(c.owner, &f);
        EXPECT_TRUE(c.backgroundShown);
    }
}

// A trailing slash on the platform address gives no doubled slash in targets. Only the first three
// characters of the identity are dropped, so yz_yz_5 keeps yz_5. With the variable unset, the
// address still starts with http but is not the local one.
TEST(PlatformPagesUrls, TargetsAndTheCookieAddress)
{
    qputenv("CORVELLO_PLATFORM", "http://127.0.0.1:8123/");
    // Exactly three leading characters of the identity go.
    EXPECT_EQ(
        PlatformPages::cloudSpaceTarget(QStringLiteral("yz_5")), QStringLiteral("http://127.0.0.1:8123/u/5/MyHome"));
    EXPECT_EQ(PlatformPages::cloudSpaceTarget(QStringLiteral("yz_yz_5")),
        QStringLiteral("http://127.0.0.1:8123/u/yz_5/MyHome"));
    EXPECT_EQ(PlatformPages::schoolSocialTarget(QStringLiteral("s1")), QStringLiteral("http://127.0.0.1:8123/s1"));
    EXPECT_EQ(PlatformPages::resourceSiteTarget(), QStringLiteral("http://127.0.0.1:8123/usercenter/index"));
    // The target goes in verbatim, its own query included.
    EXPECT_EQ(PlatformPages::passportPageUrl(QStringLiteral("t"), QStringLiteral("http://x/a?b=1&c=2")),
        QStringLiteral(
            "http://127.0.0.1:8123/api/WCookie?auth=A81C07F4E6B25D90C3F718E4B0A62D5C&token=t&url=http://x/a?b=1&c=2"));
    EXPECT_EQ(PlatformPages::domainLookupUrl(QStringLiteral("yz_7")),
        QStringLiteral("http://127.0.0.1:8123/GetDomain.ashx?data=<SchoolDomain><UserId>yz_7</UserId></SchoolDomain>"));
    qunsetenv("CORVELLO_PLATFORM");
    EXPECT_TRUE(PlatformPages::passportPageUrl({}, {}).startsWith(QStringLiteral("http://")));
    EXPECT_FALSE(PlatformPages::passportPageUrl({}, {}).contains(QStringLiteral("127.0.0.1")));
}

// parseDomainReply takes a Domain element directly under the root, whatever the root is called,
// and an empty Domain gives an empty string. A non-XML reply, one with no Domain child, a nested
// Domain, an unterminated document or an empty reply gives no value and sets the error text.
TEST(PlatformPagesUrls, DomainReplies)
{
    struct Case {
        const char *reply;
        bool ok;
        const char *domain;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><SchoolDomain><Domain>no1</Domain></SchoolDomain>", true, "no1"},
        {"<R><Result>0</Result><Domain>青梧</Domain></R>", true, "青梧"},
        {"<R><Domain/></R>", true, ""},
        {"1", false, ""},
        {"<R><Result>1</Result></R>", false, ""},
        {"<R><X><Domain>deep</Domain></X></R>", false, ""},
        {"<R><Domain>x", false, ""},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        QString error;
        const auto d = PlatformPages::parseDomainReply(QString::fromUtf8(c.reply), &error);
        EXPECT_EQ(d.has_value(), c.ok) << c.reply;
        if (d)
            EXPECT_EQ(*d, QString::fromUtf8(c.domain));
        else
            EXPECT_FALSE(error.isEmpty());
    }
}

// Points the platform variable at a local TestPlatform and sets the identity and token before
// sign-in, so the domain lookup and the page URLs are built from them.
class SchoolDomainTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        qputenv("CORVELLO_PLATFORM", platform.baseUrl().toUtf8());
        g_UserInfo.update([](TUserInfo &u) { u.g_UserId = QStringLiteral("yz_88"); });
        g_Token.set(QStringLiteral("TK"));
    }
    testing_support::TestPlatform platform;
};

// The lookup goes out as a POST with an empty body and the request XML in the data query. The
// reply's domain qw42 becomes the target base/qw42, opened through the cookie address over the
// dim.
TEST_F(SchoolDomainTest, GoodReplyOpensTheCommunityPage)
{
    platform.setReply("POST", QStringLiteral("/GetDomain.ashx"),
        testplatform::Reply::xml(QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><SchoolDomain><Domain>qw42</Domain></SchoolDomain>")));
    TfrmMain &f = signedIn();
    QTest::mouseClick(f.LblSchoolSocial, Qt::LeftButton);
    processPending();
    const auto requests = platform.requests(QStringLiteral("/GetDomain.ashx"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QByteArray("POST"));
    EXPECT_TRUE(requests[0].body.isEmpty());
    EXPECT_EQ(requests[0].queryValue(QStringLiteral("data")),
        QStringLiteral("<SchoolDomain><UserId>yz_88</UserId></SchoolDomain>"));
    ASSERT_EQ(pageCalls.size(), 1);
    EXPECT_EQ(pageCalls[0].url,
        platform.baseUrl() + QStringLiteral("/api/WCookie?auth=") + kAuth + QStringLiteral("&token=TK&url=")
            + platform.baseUrl() + QStringLiteral("/qw42"));
    EXPECT_EQ(pageCalls[0].caption, QString(14, ' ') + QStringLiteral("学校社区"));
    EXPECT_TRUE(pageCalls[0].backgroundShown);
    EXPECT_FALSE(backgroundVisible());
}

// A reply of "1" opens nothing, shows no box and logs a TfrmMain exception. A server error is
// logged the same way, so the log then holds two SystemException entries.
TEST_F(SchoolDomainTest, BadReplyOpensNothingAndGoesToTheErrorLog)
{
    platform.setReply("POST", QStringLiteral("/GetDomain.ashx"), testplatform::Reply::text(QStringLiteral("1")));
    TfrmMain &f = signedIn();
    QTest::mouseClick(f.ImgSchoolSocial, Qt::LeftButton, {}, QPoint(2, 2));
    processPending();
    EXPECT_EQ(platform.requestCount(QStringLiteral("/GetDomain.ashx")), 1);
    EXPECT_TRUE(pageCalls.isEmpty());
    EXPECT_FALSE(backgroundVisible());
    EXPECT_TRUE(boxes.texts().isEmpty());
    const QString log = errorLog(dir.path());
    EXPECT_TRUE(log.contains(QStringLiteral(":SystemException********:\r\nClassName: TfrmMain\r\nException:")))
        << log.toStdString();
    // A failed request ("1" from the form post) reads the same way.
    platform.setFault(QStringLiteral("/GetDomain.ashx"), testplatform::Fault::ServerError);
    QTest::mouseClick(f.LblSchoolSocial, Qt::LeftButton);
    processPending();
    EXPECT_TRUE(pageCalls.isEmpty());
    EXPECT_EQ(errorLog(dir.path()).count(QStringLiteral("SystemException")), 2);
}

// While a scoped hook is installed, reports reach it instead of the error log. After remove(),
// they go to the log with their class name. Removing an older hook leaves a newer one in place, so
// the older one receives nothing.
TEST_F(MainFormTest, EachWindowRemovesOnlyItsOwnExceptionHook)
{
    start();
    QStringList paperErrors;
    {
        // The paper window puts its own hook in and takes it out when it closes.
        win::ScopedExceptionHook paper([&](const QString &cls, const QString &msg) { paperErrors << cls + ':' + msg; });
        win::reportException(QStringLiteral("TFrmPreview"), QStringLiteral("first"));
        paper.remove();
        win::reportException(QStringLiteral("TFrmPreview"), QStringLiteral("second"));
    }
    EXPECT_EQ(paperErrors, QStringList {QStringLiteral("TFrmPreview:first")});
    const QString log = errorLog(dir.path());
    EXPECT_FALSE(log.contains(QStringLiteral("Exception:first")));
    EXPECT_TRUE(log.contains(QStringLiteral("ClassName: TFrmPreview\r\nException:second"))) << log.toStdString();

    // A hook installed earlier and removed later leaves the newer one in place.
    QStringList older;
    auto early = std::make_unique<win::ScopedExceptionHook>([&](const QString &, const QString &m) { older << m; });
    win::ScopedExceptionHook late([&](const QString &, const QString &) {});
    early.reset();
    win::reportException(QStringLiteral("X"), QStringLiteral("third"));
    EXPECT_TRUE(older.isEmpty());
}

// SC_MINIMIZE minimises and SC_RESTORE returns the window to full screen; other system commands
// leave the state as it is.
TEST_F(MainFormTest, RestoreAndMinimiseRequests)
{
    TfrmMain &f = start();
    post(WM_SYSCOMMAND, SC_MINIMIZE);
    EXPECT_TRUE(f.isMinimized());
    post(WM_SYSCOMMAND, 0xF030); // maximise: not ours
    EXPECT_TRUE(f.isMinimized());
    post(WM_SYSCOMMAND, SC_RESTORE);
    EXPECT_FALSE(f.isMinimized());
    EXPECT_TRUE(f.windowState() & Qt::WindowFullScreen);
}

// Both the close picture and any close() set the program's terminate request at once, without a
// confirmation box; the flag is reset between the two checks so each is seen alone.
TEST_F(MainFormTest, ClosePictureAndAnyCloseRequestEndTheProgram)
{
    TfrmMain &f = start();
    EXPECT_FALSE(win::terminateRequested());
    QTest::mouseClick(f.imgClose, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(win::terminateRequested());
    win::resetTerminateRequest();
    f.close();
    EXPECT_TRUE(win::terminateRequested());
    EXPECT_TRUE(boxes.texts().isEmpty()); // no confirmation
}

} // namespace
