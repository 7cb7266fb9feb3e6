// Start-up on a real X server: Xvfb (1440x900, local socket only) started by the benchmark.
//
//   time: Corvello.exe from process start until its first window is exposed and painted,
//   against a bare Qt Widgets program showing one window, alternating, each started once
//   unmeasured (warm caches) and then kRuns times; the medians and their ratio beside the
//   target;
//
//   memory: the resident memory of Corvello.exe once the sign-in dialog is up, and after the
//   sample student signed in (keys sent to the dialog through the X server) and the first
//   download cycle stored what the platform had, beside the targets and the bare window's;
//   each from a fresh program folder, the median of kMemoryRuns runs.
//
// Each program folder is laid out as scripts/run lays it out, with the Flash control
// registered; the platform is the local test platform on 127.0.0.1 with its sample material.
#include "bench/support/Median.h"
#include "bench/support/ProcStatus.h"
#include "client/data/DM.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"
#include "platform/flash/FlashClass.h"
#include "platform/win/Registry.h"
#include "tools/testplatform/PlatformRoutes.h"
#include "tools/testplatform/PlatformServer.h"
#include "tools/testplatform/SignInRoutes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using bench::median;

constexpr int kRuns = 7;
constexpr int kMemoryRuns = 3;
constexpr int kTimeoutMs = 60000;
constexpr int kCycleTimeoutMs = 120000;
// Let what the window started settle before the resident memory is read.
constexpr int kSettleMs = 500;
constexpr double kTimeTarget = 2.0;
constexpr double kSignInTargetMb = 60;
constexpr double kCycleTargetMb = 80;

const char *verdict(bool holds)
{
    return holds ? "holds" : "missed";
}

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
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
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
        if (!ok) {
            std::fprintf(stderr, "Xvfb did not start:\n%s\n", m_server.readAllStandardError().constData());
            return false;
        }
        m_name = QStringLiteral(":%1").arg(number);
        return true;
    }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// Key presses sent through the X server to a window, as a keyboard would type them.
class Keyboard {
public:
    ~Keyboard()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    bool open(const QString &display)
    {
        m_c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_c))
            return false;
        const xcb_setup_t *setup = xcb_get_setup(m_c);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
        if (!map)
            return false;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int i = 0; i < count; ++i) {
            const xcb_keysym_t sym = syms[i * map->keysyms_per_keycode];
            if (!m_codes.contains(sym))
                m_codes.insert(sym, static_cast<xcb_keycode_t>(setup->min_keycode + i));
        }
        std::free(map);
        return true;
    }
    // Lower-case letters and digits; "\r" is Return.
    bool type(xcb_window_t window, const QByteArray &keys)
    {
        for (const char ch : keys) {
            const xcb_keysym_t sym = ch == '\r' ? 0xff0d : static_cast<xcb_keysym_t>(ch);
            if (!m_codes.contains(sym))
                return false;
            for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
                xcb_key_press_event_t e {};
                e.response_type = type;
                e.detail = m_codes.value(sym);
                e.time = XCB_CURRENT_TIME;
                e.root = m_root;
                e.event = window;
                e.same_screen = 1;
                xcb_send_event(m_c, 0, window,
                    type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                    reinterpret_cast<const char *>(&e));
            }
        }
        return xcb_flush(m_c) > 0;
    }

private:
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    QHash<xcb_keysym_t, xcb_keycode_t> m_codes;
};

// A program folder as scripts/run lays it out, its platform addresses on the local platform.
struct ProgramFolder {
    QTemporaryDir dir;
    QString registry;

