/*
 * Runs an Xvfb server of the test's own and, over an xcb connection, reads window titles,
 * positions and screen pixels, and sends synthetic keys and clicks to windows. The constructor
 * starts the server, connects, and builds keysym-to-keycode tables; the display name is set only
 * once all of that succeeds, so every method checks it and returns an empty or false result on a
 * display that failed to start. Each input method ends with a round trip so the server has handled
 * the events before it returns. A helper can start a window manager on the display and waits until
 * it manages the screen.
 */
#include "tests/support/XDisplay.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/prctl.h>

namespace testing_support {

namespace {

constexpr int kStartTimeoutMs = 30000;

// One round trip: everything sent before it has been handled by the server.
void sync(xcb_connection_t *c)
{
    // GetInputFocus is used only for its reply: replies come in order, so once it arrives every
    // earlier request has been processed.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
    // On a failed reply the atom is 0, which later property requests treat as no atom.
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
}

} // namespace

bool XDisplay::available()
{
    // This only checks that Xvfb is on the PATH; it does not start anything.
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

XDisplay::XDisplay()
{
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // A test that is killed takes its server with it.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_server.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // With -displayfd 1 the server writes its display number and a newline to stdout once it
    // accepts clients; this polls every 100 ms, for up to 30 s, and stops early if the server
    // exits.
    while (!out.contains('\n') && clock.elapsed() < kStartTimeoutMs && m_server.state() != QProcess::NotRunning) {
        if (m_server.waitForReadyRead(100))
            out += m_server.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    const QString name = QStringLiteral(":%1").arg(number);
    m_c = xcb_connect(name.toLocal8Bit().constData(), nullptr);
    // On failure m_c stays allocated and the destructor disconnects it; m_name stays empty.
    if (xcb_connection_has_error(m_c)) {
        m_error = QStringLiteral("cannot reach the X server ") + name;
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(m_c);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    m_root = screen->root;
    m_black = screen->black_pixel;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr),
        &std::free);
    if (!map) {
        m_error = QStringLiteral("no keyboard mapping");
        return;
    }
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map.get());
    // Only the first keysym of each keycode fills m_codes and the second fills m_shifted; when
    // several keycodes carry the same keysym, the lowest keycode wins.
    for (int i = 0; i < count; ++i) {
        const xcb_keysym_t sym = syms[i * map->keysyms_per_keycode];
        if (!m_codes.contains(sym))
            m_codes.insert(sym, static_cast<quint8>(setup->min_keycode + i));
        const xcb_keysym_t shifted = map->keysyms_per_keycode > 1 ? syms[i * map->keysyms_per_keycode + 1] : 0;
        if (shifted && !m_shifted.contains(shifted))
            m_shifted.insert(shifted, static_cast<quint8>(setup->min_keycode + i));
    }
    m_netWmName = atom(m_c, "_NET_WM_NAME");
    m_wmName = atom(m_c, "WM_NAME");
    m_utf8 = atom(m_c, "UTF8_STRING");
    // Set last: a non-empty name is the flag that the constructor succeeded.
    m_name = name;
}

XDisplay::~XDisplay()
{
    // The connection is closed before the server is killed, and the wait is bounded to 10 s.
    if (m_c)
        xcb_disconnect(m_c);
    if (m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished(10000);
    }
}

void XDisplay::addTo(QProcessEnvironment &env, const QString &runtimeDir) const
{
    // DISPLAY and QT_QPA_PLATFORM make a Qt child use this server through xcb; WAYLAND_DISPLAY is
    // removed so nothing picks a Wayland session instead.
    env.insert(QStringLiteral("DISPLAY"), m_name);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    // The inherited session bus address is replaced by a path inside runtimeDir, so the child does
    // not use the caller's bus.
    env.insert(
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + QDir(runtimeDir).filePath("no-bus"));
}

bool startWindowManager(QProcess &manager, QProcessEnvironment env, const QString &home)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (program.isEmpty())
        return false;
    // env is a copy, so these changes reach only the window manager; HOME and the XDG config and
    // cache folders point at home, and the manager reads and writes its settings there.
    env.remove(QStringLiteral("SESSION_MANAGER"));
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.insert(QLatin1String(name), home);
    manager.setProcessEnvironment(env);
    manager.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    manager.start(program, {});
    if (!manager.waitForStarted(10000))
        return false;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(
        xcb_connect(env.value(QStringLiteral("DISPLAY")).toLocal8Bit().constData(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(c.get()))
        return false;
    // A window manager owns the screen's WM_S0 selection once it manages the screen.
    const xcb_atom_t screen = atom(c.get(), "WM_S0");
    QElapsedTimer clock;
    clock.start();
    // Polls the WM_S0 owner until there is one; it returns false if the manager exits or 30 s
    // pass. The probe connection closes on every return.
    while (clock.elapsed() < kStartTimeoutMs && manager.state() == QProcess::Running) {
        const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), screen), nullptr), &std::free);
        if (owner && owner->owner != XCB_WINDOW_NONE)
            return true;
        manager.waitForFinished(50); // ends early should the manager end
    }
    return false;
}

QString XDisplay::title(quint32 window)
{
    if (m_name.isEmpty())
        return {};
    // A program that sets no title of the desktop's kind has the X one (Latin-1 for the names
    // this is asked about).
    for (const bool wm : {false, true}) {
        // The first pass asks for _NET_WM_NAME as UTF8_STRING, the second for WM_NAME of any type,
        // each limited to 1024 32-bit units. A window with only WM_NAME "Login" has type NONE on
        // the first pass and gives "Login" on the second.
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> r(
            xcb_get_property_reply(m_c,
                xcb_get_property(m_c, 0, window, wm ? m_wmName : m_netWmName,
                    wm ? uint32_t(XCB_GET_PROPERTY_TYPE_ANY) : m_utf8, 0, 1024),
                nullptr),
            &std::free);
        if (!r || r->type == XCB_NONE)
            continue;
        const char *text = static_cast<const char *>(xcb_get_property_value(r.get()));
        const int size = xcb_get_property_value_length(r.get());
        return wm ? QString::fromLatin1(text, size) : QString::fromUtf8(text, size);
    }
    return {};
}

