#pragma once

#include <QString>

namespace ipc {

// Ends at once every process of this user whose executable matches name: its full path,
// or the file-name part of that path, equal to name with letters compared without regard
// to case. A full path therefore only matches the program at that path. The calling
// process is never ended. Returns how many processes were ended.
int terminateProcessesByName(const QString &name);

} // namespace ipc
