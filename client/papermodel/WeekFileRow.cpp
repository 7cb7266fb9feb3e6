/*
 * Keeps one WeekErrorQes row per user, subject and file name. If the lookup finds rows, the first
 * one's UpdateTime is moved to at; otherwise a row is inserted. Any failure returns the
 * recordset's or the connection's error, and fewer than one inserted row counts as failure.
 */
#include "client/papermodel/WeekFileRow.h"

#include "platform/db/Connection.h"
#include "platform/db/InsertRow.h"
#include "platform/db/Recordset.h"

db::Result RecordWeekFile(
    db::Connection &conn, const QString &userId, int subject, const QString &errorFileName, const QDateTime &at)
{
    db::Recordset rs;
    if (!rs.open(conn,
            QStringLiteral("select * from WeekErrorQes where UserID=:userid and Subject=:subject and "
                           "ErrorFileName=:errorFileName "),
            {{QStringLiteral("userid"), userId}, {QStringLiteral("subject"), subject},
                {QStringLiteral("errorFileName"), errorFileName}}))
        return db::Result::failureOf(rs);
    if (!rs.isEmpty()) {
        rs.first();
        if (!rs.edit() || !rs.setValue(QStringLiteral("UpdateTime"), at) || !rs.post())
            return db::Result::failureOf(rs);
        return {};
    }
    if (db::insertRow(conn, QStringLiteral("WeekErrorQes"),
            {{QStringLiteral("UserID"), userId}, {QStringLiteral("Subject"), subject},
                {QStringLiteral("ErrorFileName"), errorFileName}, {QStringLiteral("UpdateTime"), at}})
        < 1)
        return db::Result::failureOf(conn);
    return {};
}
