/*
 * Builds an insert whose columns and named placeholders follow the order of the values, then runs
 * it with those same values: {{"a", 1}, {"b", 2}} into t gives "insert into t(a, b) values(:a,
 * :b)", and each ":a" binds the value named a.
 */
#include "platform/db/InsertRow.h"

#include "platform/db/Connection.h"

#include <QStringList>

namespace db {

QString insertStatement(const QString &table, const Params &values)
{
    QStringList columns, names;
    for (const auto &[column, value] : values) {
        columns << column;
        names << QLatin1Char(':') + column;
    }
    return QStringLiteral("insert into %1(%2) values(%3)")
        .arg(table, columns.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")));
}

int insertRow(Connection &conn, const QString &table, const Params &values)
{
    return conn.execute(insertStatement(table, values), values);
}

} // namespace db
