#include "platform/winui/QtMessageBox.h"

#include <QApplication>
#include <QCursor>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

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

// The X server's connection when the window is on one, else null.
xcb_connection_t *serverOf(const QWidget *window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->windowHandle())
        return nullptr;
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Where a window and its frame are, as the X server has them: the window's ancestor just
// below the root (the window manager's frame around it, or the window itself without one).
// None off X, or where Qt's coordinates are not the server's pixels.
std::optional<QRect> serverFrame(const QWidget *window)
{
    xcb_connection_t *c = serverOf(window);
    if (!c || window->devicePixelRatio() != 1.0)
        return std::nullopt;
    auto top = static_cast<xcb_window_t>(window->winId());
    for (int depth = 0; depth < 16; ++depth) {
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr), &std::free);
        if (!tree)
            return std::nullopt;
        if (tree->parent != tree->root && tree->parent != XCB_WINDOW_NONE) {
            top = tree->parent;
            continue;
        }
        const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr), &std::free);
        if (!g)
            return std::nullopt;
        return QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    }
    return std::nullopt;
}

// Qt's Motif hints let the window manager resize a box, whose size is fixed, and so offer to
// maximise it: a box offers moving it and its close button, and nothing more. Set before the
// box is mapped; Qt writes them only when the window is made or its flags change.
void offerOnlyClose(QWidget *box)
{
    xcb_connection_t *c = serverOf(box);
    if (!c)
        return;
    static constexpr char kName[] = "_MOTIF_WM_HINTS";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr), &std::free);
    if (!atom)
        return;
    enum : quint32 {
        FunctionsGiven = 1,
        DecorationsGiven = 2,
        Move = 4,
        Close = 32,
        Border = 2,
        Title = 8,
        Menu = 16,
    };
    // flags, functions, decorations, input mode, status
    const quint32 hints[5] = {FunctionsGiven | DecorationsGiven, Move | Close, Border | Title | Menu, 0, 0};
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(box->winId()), atom->atom, atom->atom, 32, 5, hints);
    xcb_flush(c);
}

// Qt places a dialog as if a window manager's title bar of 40 px sat above it, which leaves a
// box without a frame (no window manager, or before the frame is known) well above the middle
// of its window. The box puts itself in the middle, on the screen.
//
// Where the owner is comes from the X server itself: what Qt holds of a window's place follows
// the window manager's reports, and a window that moves itself as it shows can stay reported
// where it was before the move. Should the owner move while the box is up (a window manager
// placing it late), the box follows it.
class CentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // gives the box its size
        if (!event->spontaneous())
            offerOnlyClose(this);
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
        QRect place(QPoint(), frameGeometry().size());
        place.moveCenter(serverFrame(over).value_or(over->frameGeometry()).center());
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
    // A box is answered with the ordinary pointer, though a wait around it set the wait cursor;
    // that wait's cursor comes back with the answer.
    QList<QCursor> waits;
    while (const QCursor *c = QGuiApplication::overrideCursor()) {
        waits.prepend(*c);
        QGuiApplication::restoreOverrideCursor();
    }
    const int pressed = box.exec();
    for (const QCursor &c : std::as_const(waits))
        QGuiApplication::setOverrideCursor(c);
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
