#include "platform/db/Connection.h"

#include "platform/base/JetDate.h"
#include "platform/db/DerivedKey.h"
#include "platform/db/Statement.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <sqlite3.h>

namespace db {

namespace detail {

QString errorText(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("no database connection");
}

ErrorKind errorKind(int code)
{
    switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ErrorKind::None;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ErrorKind::Busy;
    case SQLITE_FULL:
    case SQLITE_IOERR:
        return ErrorKind::Disk;
    default:
        return ErrorKind::Refused;
    }
}

ErrorKind lastErrorKind(sqlite3 *db)
{
    return db ? errorKind(sqlite3_extended_errcode(db)) : ErrorKind::Refused;
}

void bindValue(sqlite3_stmt *stmt, int index, const QVariant &v)
{
    if (v.isNull() || !v.isValid()) {
        sqlite3_bind_null(stmt, index);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::ULong:
        sqlite3_bind_int64(stmt, index, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(stmt, index, v.toDouble());
        break;
    case QMetaType::QDateTime:
        sqlite3_bind_double(stmt, index, base::toJetDay(v.toDateTime()));
        break;
    case QMetaType::QDate:
        sqlite3_bind_double(stmt, index, base::toJetDay(v.toDate().startOfDay()));
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob(stmt, index, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text(stmt, index, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
    }
    }
}

bool bindParams(sqlite3_stmt *stmt, const Params &params, QString *error)
{
    for (const auto &p : params) {
        QString name = p.first;
        if (!name.startsWith(':'))
            name.prepend(':');
        const int idx = sqlite3_bind_parameter_index(stmt, name.toUtf8().constData());
        if (idx == 0) {
            if (error)
                *error = QStringLiteral("unknown parameter %1").arg(name);
            return false;
        }
        bindValue(stmt, idx, p.second);
    }
    return true;
}

QVariant columnValue(sqlite3_stmt *stmt, int col)
{
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, col)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, col));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(stmt, col)), sqlite3_column_bytes(stmt, col)));
    case SQLITE_BLOB:
        return QVariant(
            QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, col)), sqlite3_column_bytes(stmt, col)));
    default:
        return QVariant();
    }
}

} // namespace detail

namespace {

std::atomic<int> g_busyTimeoutMs {Connection::kBusyTimeoutMs};
thread_local Connection::LockWait t_lockWait = nullptr;
std::atomic<Connection::WaitsCalledOff> g_waitsCalledOff {nullptr};
// How many WaitsEndOnCall scopes the calling thread is in.
thread_local int t_waitsEndOnCall = 0;

bool waitCalledOff()
{
    if (t_waitsEndOnCall == 0)
        return false;
    const Connection::WaitsCalledOff calledOff = g_waitsCalledOff.load();
    return calledOff && calledOff();
}
// When the calling thread's present wait for a lock began.
thread_local QElapsedTimer t_lockWaitStarted;

// SQLite's own busy timeout with the clock read instead of the sleeps added up, so that a
// thread that does something else between its tries still waits no longer than the timeout.
int waitForLock(void *timeoutMs, int tries)
{
    static constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    if (waitCalledOff())
        return 0;
    if (tries == 0)
        t_lockWaitStarted.start();
    const qint64 left = static_cast<qint64>(reinterpret_cast<intptr_t>(timeoutMs)) - t_lockWaitStarted.elapsed();
    if (left <= 0)
        return 0;
    const int delay
        = static_cast<int>(std::min<qint64>(left, kDelays[std::min<size_t>(size_t(tries), std::size(kDelays) - 1)]));
    if (const Connection::LockWait wait = t_lockWait) {
        // What it does may wait for a lock of its own.
        const QElapsedTimer started = t_lockWaitStarted;
        wait(delay);
        t_lockWaitStarted = started;
    } else {
        sqlite3_sleep(delay);
    }
    return 1;
}

// 0: a lock of another connection fails at once.
void setLockTimeout(sqlite3 *db, int ms)
{
    if (ms > 0)
        sqlite3_busy_handler(db, waitForLock, reinterpret_cast<void *>(static_cast<intptr_t>(ms)));
    else
        sqlite3_busy_handler(db, nullptr, nullptr);
}

} // namespace

void Connection::setBusyTimeoutMs(int ms)
{
    g_busyTimeoutMs = ms > 0 ? ms : kBusyTimeoutMs;
}

int Connection::busyTimeoutMs()
{
    return g_busyTimeoutMs;
}

void Connection::setThreadLockWait(LockWait wait)
{
    t_lockWait = wait;
}

void Connection::setLockWaitMs(int ms)
{
    QMutexLocker lock(&m_mutex);
    if (m_db)
        setLockTimeout(m_db, ms);
}

