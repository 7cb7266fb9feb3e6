#include "client/data/DataBase.h"

#include "client/data/DM.h"
#include "platform/win/Application.h"
#include "platform/win/MessageBox.h"

TDataBase::TDataBase()
{
    // The object exists even without a database; its statements then fail one by one.
    if (!openProgramDatabase(FCnn)) {
        win::appMessageBox(QStringLiteral("Tavinor.SDB文件损坏或丢失！"));
        win::requestTerminate();
    }
}

TDataBase::~TDataBase()
{
    FQry_Read.close();
    FCnn.close();
}

QString TDataBase::GetConnectionString()
{
    return GetDBConnectionString();
}

int TDataBase::ExeSql(const QString &ASql)
{
    const int rows = FCnn.execute(ASql);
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
    if (!FQry_Read.open(FCnn, ASql)) {
        win::appMessageBox(ASql + QStringLiteral("\r\nExeSql错误！\r\n") + FQry_Read.lastError());
        win::requestTerminate();
        return nullptr;
    }
    return &FQry_Read;
}
