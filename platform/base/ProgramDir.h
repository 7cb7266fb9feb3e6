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

// The same lookup below any folder.
QString resolvePath(const QString &base, const QString &relative);

} // namespace base
