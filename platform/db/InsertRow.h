#pragma once

#include "platform/db/Params.h"

namespace db {

class Connection;

// "insert into table(a, b) values(:a, :b)": one column for each named value, in their order.
QString insertStatement(const QString &table, const Params &values);
// Inserts one row of named values; the rows inserted, or -1 with the connection's error set.
int insertRow(Connection &conn, const QString &table, const Params &values);

} // namespace db
