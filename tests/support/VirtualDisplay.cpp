#include "tests/support/VirtualDisplay.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <xcb/xcb.h>

namespace testing_support {

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr xcb_keysym_t kReturn = 0xff0d;
constexpr uint16_t kButton1Mask = 0x100;

} // namespace

struct VirtualDisplay::Connection {
    // There is no window manager to give a clicked window the keyboard: the input goes to the
    // window it is sent to, as a window manager that focuses on click would have it. The server
    // tells the program before the events sent after this.
    void focus(xcb_window_t window) const
    {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    }

    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    QHash<xcb_keysym_t, xcb_keycode_t> codes;
    // Event times move on with the clock, as the server's would: a toolkit tells a double
    // click from two clicks by them.
    QElapsedTimer clock;
    xcb_timestamp_t now() const { return xcb_timestamp_t(1000 + clock.elapsed()); }
};

VirtualDisplay::VirtualDisplay() = default;

VirtualDisplay::~VirtualDisplay()
{
    m_x.reset();
    if (m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished(10000);
    }
}

bool VirtualDisplay::start()
{
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // A test that is killed takes its server with it.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_server.start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted()) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return false;
    }
    // The server writes its display number once it accepts clients.
    QByteArray out;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!out.contains('\n') && !deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
        if (m_server.waitForReadyRead(100))
            out += m_server.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return false;
    }
    m_name = QStringLiteral(":%1").arg(number);

    m_x = std::make_unique<Connection>();
    m_x->c = xcb_connect(m_name.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(m_x->c)) {
        m_error = QStringLiteral("cannot reach the X server ") + m_name;
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(m_x->c);
    m_x->root = xcb_setup_roots_iterator(setup).data->root;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
        m_x->c, xcb_get_keyboard_mapping(m_x->c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    if (!map) {
        m_error = QStringLiteral("the X server has no keyboard");
        return false;
    }
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
    for (int i = 0; i < count; ++i) {
        const xcb_keysym_t sym = syms[i * map->keysyms_per_keycode];
        if (!m_x->codes.contains(sym))
            m_x->codes.insert(sym, static_cast<xcb_keycode_t>(setup->min_keycode + i));
    }
    std::free(map);
    m_x->clock.start();
    return true;
}

bool VirtualDisplay::type(quint32 window, const QByteArray &keys)
{
    if (!m_x)
        return false;
    m_x->focus(window);
    for (const char ch : keys) {
        const xcb_keysym_t sym = ch == '\r' ? kReturn : static_cast<xcb_keysym_t>(ch);
        if (!m_x->codes.contains(sym))
            return false;
        for (const uint8_t kind : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t e {};
            e.response_type = kind;
            e.detail = m_x->codes.value(sym);
            e.time = m_x->now();
            e.root = m_x->root;
            e.event = window;
            e.same_screen = 1;
            xcb_send_event(m_x->c, 0, window,
                kind == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                reinterpret_cast<const char *>(&e));
        }
    }
    return xcb_flush(m_x->c) > 0;
}

bool VirtualDisplay::click(quint32 window, QPoint at, bool twice)
{
    if (!m_x)
        return false;
    const auto send = [&](uint8_t kind, uint16_t state, xcb_timestamp_t time) {
        xcb_button_press_event_t e {};
        e.response_type = kind;
        e.detail = kind == XCB_MOTION_NOTIFY ? 0 : 1;
        e.time = time;
        e.root = m_x->root;
        e.event = window;
        e.root_x = int16_t(at.x());
        e.root_y = int16_t(at.y());
        e.event_x = int16_t(at.x());
        e.event_y = int16_t(at.y());
        e.state = state;
        e.same_screen = 1;
        // No mask: the event goes to the client that made the window, whatever it selected.
        xcb_send_event(m_x->c, 0, window, 0, reinterpret_cast<const char *>(&e));
    };
    m_x->focus(window);
    const xcb_timestamp_t t = m_x->now();
    send(XCB_MOTION_NOTIFY, 0, t);
    for (int n = 0; n < (twice ? 2 : 1); ++n) {
        send(XCB_BUTTON_PRESS, 0, t + 1 + 40 * n);
        send(XCB_BUTTON_RELEASE, kButton1Mask, t + 20 + 40 * n);
    }
    return xcb_flush(m_x->c) > 0;
}

QRgb VirtualDisplay::pixel(QPoint at)
{
    if (!m_x)
        return 0;
    xcb_get_image_reply_t *image = xcb_get_image_reply(m_x->c,
        xcb_get_image(m_x->c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_x->root, int16_t(at.x()), int16_t(at.y()), 1, 1, ~0u),
        nullptr);
    if (!image)
        return 0;
    QRgb colour = 0;
    // A 24-bit screen keeps a pixel in 32 bits, blue first.
    if (xcb_get_image_data_length(image) >= 4) {
        const uint8_t *p = xcb_get_image_data(image);
        colour = qRgb(p[2], p[1], p[0]);
    }
    std::free(image);
    return colour;
}

} // namespace testing_support
