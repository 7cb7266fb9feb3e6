#pragma once

#include <QString>
#include <QStringList>

namespace base {

// What a name must be beyond what every name from outside must be.
enum NameRule : unsigned {
    AnyRelativeName = 0,
    OneName = 1, // no folder part: no separator at all
    NoDotParts = 2, // no "." component
    NoEmptyParts = 4, // no doubled or trailing separator
    PortableParts = 8, // each component a name any file system holds: no ":" or control
                       // character, at most NAME_MAX bytes
};

// The one check for names that come from outside (the server, packages, manifests, install
// records): a name that is empty, absolute, names a drive, climbs with "..", or holds NUL is
// refused so it can never leave the folder it is placed in; rules refuse more. Both "/" and
// "\" separate components. The components of an accepted name (empty ones left out), or
// nothing when it is refused.
QStringList safeNameParts(const QString &name, unsigned rules = AnyRelativeName);
bool isSafeRelativeName(const QString &name, unsigned rules = AnyRelativeName);

// Joins a checked relative name under a folder; empty when the name is refused.
QString safeJoin(const QString &folder, const QString &name);

// A name as a log record shows it: NUL, which would cut the record, written as "\0".
QString printableName(const QString &name);

} // namespace base
