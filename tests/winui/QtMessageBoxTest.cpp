// The Qt boxes: captioned as asked, centred on the window they belong to, and offering no
// more than their close button.
#include "platform/winui/QtMessageBox.h"
#include "platform/win/Application.h"
#include "tests/support/OnDisplay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

struct Shown {
    QString caption;
    QRect geometry;
};

QMessageBox *openBox()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Shows the request and returns what the box looked like while it was up, after whileUp ran
// and its events were handled.
Shown showAndRead(const win::MessageBoxRequest &request, const std::function<void()> &whileUp = {})
{
    Shown shown;
    // Runs in the box's own loop, so the box is up.
    QTimer::singleShot(0, [&] {
        if (whileUp) {
            whileUp();
            QCoreApplication::processEvents();
        }
        if (QMessageBox *box = openBox()) {
            shown = {box->windowTitle(), box->frameGeometry()};
            box->done(QMessageBox::Ok);
        }
    });
    winui::QtMessageBox backend;
    backend.show(request);
    return shown;
}

QWidget *window(const QRect &place)
{
    auto *w = new QWidget;
    w->setGeometry(place);
    w->show();
    return w;
}

TEST(QtMessageBoxTest, BoxIsCentredOnItsOwnerElseOnTheActiveWindow)
{
    // The owner and the active window lie far apart.
    std::unique_ptr<QWidget> owner(window(QRect(60, 40, 484, 340)));
    std::unique_ptr<QWidget> active(window(QRect(900, 500, 400, 300)));
    const win::Handle ownerHandle = win::registerHandle(owner.get());
    auto *gone = new QWidget;
    const win::Handle goneHandle = win::registerHandle(gone);
    delete gone;
    win::unregisterHandle(goneHandle);

    const struct {
        const char *name;
        win::Handle handle;
        QWidget *centredOn;
    } cases[] = {
        {"owner", ownerHandle, owner.get()},
        {"no owner", 0, active.get()},
        {"owner gone", goneHandle, active.get()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        active->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(active.get()));
        const Shown shown = showAndRead({QStringLiteral("用户名或密码错误，请重新输入!"), QStringLiteral("提示"),
            win::MbIcon::Information, win::MbButtons::Ok, c.handle});
        EXPECT_EQ(shown.caption, QStringLiteral("提示"));
        const QPoint off = shown.geometry.center() - c.centredOn->frameGeometry().center();
        EXPECT_LE(off.manhattanLength(), 4) << off.x() << "," << off.y();
    }
    win::unregisterHandle(ownerHandle);
}

// The window system can report the owner somewhere else after the box came up (a window
// manager placing it): the box stays in the middle of it.
TEST(QtMessageBoxTest, BoxFollowsItsOwnerToWhereItIsReported)
{
    std::unique_ptr<QWidget> owner(window(QRect(60, 40, 484, 340)));
    const win::Handle handle = win::registerHandle(owner.get());
    const Shown shown = showAndRead({QStringLiteral("用户名或密码错误，请重新输入!"), QStringLiteral("提示"),
                                        win::MbIcon::Information, win::MbButtons::Ok, handle},
        [&] { owner->move(700, 420); });
    win::unregisterHandle(handle);
    ASSERT_EQ(owner->frameGeometry().topLeft(), QPoint(700, 420));
    const QPoint off = shown.geometry.center() - owner->frameGeometry().center();
    EXPECT_TRUE(off.isNull()) << off.x() << "," << off.y();
}

// What xprop reads of a window's property.
QString xprop(WId window, const char *property)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QLatin1String(property)});
    return p.waitForFinished(10000) ? QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed() : QString();
}

