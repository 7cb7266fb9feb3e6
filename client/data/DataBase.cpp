#include "client/data/DataBase.h"

#include "client/data/Common.h"
#include "client/data/DM.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"

namespace {

void reportDamaged()
{
    win::appMessageBox(QStringLiteral("Tavinor.SDB文件损坏或丢失！"));
    win::requestTerminate();
}

} // namespace

TDataBase::TDataBase() : m_cnn(std::make_shared<db::Connection>()), FCnn(*m_cnn)
{
    // The object exists even without a database; its statements then fail one by one. A file
    // that another program kept locked beyond the wait is not damaged: it is opened again at
    // the first statement.
    if (!openProgramDatabase(FCnn) && !databaseBusy(FCnn))
        reportDamaged();
}

TDataBase::TDataBase(std::shared_ptr<db::Connection> shared) : m_cnn(std::move(shared)), FCnn(*m_cnn)
{
    if (!FCnn.isOpen() && !databaseBusy(FCnn))
        reportDamaged();
}

bool TDataBase::connected()
{
    return FCnn.isOpen() || (databaseBusy(FCnn) && openProgramDatabase(FCnn));
}

bool TDataBase::failedBusy(const QString &sql, const db::Result &failure)
{
    if (failure.kind() != db::ErrorKind::Busy)
        return false;
    WriteLog(QStringLiteral("error.log"), QStringLiteral("TDataBase"), sql + kCrLf + failure.error());
    return true;
}

TDataBase::~TDataBase()
{
    FQry_Read.close();
    // A shared connection closes with its last holder.
    m_cnn.reset();
}

QString TDataBase::GetConnectionString()
{
    return GetDBConnectionString();
}

int TDataBase::ExeSql(const QString &ASql)
{
    return ExeSql(ASql, {});
}

int TDataBase::ExeSql(const QString &ASql, const db::Params &params)
{
    const int rows = connected() ? FCnn.execute(ASql, params) : -1;
    if (rows < 0 && failedBusy(ASql, db::Result::failureOf(FCnn)))
        return -1;
    if (rows < 0) {
        win::appMessageBox(ASql + QStringLiteral("\r\n") + FCnn.lastError());
        win::requestTerminate();
        return -1;
    }
    return rows;
}

db::Recordset *TDataBase::GetDataSet(const QString &ASql)
{
    QMutexLocker lock(&FLock);
    if (!connected() && failedBusy(ASql, db::Result::failureOf(FCnn)))
        return nullptr;
    if (!FQry_Read.open(FCnn, ASql)) {
        if (failedBusy(ASql, db::Result::failureOf(FQry_Read)))
            return nullptr;
        win::appMessageBox(ASql + QStringLiteral("\r\nExeSql错误！\r\n") + FQry_Read.lastError());
        win::requestTerminate();
        return nullptr;
    }
    return &FQry_Read;
}
