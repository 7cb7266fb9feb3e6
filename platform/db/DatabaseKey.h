#pragma once

#include <QString>

namespace db {
// The password of the delivered database file. The client, the updater and the build tool
// open the same file, so it lives below all three.
inline QString databasePassword()
{
    return QStringLiteral("桐quinsare枫");
}
} // namespace db
