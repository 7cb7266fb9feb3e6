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

} // namespace updater