    bool prepare(const QString &baseUrl)
    {
        const QString p = dir.path();
        const QByteArray exe = QByteArrayLiteral(CORVELLO_PROGRAM_BUILD_DIR "/Corvello.exe");
        if (::link(exe.constData(), QFile::encodeName(p + QStringLiteral("/Corvello.exe"))) != 0
            && !QFile::copy(QString::fromLocal8Bit(exe), p + QStringLiteral("/Corvello.exe"))) {
            std::fprintf(stderr, "cannot place Corvello.exe\n");
            return false;
        }
        QDir(p).mkpath(QStringLiteral("Data"));
        QDir(p).mkpath(QStringLiteral("log"));
        if (!QFile::copy(QStringLiteral(CORVELLO_BUILT_DB), p + QStringLiteral("/Data/Tavinor.sdb"))) {
            std::fprintf(stderr, "cannot copy the delivered database\n");
            return false;
        }
        QFile::setPermissions(p + QStringLiteral("/Data/Tavinor.sdb"), QFile::ReadOwner | QFile::WriteOwner);
        QFile::link(QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/pic"), p + QStringLiteral("/pic"));
        QFile::link(QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/Flash11g.ocx"), p + QStringLiteral("/Flash11g.ocx"));
        registry = p + QStringLiteral("/registry.ini");
        qputenv("CORVELLO_REGISTRY", registry.toLocal8Bit());
        win::Registry::writeValue(
            QStringLiteral(CORVELLO_FLASH_CLSID_KEY), QString(), p + QStringLiteral("/Flash11g.ocx"));
        base::setProgramDir(p);
        db::Connection c;
        if (!openProgramDatabase(c)) {
            std::fprintf(stderr, "cannot open the database\n");
            return false;
        }
        c.execute(QStringLiteral(
                      "UPDATE SysParams SET ParamValue = :base || substr(ParamValue, 7 + instr(substr(ParamValue, 8), "
                      "'/')) WHERE ParamValue LIKE 'http://%' AND instr(substr(ParamValue, 8), '/') > 0"),
            {{QStringLiteral("base"), baseUrl}});
        return true;
    }

    // Rows the download cycles recorded so far.
    int downloadLogRows()
    {
        base::setProgramDir(dir.path());
        db::Connection c;
        db::Recordset rs;
        if (!openProgramDatabase(c) || !rs.open(c, QStringLiteral("select count(*) as n from DownloadLog")))
            return -1;
        return rs.field(QStringLiteral("n")).asInteger();
    }
};

struct Memory {
    double rss = 0, anon = 0, file = 0; // MB
    int libraries = 0; // shared objects mapped
    bool openGl = false; // an OpenGL driver among them (Qt GUI itself links the dispatch libraries)
};

Memory memoryOf(qint64 pid)
{
    Memory m;
    m.rss = bench::statusMb("VmRSS", pid);
    m.anon = bench::statusMb("RssAnon", pid);
    m.file = bench::statusMb("RssFile", pid);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QSet<QByteArray> objects;
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            if (slash < 0 || !line.contains(".so"))
                continue;
            const QByteArray path = line.mid(slash);
            objects.insert(path);
            if (path.contains("/dri/") || path.contains("/libLLVM") || path.contains("/libgallium"))
                m.openGl = true;
        }
    }
    m.libraries = int(objects.size());
    return m;
}

// One started program and the lines it reports.
class Run {
public:
    Run(const QString &program, const QProcessEnvironment &env, const QString &folder)
    {
        m_child.setProcessEnvironment(env);
        m_child.setWorkingDirectory(folder);
        m_child.setProcessChannelMode(QProcess::SeparateChannels);
        m_clock.start();
        m_child.start(program, {});
    }
    ~Run()
    {
        m_child.kill();
        m_child.waitForFinished(10000);
    }
    // Waits for a line holding text; the ms since start when it came, else negative.
    double waitFor(const QByteArray &text, int timeoutMs = kTimeoutMs)
    {
        QElapsedTimer limit;
        limit.start();
        while (!m_out.contains(text)) {
            if (limit.elapsed() > timeoutMs || m_child.state() == QProcess::NotRunning) {
                std::fprintf(stderr, "%s never reported \"%s\":\n%s\n", qPrintable(m_child.program()),
                    text.trimmed().constData(), m_child.readAllStandardError().constData());
                return -1;
            }
            if (m_child.waitForReadyRead(100))
                m_out += m_child.readAllStandardOutput();
        }
        return m_clock.nsecsElapsed() / 1e6;
    }
    // The X window of the first window of class name, from its report line.
    xcb_window_t window(const QByteArray &name) const
    {
        for (const QByteArray &line : m_out.split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3 && parts[1] == name)
                return static_cast<xcb_window_t>(parts[2].toULongLong());
        }
        return 0;
    }
    Memory memory() const { return memoryOf(m_child.processId()); }

private:
    QProcess m_child;
    QElapsedTimer m_clock;
    QByteArray m_out;
};

