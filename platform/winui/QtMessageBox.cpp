#include "platform/winui/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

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
//
// Where the owner is comes from the place it was last given, which a window that moves itself
// as it shows has at once, and the frame the window system reports around it now: the frame
// Qt keeps with the window is brought up to date only by the server's later reports. Should
// the window system then report the owner elsewhere (a window manager places windows as it
// likes), the open box follows it.
class CentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // gives the box its size
        if (event->spontaneous() || !parentWidget())
            return;
        m_owner = parentWidget()->window();
        m_owner->installEventFilter(this);
        centre();
    }
    void hideEvent(QHideEvent *event) override
    {
        if (m_owner)
            m_owner->removeEventFilter(this);
        m_owner = nullptr;
        QMessageBox::hideEvent(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_owner && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            centre();
        return QMessageBox::eventFilter(watched, event);
    }

private:
    void centre()
    {
        const QWidget *over = m_owner;
        QRect frame = over->geometry(); // a window's is on the screen
        if (const QWindow *w = over->windowHandle()) {
            // Margins the server has not settled yet can come out negative: no frame then.
            const QMargins m = w->frameMargins();
            if (m.left() >= 0 && m.top() >= 0 && m.right() >= 0 && m.bottom() >= 0)
                frame = frame.marginsAdded(m);
        }
        QRect place(QPoint(), frameGeometry().size());
        place.moveCenter(frame.center());
        if (const QScreen *screen = over->screen()) {
            const QRect room = screen->availableGeometry();
            place.moveLeft(qMax(room.left(), qMin(place.left(), room.right() + 1 - place.width())));
            place.moveTop(qMax(room.top(), qMin(place.top(), room.bottom() + 1 - place.height())));
        }
        move(place.topLeft());
    }

    QPointer<QWidget> m_owner;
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
    const int pressed = box.exec();
    // The loop ended with no button pressed: the program is ending and the box was never
    // answered.
    if (!box.clickedButton())
        return win::unansweredResult(r.buttons);
    switch (pressed) {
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
