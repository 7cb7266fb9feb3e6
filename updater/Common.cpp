/*
 * Locates the client's database file in the program's folder and opens it with
 * db::databasePassword(). It copies the connection's error text out only when the caller passes a
 * place for it.
 */
#include "updater/Common.h"

#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseKey.h"

namespace updater {

QString localDatabasePath()
{
    return base::programPath(QStringLiteral("Data\\Tavinor.SDB"));
}

bool openLocalDatabase(db::Connection &conn, QString *error)
{
    if (conn.open(localDatabasePath(), db::databasePassword()))
        return true;
    if (error)
        *error = conn.lastError();
    return false;
}

} // namespace updater
