// The Qt boxes: captioned as asked and centred on the window they belong to.
#include "platform/winui/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace {

struct Shown {
    QString caption;
    QRect geometry;
};

// Shows the request and returns what the box looked like while it was up.
Shown showAndRead(const win::MessageBoxRequest &request)
{
    Shown shown;
    // Runs in the box's own loop, so the box is up.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                shown = {box->windowTitle(), box->frameGeometry()};
                box->done(QMessageBox::Ok);
            }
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

} // namespace
