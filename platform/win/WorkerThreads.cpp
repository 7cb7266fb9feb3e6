/*
 * Keeps one process-wide list of worker threads behind a mutex, held as QPointer so a thread
 * deleted elsewhere reads as null instead of dangling.
 */
#include "platform/win/WorkerThreads.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QPointer>

namespace win {
namespace {
QMutex g_mutex;
QList<QPointer<QThread>> g_threads;
} // namespace

void trackWorker(QThread *thread)
{
    QMutexLocker lock(&g_mutex);
    // Deleted threads are dropped on each add, which keeps the list from growing.
    g_threads.removeIf([](const QPointer<QThread> &t) { return t.isNull(); });
    g_threads.append(thread);
}

int runningWorkerCount()
{
    QMutexLocker lock(&g_mutex);
    int n = 0;
    for (const auto &t : g_threads)
        n += (t && t->isRunning()) ? 1 : 0;
    return n;
}

void interruptAllWorkers()
{
    QMutexLocker lock(&g_mutex);
    for (const auto &t : g_threads) {
        if (t)
            t->requestInterruption();
    }
}

bool stopAllWorkers(int timeoutMs)
{
    QList<QPointer<QThread>> threads;
    {
        QMutexLocker lock(&g_mutex);
        threads = g_threads;
    }
    interruptAllWorkers();
    // One deadline covers all the joins: with 500 ms and three threads, the whole wait stays
    // within about 500 ms, not 1500.
    QDeadlineTimer deadline(timeoutMs);
    bool all = true;
    for (const auto &t : threads) {
        if (t && !t->wait(deadline))
            all = false;
    }
    return all;
}

} // namespace win
