#pragma once

#include <QString>

namespace base {

// The folder of the running program; every relative path of the system hangs off it.
// Tests point it at a temporary folder.
QString programDir();
void setProgramDir(const QString &dir);

// Turns a stored relative path ("csw\\a\\b.csw") into an absolute path under the program
// folder, finding each existing component without regard to case as Windows did.
QString programPath(const QString &relative);

// A path as the system stores it ("\\" separators, absolute or relative to the program
// folder) as a path of this file system.
QString fileSystemPath(const QString &path);

// The same lookup below any folder.
QString resolvePath(const QString &base, const QString &relative);

} // namespace base