void pause(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

void printMemory(const char *what, const Memory &m, double target)
{
    std::printf("  %-34s %6.1f MB (anonymous %5.1f, file-backed %5.1f), %3d libraries, OpenGL driver %s", what, m.rss,
        m.anon, m.file, m.libraries, m.openGl ? "loaded" : "not loaded");
    if (target > 0)
        std::printf("   (target at most %.0f MB: %s)", target, verdict(m.rss <= target));
    std::printf("\n");
}

Memory medianMemory(const std::vector<Memory> &runs)
{
    std::vector<double> rss, anon, file, libraries;
    bool openGl = false;
    for (const Memory &m : runs) {
        rss.push_back(m.rss);
        anon.push_back(m.anon);
        file.push_back(m.file);
        libraries.push_back(m.libraries);
        openGl = openGl || m.openGl;
    }
    return {median(rss), median(anon), median(file), int(median(libraries)), openGl};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    // Whatever the program asks of the platform goes to 127.0.0.1.
    testplatform::PlatformServer server;
    testplatform::installPlatformRoutes(server);
    if (!server.start(0)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    VirtualDisplay display;
    if (!display.start())
        return 1;
    Keyboard keyboard;
    if (!keyboard.open(display.name())) {
        std::fprintf(stderr, "cannot reach the X server %s\n", qPrintable(display.name()));
        return 1;
    }

    QTemporaryDir runtime; // the single-instance lock of this client alone
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.insert(QStringLiteral("CORVELLO_REPORT_SHOWN"), QStringLiteral("1"));
    env.insert(QStringLiteral("CORVELLO_PLATFORM"), server.baseUrl());
    env.insert(QStringLiteral("CORVELLO_FTP"), QStringLiteral("127.0.0.1:1"));
    env.insert(QStringLiteral("CORVELLO_MESSAGEBOX_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    const QString bare = QStringLiteral(BARE_WINDOW);

    // Time to the first window.
    ProgramFolder timed;
    if (!timed.prepare(server.baseUrl()))
        return 1;
    env.insert(QStringLiteral("CORVELLO_REGISTRY"), timed.registry);
    const QString client = timed.dir.path() + QStringLiteral("/Corvello.exe");
    auto timeToShown = [&](const QString &program) { return Run(program, env, timed.dir.path()).waitFor("shown\n"); };
    if (timeToShown(client) < 0 || timeToShown(bare) < 0)
        return 1;
    std::vector<double> clientMs, bareMs;
    for (int run = 0; run < kRuns; ++run) {
        clientMs.push_back(timeToShown(client));
        bareMs.push_back(timeToShown(bare));
        if (clientMs.back() < 0 || bareMs.back() < 0)
            return 1;
    }

    // Memory at the bare window, at the sign-in dialog and after the first cycle.
    std::vector<Memory> bareMemory, signInMemory, cycleMemory;
    for (int run = 0; run < kMemoryRuns; ++run) {
        {
            Run b(bare, env, timed.dir.path());
            if (b.waitFor("shown\n") < 0)
                return 1;
            pause(kSettleMs);
            bareMemory.push_back(b.memory());
        }
        ProgramFolder fresh;
        if (!fresh.prepare(server.baseUrl()))
            return 1;
        QProcessEnvironment own = env;
        own.insert(QStringLiteral("CORVELLO_REGISTRY"), fresh.registry);
        Run c(fresh.dir.path() + QStringLiteral("/Corvello.exe"), own, fresh.dir.path());
        if (c.waitFor("shown TFrmLogin ") < 0)
            return 1;
        pause(kSettleMs);
        signInMemory.push_back(c.memory());
        const int passports = server.requestCount(QString::fromLatin1(testplatform::kPassportPath));
        // The user name field has the focus; Return moves on to the password, Return signs in.
        if (!keyboard.type(c.window("TFrmLogin"), "student1\r123456\r")
            || !server.waitForRequests(passports + 1, kTimeoutMs, QString::fromLatin1(testplatform::kPassportPath))) {
            std::fprintf(stderr, "the sign-in dialog took no keys\n");
            return 1;
        }
        QElapsedTimer cycle;
        cycle.start();
        while (fresh.downloadLogRows() < 1) {
            if (cycle.elapsed() > kCycleTimeoutMs) {
                std::fprintf(stderr, "no download cycle ended within %d s\n", kCycleTimeoutMs / 1000);
                return 1;
            }
            pause(100);
        }
        pause(kSettleMs);
        cycleMemory.push_back(c.memory());
    }

    const double cm = median(clientMs), bm = median(bareMs);
    std::printf("start-up on Xvfb 1440x900, %d runs each (medians)\n", kRuns);
    std::printf("  time to the first window shown:\n");
    std::printf("    Corvello.exe:                 %7.1f ms\n", cm);
    std::printf("    bare Qt Widgets window:       %7.1f ms\n", bm);
    std::printf("    ratio Corvello / bare:        %7.2f   (target at most %.1f: %s)\n", cm / bm, kTimeTarget,
        verdict(cm / bm <= kTimeTarget));
    std::printf("  resident memory, median of %d runs:\n", kMemoryRuns);
    printMemory("bare Qt Widgets window:", medianMemory(bareMemory), 0);
    printMemory("at the sign-in dialog:", medianMemory(signInMemory), kSignInTargetMb);
    printMemory("signed in, first cycle done:", medianMemory(cycleMemory), kCycleTargetMb);
    server.stop();
    return 0;
}
