#pragma once

#include "client/data/DataInterface.h"
#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

#include <QRecursiveMutex>

#include <memory>

// Statements and result sets on a connection of the object's own, or on one its owner shares
// between the objects of one thread (a cycle's centre and its services), so that a cycle
// opens the file once.
class TDataBase : public virtual IDataBase {
public:
    TDataBase();
    // On the given open connection; a connection that failed to open is reported as the
    // object's own would be.
    explicit TDataBase(std::shared_ptr<db::Connection> shared);
    ~TDataBase() override;
    TDataBase(const TDataBase &) = delete;
    TDataBase &operator=(const TDataBase &) = delete;

    QString GetConnectionString() override;
    int ExeSql(const QString &ASql) override;
    // With the values bound, not written into the text: what a failure logs or shows holds
    // the statement only (a password never reaches the logs this way).
    int ExeSql(const QString &ASql, const db::Params &params);
    db::Recordset *GetDataSet(const QString &ASql) override;

protected:
    // Open, or opened again after another program's lock outlasted the wait.
    bool connected();
    // Logs a statement whose error is another program's lock outlasting the wait: no box, no
    // end, the next cycle tries again. False for any other failure.
    bool failedBusy(const QString &sql, const db::Result &failure);

    // Held by the operations that read FQry_Read, so a stray second thread cannot swap the
    // result set under one of them.
    QRecursiveMutex FLock;

private:
    std::shared_ptr<db::Connection> m_cnn;

protected:
    db::Connection &FCnn;
    db::Recordset FQry_Read;
};
