/*
 * Checks the main form's tile layout, first through its pure helpers and then through a shown
 * form. The helpers are half-to-even rounding, sorting a screen size into a class, the area
 * parameters of each class and the origin of the next tile. The LayoutTest fixture links the
 * pictures and makes a data module, then shows a fresh form at a chosen screen size. The form
 * tests cover: nine tiles three to a row inside the area; small screens refused; a broken picture
 * logged as a SystemException; pictures decoded ahead matching the ones the layout loads; hover
 * picture swaps; and the messages tile clicks post.
 */
#include "client/shell/TileLayout.h"
#include "client/data/DM.h"
#include "client/data/WindowMessages.h"
#include "client/shell/MainForm.h"
#include "client/shell/ShowFrameBase.h"
#include "client/widgets/FormPicture.h"
#include "platform/win/Application.h"
#include "tests/support/FakeMessageBox.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/TempProgramDir.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace shell_testing;

namespace {

// RoundHalfEven rounds num/den to the nearest integer and sends exact halves to the even
// neighbour. For example, 5/2 = 2.5 gives 2, 7/2 = 3.5 gives 4, and -3/2 and -5/2 both give -2.
// Other fractions round normally: 7/4 = 1.75 gives 2 and 2/3 gives 1.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour)
{
    struct Case {
        qint64 num, den;
        int expected;
    } cases[] = {
        {1, 2, 0},
        {5, 2, 2},
        {7, 2, 4},
        {339, 2, 170},
        {-1, 2, 0},
        {-3, 2, -2},
        {-5, 2, -2},
        {7, 4, 2},
        {5, 4, 1},
        {0, 3, 0},
        {2, 3, 1},
        {-2, 3, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RoundHalfEven(c.num, c.den), c.expected) << c.num << "/" << c.den;
}

// A screen is refused below 1024 wide or 720 high. A larger class needs both edges passed: width
// above 1280 with height at least 768 gives SR1440_768, so 1281x767 stays SR1280_720. Width above
// 1440 with height at least 900 gives SR1680_900, so 1441x899 stays SR1440_768.
TEST(TileLayout, ScreenClassesAtTheirEdges)
{
    struct Case {
        int w, h;
        TScreenRatio expected;
    } cases[] = {
        {1024, 720, SR1280_720},
        {1023, 768, SRUndefine},
        {1280, 719, SRUndefine},
        {1023, 719, SRUndefine},
        {1280, 768, SR1280_720},
        {1281, 768, SR1440_768},
        {1281, 767, SR1280_720},
        {1366, 768, SR1440_768},
        {1280, 1024, SR1280_720},
        {1440, 900, SR1440_768},
        {1441, 900, SR1680_900},
        {1441, 899, SR1440_768},
        {1920, 1080, SR1680_900},
        {800, 600, SRUndefine},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TCreateUI::GetScreenRatio(QSize(c.w, c.h)), c.expected) << c.w << "x" << c.h;
}

// The area's origin is (left + gap, top) and its size is (width - origin.x - right, height - top -
// bottom). For 1440x900: 171 + 18 = 189, 1440 - 189 - 496 = 755 and 900 - 238 - 80 = 582.
TEST(TileLayout, AreaParametersRoundHalvesToEven)
{
    struct Case {
        int w, h;
        int top, bottom, left, right;
        QPoint pos;
        QPoint size;
        int gap;
    } cases[] = {
        {1024, 768, 170, 56, 80, 225, {96, 170}, {703, 542}, 16}, // 169.5 -> 170
        {1024, 724, 136, 46, 80, 225, {96, 136}, {703, 542}, 16}, // 136.5 -> 136
        {1025, 768, 170, 56, 80, 226, {96, 170}, {703, 542}, 16}, // 80.5 -> 80
        {1440, 900, 238, 80, 171, 496, {189, 238}, {755, 582}, 18},
        {1920, 1080, 300, 100, 260, 758, {282, 300}, {880, 680}, 22},
    };
    for (const Case &c : cases) {
        const QSize screen(c.w, c.h);
        const TAreaParam p = TCreateUI::areaParamFor(TCreateUI::GetScreenRatio(screen), screen);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(p.TopSaveH, c.top);
        EXPECT_EQ(p.BottomSaveH, c.bottom);
        EXPECT_EQ(p.leftSaveW, c.left);
        EXPECT_EQ(p.rightSaveW, c.right);
        EXPECT_EQ(p.realAreaPos, c.pos);
        EXPECT_EQ(p.realAreaSize, c.size);
        EXPECT_EQ(p.reallineInterval, c.gap);
        EXPECT_EQ(p.realColumnInterval, c.gap);
    }
    // Nothing for a screen below the minimum.
    const TAreaParam none = TCreateUI::areaParamFor(SRUndefine, QSize(800, 600));
    EXPECT_EQ(none.realAreaSize, QPoint(0, 0));
}

// At 1440x900 the area's right edge R is 189 + 755 = 944, the gap is 18 and pos.x is 289. A width
// of 944 - 20 - 18 - 289 = 617 puts the next x at 924 = R - 20, which stays on the row. A width of
// 618 gives 925, which wraps to the area's left edge one tile height plus the line gap lower.
TEST(TileLayout, NextOriginLooksTwentyPixelsPastItself)
{
    const TAreaParam a = TCreateUI::areaParamFor(SR1440_768, QSize(1440, 900));
    const int right = a.realAreaPos.x() + a.realAreaSize.x(); // R
    const int gap = a.realColumnInterval;
    const QPoint pos(a.realAreaPos.x() + 100, a.realAreaPos.y() + 50);
    // Next origin X = pos.x + width + gap; pick widths that put it at R - 20 and R - 19.
    const int stayWidth = right - 20 - gap - pos.x();
    EXPECT_EQ(nextTilePos(a, pos, QSize(stayWidth, 80)), QPoint(right - 20, pos.y()));
    EXPECT_EQ(
        nextTilePos(a, pos, QSize(stayWidth + 1, 80)), QPoint(a.realAreaPos.x(), pos.y() + 80 + a.reallineInterval));
}

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process-wide state is reset and the pictures are linked before the data module is made.
        // The module is destroyed only after the form in TearDown.
        win::resetTerminateRequest();
        resetMainFormSeams();
        linkPictures(dir.path());
        dm = std::make_unique<TfrmDM>();
    }
    void TearDown() override
    {
        form.reset();
        dm.reset();
        win::resetTerminateRequest();
    }
    // The screen size is set before show(), so the layout uses it. processPending() then runs the
    // work queued by show() before the caller inspects the form.
    TfrmMain &showAt(QSize screen)
    {
        form = std::make_unique<TfrmMain>();
        form->setScreenSize(screen);
        form->show();
        processPending();
        return *form;
    }

