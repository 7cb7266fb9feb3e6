#include "platform/win/Application.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <atomic>
#include <iterator>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace win {
namespace {
std::atomic<bool> g_terminate {false};
std::atomic<bool> g_stop {false};
std::atomic<bool> g_endLoops {false};
// Written by the signal handler, read on the main thread.
int g_stopPipe[2] = {-1, -1};
// Set by the signal handler itself: a flag without a lock is all it may touch.
std::atomic<bool> g_stopSignalled {false};
static_assert(std::atomic<bool>::is_always_lock_free);

void noteStopSignal(int)
{
    g_stopSignalled = true;
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stopPipe[1], &byte, 1);
    errno = saved;
}

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr size_t kStopSignalCount = std::size(kStopSignals);
// Which of them this program answers (none it was started to ignore).
bool g_caught[kStopSignalCount] = {};

// A child made by fork alone (a library's helper before its exec, or one that never gets
// there) is not this program: the stop signals end it as they end any process.
void defaultStopSignalsInChild()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kStopSignalCount; ++i) {
        if (g_caught[i])
            ::sigaction(kStopSignals[i], &action, nullptr);
    }
}

void drainStopPipe()
{
    char buffer[64];
    while (::read(g_stopPipe[0], buffer, sizeof buffer) > 0) { }
}

} // namespace

void requestTerminate()
{
    g_terminate = true;
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

bool terminateRequested()
{
    return g_terminate;
}

void resetTerminateRequest()
{
    g_terminate = false;
    g_stop = false;
    g_stopSignalled = false;
    g_endLoops = false;
}

int runMessageLoop()
{
    // An exit made before the loop ran is forgotten when it starts.
    if (g_endLoops)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    else if (g_terminate)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return QCoreApplication::exec();
}

void installStopSignals()
{
    if (g_stopPipe[0] >= 0)
        return;
    // Non-blocking both ways: a handler never waits on a full pipe, the reader never on an
    // empty one.
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_stopPipe[0] = g_stopPipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = noteStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    for (size_t i = 0; i < kStopSignalCount; ++i) {
        // One the program was started to ignore (nohup, a background job) stays ignored.
        struct sigaction previous = {};
        if (::sigaction(kStopSignals[i], nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        g_caught[i] = ::sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
    ::pthread_atfork(nullptr, nullptr, defaultStopSignalsInChild);
}

void watchStopSignals(std::function<void()> onStop)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (g_stopPipe[0] < 0 || !app)
        return;
    // One watcher; a later call replaces it. A signal that came before is still in the pipe
    // and is answered at the first look.
    static QPointer<QSocketNotifier> notifier;
    delete notifier.data();
    notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [onStop = std::move(onStop)] {
        drainStopPipe();
        g_stopSignalled = true; // an answered stop is a signalled one, whatever was reset since
        if (g_stop.exchange(true))
            return;
        if (onStop)
            onStop();
    });
}

bool stopRequested()
{
    return g_stop;
}

bool stopSignalled()
{
    return g_stopSignalled;
}

void endEventLoops()
{
    g_terminate = true;
    g_endLoops = true;
    // Exit, not quit: a quit first asks every window to close, and a window may ask the
    // student or refuse.
    QCoreApplication::exit(0);
}

} // namespace win
