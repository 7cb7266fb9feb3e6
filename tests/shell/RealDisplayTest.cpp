// The built client on a real X server (Xvfb, started by the test): what the window manager
// and the student see of the windows, which Qt's offscreen platform does not show: the
// captions as the windows set them, and a box over the dialog it belongs to.
#include "client/shell/ApplicationTitle.h"
#include "platform/flash/FlashClass.h"
#include "platform/win/Registry.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/TestPlatform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int kTimeoutMs = 60000;

// Xvfb on a display number it picks itself, listening on its local socket only.
class VirtualDisplay {
public:
    ~VirtualDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(10000);
        }
    }
    bool start()
    {
        m_server.start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains('\n') && clock.elapsed() < kTimeoutMs && m_server.state() != QProcess::NotRunning) {
            if (m_server.waitForReadyRead(100))
                out += m_server.readAllStandardOutput();
        }
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        m_name = ok ? QStringLiteral(":%1").arg(number) : QString();
        return ok;
    }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// A connection to the X server: window names and places, and the Return key.
class XConnection {
public:
    ~XConnection()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    bool open(const QString &display)
    {
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_c))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_netWmName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        return m_netWmName && m_utf8;
    }
    // The title the window manager shows.
    QString title(xcb_window_t w)
    {
        xcb_get_property_reply_t *r
            = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, m_netWmName, m_utf8, 0, 1024), nullptr);
        if (!r)
            return QString();
        const QString t
            = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        return t;
    }
    // The window's place on the screen.
    QRect geometry(xcb_window_t w)
    {
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, w), nullptr);
        xcb_translate_coordinates_reply_t *t
            = xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, w, m_root, 0, 0), nullptr);
        QRect r;
        if (g && t)
            r = QRect(t->dst_x, t->dst_y, g->width, g->height);
        std::free(g);
        std::free(t);
        return r;
    }
    bool pressReturn(xcb_window_t w)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
        if (!map)
            return false;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
        xcb_keycode_t code = 0;
        for (int i = 0; i < count && !code; ++i) {
            if (syms[i * map->keysyms_per_keycode] == 0xff0d)
                code = static_cast<xcb_keycode_t>(setup->min_keycode + i);
        }
        std::free(map);
        if (!code)
            return false;
        for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t e {};
            e.response_type = type;
            e.detail = code;
            e.time = XCB_CURRENT_TIME;
            e.root = m_root;
            e.event = w;
            e.same_screen = 1;
            xcb_send_event(m_c, 0, w, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                reinterpret_cast<const char *>(&e));
        }
        return xcb_flush(m_c) > 0;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *r
            = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_netWmName = 0;
    xcb_atom_t m_utf8 = 0;
};

class RealDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(display.start()) << "Xvfb did not start";
        ASSERT_TRUE(x.open(display.name()));
        const QString build
            = qEnvironmentVariable("CORVELLO_TEST_BUILD", QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/.."));
        // Under the build folder, so the client can be hard-linked rather than copied.
        folder = std::make_unique<QTemporaryDir>(build + QStringLiteral("/shell-display-XXXXXX"));
        ASSERT_TRUE(folder->isValid());
        const QString p = folder->path();
        const QByteArray exe = QByteArrayLiteral(CORVELLO_PROGRAM_BUILD_DIR "/Corvello.exe");
        if (::link(exe.constData(), QFile::encodeName(p + QStringLiteral("/Corvello.exe"))) != 0) {
            ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(exe), p + QStringLiteral("/Corvello.exe")));
        }
        QDir(p).mkpath(QStringLiteral("Data"));
        QDir(p).mkpath(QStringLiteral("log"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVELLO_BUILT_DB), p + QStringLiteral("/Data/Tavinor.sdb")));
        QFile::setPermissions(p + QStringLiteral("/Data/Tavinor.sdb"), QFile::ReadOwner | QFile::WriteOwner);
        shell_testing::linkPictures(p);
        // The Flash control counts as registered, so the client goes straight to its window.
        registry = p + QStringLiteral("/registry.ini");
        qputenv("CORVELLO_REGISTRY", registry.toLocal8Bit());
        win::Registry::writeValue(
            QStringLiteral(CORVELLO_FLASH_CLSID_KEY), QString(), p + QStringLiteral("/Corvello.exe"));
        qunsetenv("CORVELLO_REGISTRY");
    }
    void TearDown() override
    {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(10000);
        }
    }

    void startClient()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display.name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("XAUTHORITY"));
        env.remove(QStringLiteral("CORVELLO_MESSAGEBOX_STDERR")); // real boxes
        env.insert(QStringLiteral("CORVELLO_REPORT_SHOWN"), QStringLiteral("1"));
        env.insert(QStringLiteral("CORVELLO_REGISTRY"), registry);
        env.insert(QStringLiteral("CORVELLO_PLATFORM"), platform.baseUrl());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(folder->path());
        child.start(folder->path() + QStringLiteral("/Corvello.exe"), {});
        ASSERT_TRUE(child.waitForStarted(10000));
    }
    // The X window of the first window of that class the client reported ("shown <class> <id>").
    xcb_window_t waitForWindow(const QByteArray &cls)
    {
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < kTimeoutMs && child.state() != QProcess::NotRunning) {
            for (const QByteArray &line : out.split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 3 && parts[0] == "shown" && parts[1] == cls)
                    return static_cast<xcb_window_t>(parts[2].toULongLong());
            }
            if (child.waitForReadyRead(100))
                out += child.readAllStandardOutput();
        }
        ADD_FAILURE() << "no " << cls.constData() << " window came:\n" << child.readAllStandardError().constData();
        return 0;
    }

    testing_support::TestPlatform platform;
    VirtualDisplay display;
    XConnection x;
    QTemporaryDir runtime; // the single-instance lock of this client alone
    std::unique_ptr<QTemporaryDir> folder;
    QString registry;
    QProcess child;
    QByteArray out;
};

TEST_F(RealDisplayTest, CaptionsAreTheWindowsOwnAndABoxSitsOverItsDialog)
{
    startClient();
    const xcb_window_t main = waitForWindow("TfrmMain");
    const xcb_window_t login = waitForWindow("TFrmLogin");
    ASSERT_TRUE(main && login);
    EXPECT_EQ(x.title(main), QStringLiteral("墨岚舟全科学习软件"));
    EXPECT_EQ(x.title(login), QString::fromUtf8(kApplicationTitle));

    // Return in the empty name field moves on to the password, Return there signs in: the
    // empty name is refused with a box of the dialog's.
    ASSERT_TRUE(x.pressReturn(login));
    ASSERT_TRUE(x.pressReturn(login));
    const xcb_window_t box = waitForWindow("QMessageBox");
    ASSERT_TRUE(box);
    EXPECT_EQ(x.title(box), QStringLiteral("提示"));
    QRect boxPlace, dialogPlace;
    ASSERT_TRUE(shell_testing::processUntil([&] {
        boxPlace = x.geometry(box);
        dialogPlace = x.geometry(login);
        return (boxPlace.center() - dialogPlace.center()).manhattanLength() <= 4;
    })) << "box at "
        << boxPlace.x() << "," << boxPlace.y() << " " << boxPlace.width() << "x" << boxPlace.height() << ", dialog at "
        << dialogPlace.x() << "," << dialogPlace.y() << " " << dialogPlace.width() << "x" << dialogPlace.height();
}

} // namespace
