#include "platform/winui/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>

namespace winui {
namespace {

// The window the box belongs to; a handle whose window is gone, or none, puts it over the
// active window.
QWidget *parentFor(win::Handle owner)
{
    if (auto *w = qobject_cast<QWidget *>(win::objectForHandle(owner)))
        return w;
    return QApplication::activeWindow();
}

// Qt places a dialog as if a window manager's title bar of 40 px sat above it, which leaves a
// box without a frame (no window manager, or before the frame is known) well above the middle
// of its window. The box puts itself in the middle, on the screen.
class CentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // gives the box its size
        if (event->spontaneous() || !parentWidget())
            return;
        const QWidget *over = parentWidget()->window();
        QRect place(QPoint(), frameGeometry().size());
        place.moveCenter(over->frameGeometry().center());
        if (const QScreen *screen = over->screen()) {
            const QRect room = screen->availableGeometry();
            place.moveLeft(qMax(room.left(), qMin(place.left(), room.right() + 1 - place.width())));
            place.moveTop(qMax(room.top(), qMin(place.top(), room.bottom() + 1 - place.height())));
        }
        move(place.topLeft());
    }
};

} // namespace

int QtMessageBox::show(const win::MessageBoxRequest &r)
{
    CentredBox box(parentFor(r.owner));
    box.setWindowTitle(r.caption);
    box.setText(r.text);
    switch (r.icon) {
    case win::MbIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case win::MbIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case win::MbIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case win::MbIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case win::MbIcon::None:
        break;
    }
    switch (r.buttons) {
    case win::MbButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case win::MbButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case win::MbButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case win::MbButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return win::IdCancel;
    case QMessageBox::Yes:
        return win::IdYes;
    case QMessageBox::No:
        return win::IdNo;
    default:
        return win::IdOk;
    }
}

} // namespace winui
