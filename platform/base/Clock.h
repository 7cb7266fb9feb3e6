#pragma once

#include <QDateTime>

namespace base {

// The one source of "now", so date windows, week names and exam clocks can be tested
// without sleeping.
class IClock {
public:
    virtual ~IClock() = default;
    virtual QDateTime now() const = 0;
    virtual qint64 tickMs() const = 0; // monotonic milliseconds
};

const IClock &clock();
// Installs a clock (nullptr restores the system clock). The caller keeps ownership.
void setClock(const IClock *c);

inline QDateTime now()
{
    return clock().now();
}

} // namespace base
