/*
 * A clock that tests set and advance by hand. It installs itself through base::setClock while it
 * lives and uninstalls itself when destroyed. A mutex guards both values, so any thread may read
 * them.
 */
#pragma once

#include "platform/base/Clock.h"

#include <QMutex>

namespace testing_support {

// A clock a test sets and advances; installed for its lifetime.
class FakeClock final : public base::IClock {
public:
    explicit FakeClock(const QDateTime &start) : m_now(start) { base::setClock(this); }
    ~FakeClock() override { base::setClock(nullptr); }

    QDateTime now() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_now;
    }
    qint64 tickMs() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_tick;
    }
    // set moves now() alone: tickMs() keeps counting only what advanceMs added.
    void set(const QDateTime &t)
    {
        QMutexLocker lock(&m_mutex);
        m_now = t;
    }
    void advanceMs(qint64 ms)
    {
        QMutexLocker lock(&m_mutex);
        m_now = m_now.addMSecs(ms);
        m_tick += ms;
    }

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
    qint64 m_tick = 0;
};

} // namespace testing_support