    testing_support::TempProgramDir dir;
    testing_support::FakeMessageBox boxes;
    std::unique_ptr<TfrmDM> dm;
    std::unique_ptr<TfrmMain> form;
};

TEST_F(LayoutTest, EachScreenClassLaysNineTilesThreeToARowInsideTheArea)
{
    for (const QSize screen : {QSize(1024, 720), QSize(1440, 900), QSize(1920, 1080)}) {
        SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height());
        TfrmMain &f = showAt(screen);
        const TAreaParam &a = g_AreaParam;
        // The layout publishes its parameters in g_AreaParam, and they must equal the ones
        // computed from the screen alone.
        ASSERT_EQ(a.realAreaSize, TCreateUI::areaParamFor(TCreateUI::GetScreenRatio(screen), screen).realAreaSize);
        for (int n = 1; n <= 9; ++n) {
            TShowFrameBase *t = f.tile(n);
            ASSERT_TRUE(t) << n;
            EXPECT_EQ(t->sortNo(), n);
            EXPECT_EQ(t->state(), ffsIniat);
            EXPECT_EQ(t->FPic1,
                formPicturePath(screenClassFolder(TCreateUI::GetScreenRatio(screen)) + '\\'
                    + QString::fromLatin1(kTiles[size_t(n - 1)].normalPicture)));
            EXPECT_STREQ(t->metaObject()->className(), kTiles[size_t(n - 1)].className);
            // Rows start at the area's left edge and the tiles stay inside the area.
            if ((n - 1) % 3 == 0)
                EXPECT_EQ(t->x(), a.realAreaPos.x());
            else
                EXPECT_EQ(t->x(), f.tile(n - 1)->geometry().right() + 1 + a.realColumnInterval);
            EXPECT_LE(t->geometry().right() + 1, a.realAreaPos.x() + a.realAreaSize.x());
            // Each row is tile(1)'s height plus the line gap below the last, so tile 7 sits two
            // such steps under the area's top.
            EXPECT_EQ(t->y(), a.realAreaPos.y() + ((n - 1) / 3) * (f.tile(1)->height() + a.reallineInterval));
        }
        // The three rows fill the area's height exactly, down to its last pixel.
        EXPECT_EQ(f.tile(9)->geometry().bottom() + 1, a.realAreaPos.y() + a.realAreaSize.y());
        // Bands beside the area, logo above its left edge, close picture mirroring it.
        EXPECT_EQ(f.pnlleft->geometry(), QRect(0, a.realAreaPos.y(), a.leftSaveW, a.realAreaSize.y()));
        const int rightLeft = a.realAreaPos.x() + a.realAreaSize.x() + a.realColumnInterval;
        EXPECT_EQ(f.pnlright->geometry(),
            QRect(rightLeft, a.realAreaPos.y(), screen.width() - rightLeft, a.realAreaSize.y()));
        EXPECT_EQ(f.imgQkxx->x(), a.realAreaPos.x());
        EXPECT_EQ(f.imgQkxx->y(), RoundHalfEven(a.realAreaPos.y() - f.imgQkxx->height(), 2));
        EXPECT_EQ(f.imgClose->geometry().right() + 1, screen.width() - a.leftSaveW - a.realColumnInterval);
        EXPECT_EQ(f.imgClose->y(), RoundHalfEven(f.pnlPhoto->height() - f.imgClose->height(), 2) + f.pnlPhoto->y());
        EXPECT_EQ(f.pnlPhoto->x(), f.imgQkxx->x() + f.imgQkxx->width() + 200);
        // Timer1 running is what the refused-screen test checks is absent; there it stands for the
        // sign-in never starting.
        EXPECT_TRUE(f.Timer1.isActive());
        EXPECT_TRUE(boxes.texts().isEmpty());
        // Each screen size gets a form of its own.
        form.reset();
    }
}

