#pragma once

#include <QString>

namespace base {

// The one check for names that come from the server or from packages: a name that is
// absolute, names a drive, climbs with "..", or holds NUL is refused so it can never
// leave the folder it is placed in.
bool isSafeRelativeName(const QString &name);

// Joins a checked relative name under a folder; empty when the name is refused.
QString safeJoin(const QString &folder, const QString &name);

// A name as a log record shows it: NUL, which would cut the record, written as "\0".
QString printableName(const QString &name);

} // namespace base
