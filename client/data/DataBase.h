#pragma once

#include "client/data/DataInterface.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <QRecursiveMutex>

// Statements and result sets on a connection of the object's own.
class TDataBase : public virtual IDataBase {
public:
    TDataBase();
    ~TDataBase() override;
    TDataBase(const TDataBase &) = delete;
    TDataBase &operator=(const TDataBase &) = delete;

    QString GetConnectionString() override;
    int ExeSql(const QString &ASql) override;
    db::Recordset *GetDataSet(const QString &ASql) override;

protected:
    // Open, or opened again after another program's lock outlasted the wait.
    bool connected();
    // Logs a statement that another program's lock outlasted: no box, no end, the next cycle
    // tries again. False for any other failure.
    bool failedBusy(const QString &sql);

    // Held by the operations that read FQry_Read, so a stray second thread cannot swap the
    // result set under one of them.
    QRecursiveMutex FLock;
    db::Connection FCnn;
    db::Recordset FQry_Read;
};
