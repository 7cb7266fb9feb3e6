// The local test platform: serves a folder of files and the platform's canned routes on
// 127.0.0.1 until SIGINT or SIGTERM.
#include "tools/testplatform/PlatformRoutes.h"
#include "tools/testplatform/PlatformServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the school platform (127.0.0.1 only)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port to listen on; 0 picks a free one."), QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption rootOption(
        QStringLiteral("root"), QStringLiteral("Folder whose files are served under /."), QStringLiteral("folder"));
    const QCommandLineOption portFileOption(QStringLiteral("port-file"),
        QStringLiteral("Also write the port to this file once listening."), QStringLiteral("file"));
    parser.addOption(portOption);
    parser.addOption(rootOption);
    parser.addOption(portFileOption);
    // process() handles --help and unknown options by itself, exiting before the checks below run.
    parser.process(app);

    bool portOk = false;
    // The default "0" parses as 0, which the option names as picking a free port. Non-numeric text
    // or a value outside 0–65535 exits with status 2.
    const int port = parser.value(portOption).toInt(&portOk);
    if (!portOk || port < 0 || port > 65535) {
        std::fprintf(stderr, "testplatform: bad port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    const QString root = parser.value(rootOption);
    // Without --root only the canned routes are served. A root that is not a folder is refused
    // before any thread starts.
    if (!root.isEmpty() && !QFileInfo(root).isDir()) {
        std::fprintf(stderr, "testplatform: no folder %s\n", qPrintable(root));
        return 2;
    }

    // Block the stop signals before the server starts its threads, so they all inherit the
    // mask and only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    testplatform::PlatformServer server;
    testplatform::installPlatformRoutes(server);
    if (!root.isEmpty())
        server.serveFolder(QStringLiteral("/"), root);
    if (!server.start(port)) {
        std::fprintf(stderr, "testplatform: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // The file is written only after start() succeeds, so a reader finding it can connect. It
    // holds server.port() rather than the requested value, which may be 0.
    if (parser.isSet(portFileOption)) {
        QFile f(parser.value(portFileOption));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(QByteArray::number(server.port()) + '\n') < 0) {
            std::fprintf(stderr, "testplatform: cannot write %s\n", qPrintable(f.fileName()));
            return 1;
        }
    }
    std::printf("testplatform listening on %s\n", qPrintable(server.baseUrl()));
    // Flushed because stdout may be a pipe that a waiting process reads, and this thread next
    // blocks in sigwait.
    std::fflush(stdout);

    int signal = 0;
    // The main thread waits here until SIGINT or SIGTERM. No Qt event loop runs on it; the server
    // is then stopped and the exit status is 0.
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