void Connection::setWaitsCalledOff(WaitsCalledOff calledOff)
{
    g_waitsCalledOff = calledOff;
}

WaitsEndOnCall::WaitsEndOnCall()
{
    ++t_waitsEndOnCall;
}

WaitsEndOnCall::~WaitsEndOnCall()
{
    --t_waitsEndOnCall;
}

Connection::Connection() = default;

Connection::~Connection()
{
    close();
}

namespace {

// Gives a freshly opened handle its key and checks it by a first read (SQLCipher checks a key
// only when a page is read); the failing result code with *error set, or SQLITE_OK. Another
// connection's lock is waited for here, up to the timeout.
int keyAndCheck(sqlite3 *db, const QByteArray &key, QString *error)
{
    int rc = sqlite3_key(db, key.constData(), static_cast<int>(key.size()));
    if (rc != SQLITE_OK) {
        *error = detail::errorText(db);
        return rc;
    }
    setLockTimeout(db, Connection::busyTimeoutMs());
    char *err = nullptr;
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err);
    if (rc != SQLITE_OK)
        *error = err ? QString::fromUtf8(err) : detail::errorText(db);
    sqlite3_free(err);
    return rc & 0xff;
}

sqlite3 *openHandle(const QString &path, int flags, QString *error)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK) {
        if (error)
            *error = detail::errorText(db);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// Opens the file with a password or raw-key text; null with *error and *kind set when either
// fails.
sqlite3 *openWithKey(const QString &path, int flags, const QByteArray &key, QString *error, ErrorKind *kind)
{
    sqlite3 *db = openHandle(path, flags, error);
    if (!db) {
        *kind = ErrorKind::Refused;
        return nullptr;
    }
    if (const int rc = keyAndCheck(db, key, error); rc != SQLITE_OK) {
        *kind = detail::errorKind(rc);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// Concurrent first opens wait for one derivation instead of each paying for their own.
QMutex g_derivationLock;

// Opens the file with the key derived from the password and the file's salt, derived once
// per process; null when that does not open it, and the caller then gives SQLCipher the
// password itself, so a wrong password fails exactly as it does without a derived key. A
// file another connection kept locked beyond the wait is null with *busy set: that wait is
// not repeated.
sqlite3 *openWithDerivedKey(const QString &path, int flags, const QString &password, QString *busy)
{
    sqlite3 *db = openHandle(path, flags, nullptr);
    const QByteArray salt = fileSalt(db);
    if (salt.isEmpty()) {
        sqlite3_close(db);
        return nullptr;
    }
    QByteArray key = cachedRawKey(salt, password);
    const bool cached = !key.isEmpty();
    // A first open keeps the lock until its key is checked and cached, so the opens waiting
    // for it find the key instead of deriving their own.
    QMutexLocker lock(&g_derivationLock);
    if (cached)
        lock.unlock();
    else
        key = cachedRawKey(salt, password);
    if (key.isEmpty())
        key = deriveRawKey(password, salt);
    QString error;
    const int rc = key.isEmpty() ? SQLITE_ERROR : keyAndCheck(db, key, &error);
    if (rc == SQLITE_OK) {
        cacheRawKey(salt, password, key);
        return db;
    }
    sqlite3_close(db);
    if (rc == SQLITE_BUSY)
        *busy = error; // says nothing about the key
    else if (cached)
        forgetRawKey(salt, password);
    return nullptr;
}

} // namespace

namespace {

// Write-ahead logging: a commit appends to the log without waiting for the disk, readers and
// the writer don't block each other, and a power cut loses at most the last commits, never
// tears one; a commit asked to be durable syncs the log (syncLog). Where the file cannot
// switch (a reader of another process holding it in the old mode), it keeps the rollback
// journal with a sync at every commit, and of the folder once the journal is deleted, so that
// a power cut cannot bring the journal back to undo the commit; a later open switches. The
// switch needs the file to itself, which a reader may keep for minutes: it is tried without
// waiting.
void useWriteAheadLog(sqlite3 *db)
{
    setLockTimeout(db, 0);
    sqlite3_stmt *stmt = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW) {
        const char *mode = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        wal = mode && qstricmp(mode, "wal") == 0;
    }
    sqlite3_finalize(stmt);
    setLockTimeout(db, Connection::busyTimeoutMs());
    sqlite3_exec(db, wal ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr);
}

// Why an existing file is not a database this program can use, or empty: a file with no
// tables at all (an empty file reads as an empty database) or without one that is required.
// Checked before anything is written, so a refused file stays as it was.
QString missingSchema(sqlite3 *db, const QStringList &requiredTables)
{
    QStringList tables;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table'", -1, &stmt, nullptr) != SQLITE_OK)
        return detail::errorText(db);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return detail::errorText(db);
    if (tables.isEmpty())
        return QStringLiteral("file is empty or holds no tables");
    for (const QString &t : requiredTables) {
        if (!tables.contains(t, Qt::CaseInsensitive))
            return QStringLiteral("no such table: %1").arg(t);
    }
    return {};
}

} // namespace

bool Connection::open(const QString &path, const QString &password, const QStringList &requiredTables)
{
    return openImpl(path, password, false, requiredTables);
}

bool Connection::create(const QString &path, const QString &password)
{
    return openImpl(path, password, true, {});
}

bool Connection::openImpl(const QString &path, const QString &password, bool create, const QStringList &requiredTables)
{
    QMutexLocker lock(&m_mutex);
    close();
    m_path = path;
    if (!create && !QFileInfo(path).isFile()) {
        setError(QStringLiteral("Could not find file '%1'.").arg(path));
        return false;
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    QString error;
    sqlite3 *db = create ? nullptr : openWithDerivedKey(path, flags, password, &error);
    ErrorKind kind = ErrorKind::Busy; // what a derived key's open fails with
    if (!db && error.isEmpty())
        db = openWithKey(path, flags, password.toUtf8(), &error, &kind);
    if (db && !create) {
        error = missingSchema(db, requiredTables);
        kind = ErrorKind::Refused;
    }
    if (!db || !error.isEmpty()) {
        sqlite3_close(db);
        setError(error, kind);
        return false;
    }
    useWriteAheadLog(db);
    detail::registerJetFunctions(db);
    m_db = db;
    m_error.clear();
    return true;
}

void Connection::close()
{
    QMutexLocker lock(&m_mutex);
    while (m_txDepth > 0)
        rollback();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

QString Connection::lastError() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

ErrorKind Connection::lastErrorKind() const
{
    QMutexLocker lock(&m_mutex);
    return m_errorKind;
}

void Connection::setError(const QString &e, ErrorKind kind)
{
    m_error = e;
    m_errorKind = kind;
}

void Connection::setErrorOfDb()
{
    setError(detail::errorText(m_db), detail::lastErrorKind(m_db));
}

namespace {

const QString kClosed = QStringLiteral("connection is closed");
const QString kUndone
    = QStringLiteral("the transaction was rolled back; nothing runs on this connection until its outermost scope ends");

} // namespace

QString Connection::refusal() const
{
    QMutexLocker lock(&m_mutex);
    if (!m_db)
        return kClosed;
    // SQLite ends a transaction by itself on some errors; what follows would then be stored
    // statement by statement just the same.
    if (m_txUndone || (m_txDepth > 0 && sqlite3_get_autocommit(m_db)))
        return kUndone;
    return {};
}

bool Connection::refused()
{
    const QString why = refusal();
    if (why.isEmpty())
        return false;
    setError(why);
    return true;
}

bool Connection::beginTransaction()
{
    m_mutex.lock(); // held until commit or rollback
    if (refused()) {
        m_mutex.unlock();
        return false;
    }
    if (m_txDepth > 0) {
        ++m_txDepth; // nested: the outermost one decides
        return true;
    }
    // IMMEDIATE takes the write lock now, so two writers wait for each other instead of
    // failing when both try to upgrade a read lock.
    char *err = nullptr;
    if (const int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, &err); rc != SQLITE_OK) {
        setError(err ? QString::fromUtf8(err) : detail::errorText(m_db), detail::errorKind(rc));
        sqlite3_free(err);
        m_mutex.unlock();
        return false;
    }
    m_txDepth = 1;
    return true;
}

void Connection::endLevel()
{
    if (--m_txDepth == 0)
        m_txUndone = false;
    m_mutex.unlock();
}

namespace {

// Brings everything the file's committed transactions hold to the disk: the write-ahead log,
// with what its syncs need beside (a new log's folder entry). With the rollback journal no log
// is open after a commit, and nothing is left to sync: that mode syncs at every commit.
int syncLog(sqlite3 *db)
{
    sqlite3_file *log = nullptr;
    const int rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
    if (rc != SQLITE_OK || !log || !log->pMethods)
        return rc;
    return log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
}

} // namespace

bool Connection::commit(bool *durable)
{
    if (durable)
        *durable = false;
    QMutexLocker lock(&m_mutex);
    if (m_txDepth == 0) {
        setError(QStringLiteral("no transaction is active"));
        return false;
    }
    bool ok = !refused();
    if (ok && m_txDepth == 1) {
        char *err = nullptr;
        if (const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, &err); rc != SQLITE_OK) {
            setError(err ? QString::fromUtf8(err) : detail::errorText(m_db), detail::errorKind(rc));
            sqlite3_free(err);
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            ok = false;
        } else if (durable) {
            const int rc = syncLog(m_db);
            *durable = rc == SQLITE_OK;
            if (rc != SQLITE_OK)
                setError(
                    QStringLiteral("committed, but not brought to the disk: ") + QString::fromUtf8(sqlite3_errstr(rc)),
                    ErrorKind::Disk);
        }
    }
    endLevel();
    return ok;
}

bool Connection::rollback()
{
    QMutexLocker lock(&m_mutex);
    if (m_txDepth == 0) {
        setError(QStringLiteral("no transaction is active"));
        return false;
    }
    // A rollback anywhere undoes the whole transaction at once; the outer levels stay open,
    // each holding the lock until its own end, and refuse everything meanwhile.
    if (m_db && !m_txUndone)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (m_txDepth > 1)
        m_txUndone = true;
    endLevel();
    return true;
}

int Connection::execute(const QString &sql, const Params &params)
{
    QMutexLocker lock(&m_mutex);
    if (refused())
        return -1;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &stmt, nullptr) != SQLITE_OK) {
        setErrorOfDb();
        return -1;
    }
    QString bindError;
    if (!detail::bindParams(stmt, params, &bindError)) {
        sqlite3_finalize(stmt);
        setError(bindError);
        return -1;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) { }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        setErrorOfDb();
        return -1;
    }
    return sqlite3_changes(m_db);
}

