#pragma once

#include <QString>

namespace db {
class Connection;
}

namespace updater {

// The client's database beside the updater: "Data\Tavinor.SDB", found without regard to case.
QString localDatabasePath();
// Opens it with the client's password.
bool openLocalDatabase(db::Connection &conn, QString *error);

// Inserts or replaces one SysParams row. Key and value go in as parameters, so any text
// (an apostrophe included) is stored as it is. False with *error set when it failed.
bool SetSysParam(db::Connection &conn, const QString &key, const QString &value, QString *error);

} // namespace updater
