#pragma once

// Internal helpers shared by the connection and the recordset.
#include "platform/db/Params.h"
#include "platform/db/Result.h"

#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace db::detail {

bool bindParams(sqlite3_stmt *stmt, const Params &params, QString *error);
QVariant columnValue(sqlite3_stmt *stmt, int col);
void bindValue(sqlite3_stmt *stmt, int index, const QVariant &v);
QString errorText(sqlite3 *db);
// The kind of an SQLite result code (extended or primary).
ErrorKind errorKind(int code);
// The kind of the handle's last error.
ErrorKind lastErrorKind(sqlite3 *db);
void registerJetFunctions(sqlite3 *db);

} // namespace db::detail