TEST_F(LayoutTest, ScreenBelowTheMinimumIsRefusedWithoutTiles)
{
    for (const QSize screen : {QSize(1023, 768), QSize(1280, 719)}) {
        boxes.clear();
        // A refusal sets the terminate request, so it is cleared before each screen.
        win::resetTerminateRequest();
        TfrmMain &f = showAt(screen);
        EXPECT_EQ(boxes.texts(), QStringList {QStringLiteral("屏幕分辨率不能小于1024*720！")});
        EXPECT_EQ(boxes.shown().first().caption, QCoreApplication::applicationName()); // a plain box
        EXPECT_TRUE(win::terminateRequested());
        EXPECT_EQ(f.tile(1), nullptr);
        EXPECT_FALSE(f.Timer1.isActive()); // no sign-in either
        form.reset();
    }
}

TEST_F(LayoutTest, MissingPictureStopsTheLayoutIntoTheErrorLog)
{
    // With the link removed, only the unreadable an1.jpg written next exists under pic, so that
    // tile's picture fails to load.
    QFile::remove(dir.file(QStringLiteral("pic"))); // the link
    dir.writeFile(QStringLiteral("pic/form/1440_768/an1.jpg"), "not a picture");
    TfrmMain &f = showAt(QSize(1440, 900));
    EXPECT_FALSE(f.Timer1.isActive());
    const QString log = errorLog(dir.path());
    EXPECT_TRUE(log.contains(QStringLiteral("SystemException"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ClassName: TfrmMain\r\nException:"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("an1.jpg"))) << log.toStdString();
    EXPECT_TRUE(boxes.texts().isEmpty()); // nothing for the student
}

// The pictures decoded ahead are exactly the ones the layout loads, each lands on its own
// control, a later load of one decodes it anew, and a broken one fails as it does unaided.
TEST_F(LayoutTest, PicturesDecodedAheadAreTheOnesTheLayoutShows)
{
    const QSize screen(1440, 900);
    // The list holds the nine tile pictures in tile order, followed by 全科.png and 关闭.png, as the
    // shown list built below confirms.
    const QStringList ahead = TCreateUI::createdPictures(screen);
    {
        // The decoding ahead lives only inside this block, while the form is shown.
        FormPicturesAhead decoding(ahead);
        TfrmMain &f = showAt(screen);
        QStringList shown;
        for (int n = 1; n <= 9; ++n) {
            shown << f.tile(n)->FPic1;
            EXPECT_EQ(f.tile(n)->picture(), loadFormPicture(f.tile(n)->FPic1, nullptr)) << n;
        }
        const QString folder = screenClassFolder(SR1440_768) + '\\';
        shown << formPicturePath(folder + QStringLiteral("全科.png"))
              << formPicturePath(folder + QStringLiteral("关闭.png"));
        EXPECT_EQ(ahead, shown);
        EXPECT_EQ(f.imgQkxx->picture(), loadFormPicture(shown[9], nullptr));
        EXPECT_EQ(f.imgClose->picture(), loadFormPicture(shown[10], nullptr));
        form.reset();
    }
    EXPECT_TRUE(TCreateUI::createdPictures(QSize(1023, 768)).isEmpty());

    QFile::remove(dir.file(QStringLiteral("pic"))); // the link
    dir.writeFile(QStringLiteral("pic/form/1440_768/an1.jpg"), "not a picture");
    QString unaided;
    // The error from an unaided load is recorded first, so the load made with decoding ahead can
    // be compared to it.
    EXPECT_TRUE(loadFormPicture(ahead.first(), &unaided).isNull());
    FormPicturesAhead decoding(ahead);
    QString error;
    EXPECT_TRUE(loadFormPicture(ahead.first(), &error).isNull());
    EXPECT_EQ(error, unaided);
    EXPECT_FALSE(unaided.isEmpty());
}

TEST_F(LayoutTest, TilesSwapToHoverPicturesAndAskForSignInWhateverTheirNumber)
{
    TfrmMain &f = showAt(QSize(1440, 900));
    MessageRecorder recorder;
    for (int n : {1, 5, 9}) {
        TShowFrameBase *t = f.tile(n);
        ASSERT_TRUE(t);
        const QImage normal = loadFormPicture(t->FPic1, nullptr);
        const QImage hover = loadFormPicture(t->FPic2, nullptr);
        ASSERT_NE(normal, hover);
        EXPECT_TRUE(t->FPic2.endsWith(QStringLiteral("-1.jpg")) || t->FPic2.endsWith(QStringLiteral("-1.png")));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(t, &enter);
        EXPECT_EQ(t->picture(), hover);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(t, &leave);
        EXPECT_EQ(t->picture(), normal);

        // Pointing the tile's handle at the recorder captures the messages its clicks post.
        t->FFHandle = recorder.handle();
        // A click in the initial state asks for sign-in with wParam 0. A click in the work state
        // posts the work message with the tile's number. The state is restored afterwards, ready
        // for the next tile.
        QTest::mouseClick(t, Qt::LeftButton);
        t->setState(ffsWork);
        QTest::mouseClick(t, Qt::LeftButton);
        t->setState(ffsIniat);
    }
    processPending();
    // Three tiles with two clicks each give six messages, which arrive only once processPending()
    // has run.
    ASSERT_EQ(recorder.messages.size(), 6);
    const int tiles[] = {1, 5, 9};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(recorder.messages[2 * i].msg, WM_LOGINMESSAGE);
        EXPECT_EQ(recorder.messages[2 * i].wParam, 0u);
        EXPECT_EQ(recorder.messages[2 * i + 1].msg, WM_WORKMESSAGE);
        EXPECT_EQ(recorder.messages[2 * i + 1].wParam, quintptr(tiles[i]));
    }
}

TEST_F(LayoutTest, ClosePictureSwapsOnHover)
{
    TfrmMain &f = showAt(QSize(1440, 900));
    // The hover picture is 关闭2.png from the same screen-class folder.
    const QImage normal = loadFormPicture(formPicturePath(QStringLiteral("1440_768\\关闭.png")), nullptr);
    const QImage hover = loadFormPicture(formPicturePath(QStringLiteral("1440_768\\关闭2.png")), nullptr);
    ASSERT_FALSE(normal.isNull());
    EXPECT_EQ(f.imgClose->picture(), normal);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(f.imgClose, &enter);
    EXPECT_EQ(f.imgClose->picture(), hover);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(f.imgClose, &leave);
    EXPECT_EQ(f.imgClose->picture(), normal);
}

} // namespace
