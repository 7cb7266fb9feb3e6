#include "updater/Common.h"

#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseKey.h"
#include "platform/db/Recordset.h"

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

bool SetSysParam(db::Connection &conn, const QString &key, const QString &value, QString *error)
{
    db::Recordset rs;
    const db::Params params = {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
    bool ok = rs.open(conn, QStringLiteral("select * from SysParams where ParamKey=:key"), {params.first()});
    if (!ok) {
        if (error)
            *error = rs.lastError();
        return false;
    }
    const QString sql = rs.isEmpty() ? QStringLiteral("insert into SysParams(ParamKey,ParamValue) values(:key,:value)")
                                     : QStringLiteral("update SysParams set ParamValue=:value where ParamKey=:key");
    ok = conn.execute(sql, params) >= 0;
    if (!ok && error)
        *error = conn.lastError();
    return ok;
}

} // namespace updater
