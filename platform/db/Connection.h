#pragma once

#include "platform/db/Params.h"
#include "platform/db/Result.h"

#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace db {

// One connection to the password-protected database file. Every call is serialised on the
// connection, and a transaction keeps the connection to the thread that began it until it
// commits or rolls back, so a connection shared between threads never interleaves work.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens an existing file with its password. A missing file is an error (never a new
    // empty database) and a wrong password is detected here, by a first read. So is a file
    // with no tables (an empty file) or without one of requiredTables; such a file is left as
    // it was.
    bool open(const QString &path, const QString &password, const QStringList &requiredTables = {});
    // Makes a new database file; only the database builder uses it.
    bool create(const QString &path, const QString &password);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }

    QString lastError() const;
    // The kind of lastError(): what the caller may try again.
    ErrorKind lastErrorKind() const;

    // Transactions nest: an inner begin joins the open one and the outermost commit decides.
    // A rollback anywhere undoes the whole at once; until the outermost scope ends too, every
    // statement and every commit on the connection then fails (refusal()), so the outer
    // scopes' later work can never be stored on its own, one statement at a time.
    bool beginTransaction();
    // A commit does not wait for the disk unless durable is asked for: then it brings
    // everything committed so far to the disk before it answers, and *durable says whether
    // this commit stored the work for good and on the disk. Only the outermost commit stores
    // it; one whose sync the disk refused has still succeeded, with lastError() saying why it
    // is not durable. Work outside the database that must follow the stored rows (an
    // acknowledgment, deleting what they replace) asks for it and waits for *durable.
    bool commit(bool *durable = nullptr);
    bool rollback();
    bool inTransaction() const { return m_txDepth > 0; }
    // Why no statement may run on the connection now, or empty: it is closed, or its
    // transaction was rolled back while outer scopes of it are still open. Every path that
    // runs SQL on the connection asks this first.
    QString refusal() const;

    // Runs one statement and returns the rows it changed, or -1 with lastError() set.
    int execute(const QString &sql, const Params &params = {});
    // Runs one statement of outside text inside the caller's transaction, so that the
    // caller's commit or rollback covers all of it: text after the statement other than
    // blanks, ";" and comments, and statements that begin or end a transaction or a
    // savepoint, are refused before anything runs. Rows changed, or -1 with lastError() set.
    int executeOne(const QString &sql);
    // Runs several statements separated by ";" (schema scripts).
    bool executeScript(const QString &sql);

    sqlite3 *handle() const { return m_db; }
    QRecursiveMutex &mutex() { return m_mutex; }

    // Wait this long for another connection's lock before failing.
    static constexpr int kBusyTimeoutMs = 15000;
    // Tests shorten the wait of the connections opened after it; 0 restores the default.
    static void setBusyTimeoutMs(int ms);
    static int busyTimeoutMs();
    // How long this connection's statements wait for another connection's lock from now on:
    // ms, 0 for not at all. Use it, not "PRAGMA busy_timeout", which puts SQLite's own sleeps
    // in place of this layer's wait and so of its hook and of a stop ending it.
    void setLockWaitMs(int ms);
    // While a statement of the calling thread waits for another connection's lock, wait(ms)
    // runs between its tries in place of a sleep of that long; null sleeps again. It must
    // not use the connection that waits.
    using LockWait = void (*)(int ms);
    static void setThreadLockWait(LockWait wait);
    // Asked between the tries of every wait inside a WaitsEndOnCall scope, from any thread:
    // once it answers true (the program is stopping), such a wait ends at once, its statement
    // fails as busy and the caller's transaction rolls back. Null: never.
    using WaitsCalledOff = bool (*)();
    static void setWaitsCalledOff(WaitsCalledOff calledOff);

private:
    bool openImpl(const QString &path, const QString &password, bool create, const QStringList &requiredTables);
    void setError(const QString &e, ErrorKind kind = ErrorKind::Refused);
    // The handle's last error and its kind.
    void setErrorOfDb();
    // Sets the error and says so when refusal() holds.
    bool refused();
    // Ends one level of the transaction and lets go of the lock its begin took.
    void endLevel();

    sqlite3 *m_db = nullptr;
    QString m_path;
    QString m_error;
    ErrorKind m_errorKind = ErrorKind::None;
    int m_txDepth = 0;
    bool m_txUndone = false; // rolled back below the outermost level
    mutable QRecursiveMutex m_mutex;
};

// Marks the calling thread's waits for another connection's lock, while it lives, as holding
// no work that must be kept (a start's opens, a sign-in, a cycle), so that they end when waits
// are called off. Outside such a scope a wait keeps its whole time: a student's saved work
// never fails for a stop. Scopes nest.
class WaitsEndOnCall {
public:
    WaitsEndOnCall();
    ~WaitsEndOnCall();
    WaitsEndOnCall(const WaitsEndOnCall &) = delete;
    WaitsEndOnCall &operator=(const WaitsEndOnCall &) = delete;
};

// Whether a line of outside statements holds nothing but comments ("--" to its end, closed
// "/* */") and blanks: no statement to run, as a blank line is none.
bool isCommentOnly(const QString &sql);

} // namespace db
