/*
 * Serves the current time and a monotonic tick from a replaceable clock held in an atomic pointer,
 * defaulting to the system clock.
 */
#include "platform/base/Clock.h"

#include <QElapsedTimer>
#include <atomic>

namespace base {
namespace {
class SystemClock final : public IClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 tickMs() const override
    {
        // Started on the first call, so tickMs counts from then.
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return timer.elapsed();
    }
};
SystemClock g_system;
std::atomic<const IClock *> g_clock {&g_system};
} // namespace

const IClock &clock()
{
    return *g_clock.load();
}

void setClock(const IClock *c)
{
    g_clock.store(c ? c : &g_system);
}

} // namespace base
