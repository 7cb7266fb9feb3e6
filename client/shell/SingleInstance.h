#pragma once

#include <QString>

// One client per user: a second start shows "程序正在运行" and ends. The lock is on a file
// named after the application title in the user's runtime folder; the kernel drops it when
// the process dies, so a killed client never blocks the next start.
namespace SingleInstance {

// True when this process holds the lock for `name` (taking it now or already holding it);
// false when another live process holds it. A lock that cannot be checked at all (no
// writable runtime folder) lets the program run.
bool acquire(const QString &name);

// Where the lock for `name` lives.
QString lockFilePath(const QString &name);

// Gives the lock up; tests.
void release();

} // namespace SingleInstance