// A box's size is fixed: under a window manager its Motif hints offer moving and closing it,
// never resizing, minimising or maximising.
TEST(QtMessageBoxTest, UnderAWindowManagerABoxOffersOnlyItsCloseButton)
{
    CORVELLO_RUN_ON_DISPLAY();
    QTemporaryDir home;
    QProcess manager;
    ASSERT_TRUE(testing_support::startWindowManager(manager, QProcessEnvironment::systemEnvironment(), home.path()))
        << "openbox did not start";
    QString hints;
    bool framed = false;
    QTimer::singleShot(0, [&] {
        QMessageBox *box = openBox();
        if (!box)
            return;
        // Read once the window manager has framed the box.
        framed = QTest::qWaitFor([&] { return xprop(box->winId(), "_NET_FRAME_EXTENTS").contains('='); });
        hints = xprop(box->winId(), "_MOTIF_WM_HINTS");
        box->done(QMessageBox::Ok);
    });
    winui::QtMessageBox backend;
    backend.show({QStringLiteral("用户名或密码错误，请重新输入!"), QStringLiteral("提示"), win::MbIcon::Information,
        win::MbButtons::Ok});
    manager.kill();
    manager.waitForFinished(10000);

    EXPECT_TRUE(framed);
    // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = flags, functions, decorations, input mode, status"
    QList<uint> v;
    for (const QString &n : hints.section(QLatin1Char('='), 1).split(QLatin1Char(',')))
        v << n.trimmed().toUInt(nullptr, 0);
    ASSERT_EQ(v.size(), 5) << hints.toStdString();
    enum : uint { FunctionsGiven = 1, DecorationsGiven = 2 };
    // Functions: moving and closing only, so neither all (1), resizing (2), minimising (8)
    // nor maximising (16).
    enum : uint { Move = 4, Close = 32 };
    enum : uint { AllDecorations = 1, ResizeHandles = 4, Title = 8, MinimiseButton = 32, MaximiseButton = 64 };
    EXPECT_EQ(v[0] & (FunctionsGiven | DecorationsGiven), FunctionsGiven | DecorationsGiven) << hints.toStdString();
    EXPECT_EQ(v[1], Move | Close) << hints.toStdString();
    EXPECT_EQ(v[2] & (AllDecorations | ResizeHandles | MinimiseButton | MaximiseButton), 0u) << hints.toStdString();
    EXPECT_TRUE(v[2] & Title) << hints.toStdString();
}

// The answer is the button pressed; a box the program's stop ends gives what a box shown
// after the stop gives (OK, No or Cancel), never a button nobody pressed.
// A box that comes while a wait shows the wait cursor is answered with the ordinary pointer;
// the wait's cursor is back once it is answered.
TEST(QtMessageBoxTest, BoxShowsTheOrdinaryPointerDuringAWait)
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool overridden = true;
    showAndRead(
        {QStringLiteral("!"), QStringLiteral("提示")}, [&] { overridden = QApplication::overrideCursor() != nullptr; });
    EXPECT_FALSE(overridden);
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_FALSE(QApplication::overrideCursor());
}

TEST(QtMessageBoxTest, AnswerIsThePressedButtonOrTheUnseenAnswerAtAStop)
{
    winui::QtMessageBox backend;
    win::setMessageBoxBackend(&backend);
    const auto ask = [](win::MbButtons buttons) {
        return win::messageBox({QStringLiteral("?"), QStringLiteral("提示"), win::MbIcon::Question, buttons});
    };

    const struct {
        win::MbButtons buttons;
        QMessageBox::StandardButton press;
        int answer;
    } pressed[] = {
        {win::MbButtons::Ok, QMessageBox::Ok, win::IdOk},
        {win::MbButtons::OkCancel, QMessageBox::Cancel, win::IdCancel},
        {win::MbButtons::YesNo, QMessageBox::Yes, win::IdYes},
        {win::MbButtons::YesNoCancel, QMessageBox::No, win::IdNo},
    };
    for (const auto &c : pressed) {
        SCOPED_TRACE(c.answer);
        QTimer::singleShot(0, [&] {
            if (QMessageBox *box = openBox())
                box->button(c.press)->click();
        });
        EXPECT_EQ(ask(c.buttons), c.answer);
    }

    // The stop handler is installed once per process: each run puts it back, and takes it
    // away after, so the test program answers SIGTERM as usual otherwise.
    static const struct sigaction stopHandler = [] {
        win::installStopSignals();
        struct sigaction action = {};
        ::sigaction(SIGTERM, nullptr, &action);
        return action;
    }();
    ::sigaction(SIGTERM, &stopHandler, nullptr);
    win::watchStopSignals([] { win::endEventLoops(); });
    for (const auto buttons :
        {win::MbButtons::Ok, win::MbButtons::OkCancel, win::MbButtons::YesNo, win::MbButtons::YesNoCancel}) {
        SCOPED_TRACE(int(buttons));
        win::resetTerminateRequest();
        bool wasOpen = false;
        QTimer::singleShot(0, [&] {
            wasOpen = openBox() != nullptr;
            ::raise(SIGTERM);
        });
        const int open = ask(buttons);
        EXPECT_TRUE(wasOpen);
        EXPECT_TRUE(win::stopRequested());
        EXPECT_EQ(open, ask(buttons));
        // Every loop started from now on ends at once, until the message loop has run.
        win::runMessageLoop();
    }
    win::resetTerminateRequest();
    win::setMessageBoxBackend(nullptr);
    std::signal(SIGTERM, SIG_DFL);
}

} // namespace
