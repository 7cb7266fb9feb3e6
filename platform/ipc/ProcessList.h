#pragma once

#include <QString>

#include <functional>

namespace ipc {

// Ends every process of this user whose executable is path: the absolute path /proc gives,
// compared exactly (a bare name or another spelling matches nothing). Each is asked to end
// first (SIGTERM); those still running after graceMs are killed. whileWaiting runs between
// looks (the caller's events). The calling process is never ended. Returns how many
// processes ended.
int endProgram(const QString &path, int graceMs, const std::function<void()> &whileWaiting = {});

} // namespace ipc
