// Start-up: Corvello.exe from process start until its first window is exposed, against a
// bare Qt Widgets program showing one window, both on Qt's offscreen platform. The program
// folder is laid out as scripts/run lays it out, with the Flash control registered; the
// platform's addresses point at a local test platform on 127.0.0.1. Each program is started
// once unmeasured (warm caches), then kRuns times; prints the medians and their ratio.
#include "bench/support/Median.h"
#include "client/data/DM.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "platform/flash/FlashClass.h"
#include "platform/win/Registry.h"
#include "tools/testplatform/PlatformServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace {

using bench::median;

constexpr int kRuns = 3;
constexpr int kTimeoutMs = 60000;
constexpr double kTargetMs = 250;

// Starts program and waits for its "shown" line; the time it took in ms, or a negative
// number when it never came. The child is killed afterwards, whatever it was doing.
double timeToShown(const QString &program, const QProcessEnvironment &env, const QString &folder)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(folder);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(program, {});
    double ms = -1;
    QByteArray out;
    while (clock.elapsed() < kTimeoutMs && child.state() != QProcess::NotRunning) {
        if (child.waitForReadyRead(100)) {
            out += child.readAllStandardOutput();
            if (out.contains("shown\n")) {
                ms = clock.nsecsElapsed() / 1e6;
                break;
            }
        }
    }
    if (ms < 0)
        std::fprintf(
            stderr, "%s showed no window:\n%s\n", qPrintable(program), child.readAllStandardError().constData());
    child.kill();
    child.waitForFinished(10000);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    QTemporaryDir folder;
    QTemporaryDir runtime; // the single-instance lock of this client alone
    const QString p = folder.path();
    const QByteArray exe = QByteArrayLiteral(CORVELLO_PROGRAM_BUILD_DIR "/Corvello.exe");
    if (::link(exe.constData(), QFile::encodeName(p + QStringLiteral("/Corvello.exe"))) != 0
        && !QFile::copy(QString::fromLocal8Bit(exe), p + QStringLiteral("/Corvello.exe"))) {
        std::fprintf(stderr, "cannot place Corvello.exe\n");
        return 1;
    }
    QDir(p).mkpath(QStringLiteral("Data"));
    QDir(p).mkpath(QStringLiteral("log"));
    if (!QFile::copy(QStringLiteral(CORVELLO_BUILT_DB), p + QStringLiteral("/Data/Tavinor.sdb"))) {
        std::fprintf(stderr, "cannot copy the delivered database\n");
        return 1;
    }
    QFile::setPermissions(p + QStringLiteral("/Data/Tavinor.sdb"), QFile::ReadOwner | QFile::WriteOwner);
    QFile::link(QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/pic"), p + QStringLiteral("/pic"));
    QFile::link(QStringLiteral(CORVELLO_PROGRAM_BUILD_DIR "/Flash11g.ocx"), p + QStringLiteral("/Flash11g.ocx"));
    const QString registry = p + QStringLiteral("/registry.ini");
    qputenv("CORVELLO_REGISTRY", registry.toLocal8Bit());
    win::Registry::writeValue(QStringLiteral(CORVELLO_FLASH_CLSID_KEY), QString(), p + QStringLiteral("/Flash11g.ocx"));

    // Whatever the program asks of the platform goes to 127.0.0.1.
    testplatform::PlatformServer server;
    if (!server.start(0)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    base::setProgramDir(p);
    {
        db::Connection c;
        if (!openProgramDatabase(c)) {
            std::fprintf(stderr, "cannot open the database\n");
            return 1;
        }
        c.execute(QStringLiteral(
                      "UPDATE SysParams SET ParamValue = :base || substr(ParamValue, 7 + instr(substr(ParamValue, 8), "
                      "'/')) WHERE ParamValue LIKE 'http://%' AND instr(substr(ParamValue, 8), '/') > 0"),
            {{QStringLiteral("base"), server.baseUrl()}});
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=" OFFSCREEN_CONFIG));
    env.insert(QStringLiteral("CORVELLO_REPORT_SHOWN"), QStringLiteral("1"));
    env.insert(QStringLiteral("CORVELLO_REGISTRY"), registry);
    env.insert(QStringLiteral("CORVELLO_PLATFORM"), server.baseUrl());
    env.insert(QStringLiteral("CORVELLO_FTP"), QStringLiteral("127.0.0.1:1"));
    env.insert(QStringLiteral("CORVELLO_MESSAGEBOX_STDERR"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    const QString client = p + QStringLiteral("/Corvello.exe");
    const QString bare = QStringLiteral(BARE_WINDOW);
    if (timeToShown(client, env, p) < 0 || timeToShown(bare, env, p) < 0)
        return 1;
    std::vector<double> clientMs, bareMs;
    for (int run = 0; run < kRuns; ++run) {
        clientMs.push_back(timeToShown(client, env, p));
        bareMs.push_back(timeToShown(bare, env, p));
        if (clientMs.back() < 0 || bareMs.back() < 0)
            return 1;
    }
    const double c = median(clientMs), b = median(bareMs);
    std::printf("start-up to the first window shown (offscreen, warm), median of %d runs\n", kRuns);
    std::printf("  Corvello.exe:              %7.1f ms   (target at most %.0f ms: %s)\n", c, kTargetMs,
        c <= kTargetMs ? "holds" : "missed");
    std::printf("  bare Qt Widgets window:    %7.1f ms\n", b);
    std::printf("  ratio Corvello / bare:     %7.2f\n", c / b);
    server.stop();
    return 0;
}