namespace {

// Statements that would end or split the caller's transaction are denied while preparing.
int denyTransactionControl(void *denied, int action, const char *, const char *, const char *, const char *)
{
    if (action != SQLITE_TRANSACTION && action != SQLITE_SAVEPOINT)
        return SQLITE_OK;
    *static_cast<bool *>(denied) = true;
    return SQLITE_DENY;
}

// Whether [p, end) holds nothing but blanks and comments, and ";" where semicolons allows it.
// An open "/*" runs to the end, as SQLite reads it, where openComment allows it.
bool onlyBlanksAndComments(const char *p, const char *end, bool semicolons, bool openComment)
{
    while (p < end) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || (semicolons && *p == ';')) {
            ++p;
        } else if (end - p >= 2 && p[0] == '-' && p[1] == '-') {
            while (p < end && *p != '\n')
                ++p;
        } else if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
            p += 2;
            while (p < end && !(end - p >= 2 && p[0] == '*' && p[1] == '/'))
                ++p;
            if (p == end && !openComment)
                return false;
            p = p < end ? p + 2 : end;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int Connection::executeOne(const QString &sql)
{
    QMutexLocker lock(&m_mutex);
    if (refused())
        return -1;
    const QByteArray text = sql.toUtf8();
    const char *end = text.constData() + text.size();
    bool denied = false;
    sqlite3_set_authorizer(m_db, denyTransactionControl, &denied);
    sqlite3_stmt *stmt = nullptr;
    const char *tail = end;
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &stmt, &tail);
    sqlite3_set_authorizer(m_db, nullptr, nullptr);
    QString error;
    if (denied)
        error = QStringLiteral("a statement that begins or ends a transaction is not allowed here: ") + sql;
    else if (rc != SQLITE_OK)
        error = detail::errorText(m_db);
    else if (!stmt)
        error = QStringLiteral("no statement: ") + sql;
    else if (!onlyBlanksAndComments(tail, end, true, true))
        error = QStringLiteral("text after the end of the statement: ") + QString::fromUtf8(tail, end - tail);
    if (!error.isEmpty()) {
        sqlite3_finalize(stmt);
        setError(error, !denied && rc != SQLITE_OK ? detail::errorKind(rc) : ErrorKind::Refused);
        return -1;
    }
    int step;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) { }
    sqlite3_finalize(stmt);
    if (step != SQLITE_DONE) {
        setErrorOfDb();
        return -1;
    }
    return sqlite3_changes(m_db);
}

bool isCommentOnly(const QString &sql)
{
    const QByteArray text = sql.toUtf8();
    return onlyBlanksAndComments(text.constData(), text.constData() + text.size(), false, false);
}

bool Connection::executeScript(const QString &sql)
{
    QMutexLocker lock(&m_mutex);
    if (refused())
        return false;
    char *err = nullptr;
    if (const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err); rc != SQLITE_OK) {
        setError(err ? QString::fromUtf8(err) : detail::errorText(m_db), detail::errorKind(rc));
        sqlite3_free(err);
        return false;
    }
    return true;
}

} // namespace db
