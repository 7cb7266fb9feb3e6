#pragma once

#include "platform/db/Connection.h"
#include "platform/db/DatabaseKey.h"
#include "platform/db/Recordset.h"

#include <QObject>
#include <QString>

using db::databasePassword;
// "Data\\Tavinor.sdb" under the program folder.
QString databasePath();
// The connection text the data service's GetConnectionString answers: the database's path
// ("\\" separators) and password. Connections do not use it; they open databasePath().
QString GetDBConnectionString();
// Opens a connection to the program's database the way every data-layer object does. A
// file without the delivered tables counts as damaged; a failure's reason is logged, once
// while it stays the same until the file opens or the program ends (a busy file every time).
bool openProgramDatabase(db::Connection &conn);
// Program end: a refusal at the next start is logged again.
void forgetLoggedDatabaseRefusals();
// What the system holds against writing the database file or its folder (missing, not a
// folder, a read-only file system, no permission), in its own words with the path it
// concerns; empty when nothing.
QString databaseRefusal(const QString &file);
// Whether the connection's last failure was another program's lock outlasting the wait: the
// file is busy, not damaged, and the work is tried again in the next cycle.
bool databaseBusy(const db::Connection &conn);

// The data module: the two shared connections and the cached lookup queries.
class TfrmDM : public QObject {
    Q_OBJECT
public:
    explicit TfrmDM(QObject *parent = nullptr);
    ~TfrmDM() override;

    QString GetMaxReplaceDate();
    // Reopens the type-table cache; the type-table refresh calls it after committing.
    void OpenTypeTable();

    // con1 is shared by the main thread and the sign-in thread: hold this lock across a
    // sequence of statements that must not interleave with the other thread's.
    QRecursiveMutex &con1Lock() { return con1.mutex(); }

    db::Connection con1;
    db::Connection conTrans;
    db::Recordset ads;
    db::Recordset qryPub;
    db::Recordset qryPub2;
    db::Recordset qryUser;
    db::Recordset qryUpdate;

private:
    void OpenAbilityRelation();
    void DataModuleCreate();
};

extern TfrmDM *frmDM;
