#include "platform/install/Package.h"

#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "platform/db/DatabaseKey.h"
#include "platform/db/Recordset.h"
#include "platform/db/Transaction.h"

#include <QFileInfo>

namespace install {
namespace {

QString databasePath(const QString &folder)
{
    return base::resolvePath(folder, QStringLiteral("Data/Tavinor.SDB"));
}

} // namespace

bool installedVersion(const QString &folder, std::optional<QString> *version)
{
    const QString path = databasePath(folder);
    if (!QFileInfo::exists(path)) {
        version->reset();
        return true;
    }
    db::Connection conn;
    if (!conn.open(path, db::databasePassword()))
        return false;
    db::Recordset rs;
    if (!rs.open(conn, QStringLiteral("select ParamValue from SysParams where ParamKey='Version'")))
        return false;
    *version = rs.isEmpty() ? std::nullopt : std::optional<QString>(rs.field(0).asString());
    return true;
}

VersionCommit commitVersion(const QString &folder, const QString &version, QString *error)
{
    db::Connection conn;
    if (!conn.open(databasePath(folder), db::databasePassword())) {
        *error = conn.lastError();
        return VersionCommit::Failed;
    }
    db::Transaction tx(conn);
    if (!tx.begun()) {
        *error = tx.begun().error();
        return VersionCommit::Failed;
    }
    db::Recordset rs;
    if (!rs.open(conn, QStringLiteral("select ParamValue from SysParams where ParamKey='Version'"))) {
        *error = rs.lastError();
        return VersionCommit::Failed;
    }
    const QString sql = rs.isEmpty() ? QStringLiteral("insert into SysParams(ParamKey,ParamValue) values('Version',:v)")
                                     : QStringLiteral("update SysParams set ParamValue=:v where ParamKey='Version'");
    if (conn.execute(sql, {{QStringLiteral("v"), version}}) < 0) {
        *error = conn.lastError();
        return VersionCommit::Failed;
    }
    if (const db::Result done = tx.commitToDisk(); !done) {
        *error = done.error();
        return VersionCommit::Failed;
    }
    if (!tx.durable()) {
        *error = tx.notOnDisk();
        return VersionCommit::Committed;
    }
    return VersionCommit::OnDisk;
}

} // namespace install