QRect XDisplay::geometry(quint32 window)
{
    if (m_name.isEmpty())
        return {};
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
        xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr), &std::free);
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> t(
        xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, window, m_root, 0, 0), nullptr),
        &std::free);
    return g && t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
}

bool XDisplay::type(quint32 window, const QByteArray &keys)
{
    if (m_name.isEmpty())
        return false;
    // There is no window manager to give the window the keyboard: the keys go where they are
    // sent, as a window manager that focuses on click would have it. A program reads the
    // focus change before the keys sent after it.
    xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    for (const char ch : keys) {
        // Other characters are used as their own keysym, which for ASCII letters and digits equals
        // the X keysym.
        const xcb_keysym_t sym = ch == '\r' ? 0xff0d : static_cast<xcb_keysym_t>(ch);
        // A capital letter (or another shifted symbol) is its key with Shift held.
        const bool shift = !m_codes.contains(sym);
        if (shift && !m_shifted.contains(sym))
            return false;
        for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t e {};
            e.response_type = type;
            e.detail = shift ? m_shifted.value(sym) : m_codes.value(sym);
            e.state = shift ? XCB_MOD_MASK_SHIFT : 0;
            e.time = XCB_CURRENT_TIME;
            e.root = m_root;
            e.event = window;
            e.same_screen = 1;
            // Sent with the key masks, so only clients that selected key events on this window
            // receive them; the time is XCB_CURRENT_TIME.
            xcb_send_event(m_c, 0, window,
                type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                reinterpret_cast<const char *>(&e));
        }
    }
    sync(m_c);
    return true;
}

bool XDisplay::click(quint32 window, QPoint at)
{
    if (m_name.isEmpty())
        return false;
    // The pointer goes there first, as a hand would move it.
    xcb_warp_pointer(m_c, XCB_NONE, window, 0, 0, 0, 0, static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()));
    for (const uint8_t type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
        xcb_button_press_event_t e {};
        e.response_type = type;
        e.detail = 1;
        e.time = XCB_CURRENT_TIME;
        e.root = m_root;
        e.event = window;
        e.event_x = static_cast<int16_t>(at.x());
        e.event_y = static_cast<int16_t>(at.y());
        e.root_x = e.event_x;
        e.root_y = e.event_y;
        // The release carries the Button1 mask because the button is still down at the moment it
        // is released.
        e.state = type == XCB_BUTTON_RELEASE ? XCB_BUTTON_MASK_1 : 0;
        e.same_screen = 1;
        xcb_send_event(m_c, 0, window,
            type == XCB_BUTTON_PRESS ? XCB_EVENT_MASK_BUTTON_PRESS : XCB_EVENT_MASK_BUTTON_RELEASE,
            reinterpret_cast<const char *>(&e));
    }
    sync(m_c);
    return true;
}

bool XDisplay::coverAndUncover(const QRect &area)
{
    if (m_name.isEmpty())
        return false;
    const xcb_window_t cover = xcb_generate_id(m_c);
    // The values follow the mask's bit order, background pixel before override-redirect; with
    // override-redirect set, a window manager does not frame the cover.
    const uint32_t values[] = {m_black, 1};
    xcb_create_window(m_c, XCB_COPY_FROM_PARENT, cover, m_root, static_cast<int16_t>(area.x()),
        static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()), static_cast<uint16_t>(area.height()), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_c, cover);
    // The first round trip makes the black window appear before it is destroyed; the windows
    // beneath then get expose events and must repaint the area.
    sync(m_c);
    xcb_destroy_window(m_c, cover);
    sync(m_c);
    return true;
}

quint32 XDisplay::shownWindow(const QString &title)
{
    if (m_name.isEmpty())
        return 0;
    // Only the root's direct children are searched, and only viewable ones; the first whose title
    // matches exactly is returned, or 0 if none does.
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr), &std::free);
    if (!tree)
        return 0;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> a(
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, children[i]), nullptr), &std::free);
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && this->title(children[i]) == title)
            return children[i];
    }
    return 0;
}

QColor XDisplay::pixel(QPoint at)
{
    const QImage point = image(QRect(at, QSize(1, 1)));
    // A failed capture gives an invalid QColor.
    return point.isNull() ? QColor() : point.pixelColor(0, 0);
}

QImage XDisplay::image(const QRect &area)
{
    if (m_name.isEmpty() || area.isEmpty())
        return {};
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(m_c,
            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, static_cast<int16_t>(area.x()),
                static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                static_cast<uint16_t>(area.height()), ~0u),
            nullptr),
        &std::free);
    // The screen is of depth 24 in 32-bit pixels, blue first: the layout of QImage::Format_RGB32.
    const qsizetype size = qsizetype(area.width()) * area.height() * 4;
    // The reply must hold at least width × height × 4 bytes: a 10 × 5 area needs 200.
    if (!reply || xcb_get_image_data_length(reply.get()) < size)
        return {};
    // The QImage is built over the reply's buffer without owning it, and that buffer is freed when
    // this returns, so copy() takes the pixels out first.
    return QImage(xcb_get_image_data(reply.get()), area.width(), area.height(), area.width() * 4, QImage::Format_RGB32)
        .copy();
}

} // namespace testing_support
