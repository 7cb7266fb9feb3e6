/*
 * Wraps one ODBC environment and connection pair through the wide-character (UTF-16) API. open
 * allocates the environment, asks for ODBC 3 behaviour and connects without prompting; only on
 * success are the handles stored. close disconnects and frees them, rolling back an open
 * transaction first. begin turns autocommit off, and commit or rollback turn it on again, with
 * m_inTransaction recording which state holds. execute and query both go through run, which binds
 * the parameters and executes; each frees the statement handle it was given before returning.
 * Failures return false, with the driver's diagnostics added to the message.
 */
#include "platform/odbc/OdbcConnection.h"

#include <sql.h>
#include <sqlext.h>

#include <vector>

// wide() hands QString's UTF-16 storage to the driver as SQLWCHAR, which only works when the two
// units have the same size.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use UTF-16 wide characters");

namespace odbc {

namespace {

// No copy is made: the pointer is valid only while the QString lives unchanged, which is why
// callers copy it into vectors first.
const SQLWCHAR *wide(const QString &text)
{
    return reinterpret_cast<const SQLWCHAR *>(text.utf16());
}

// The diagnostics of a handle, one record a line.
QString diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    QStringList lines;
    if (!handle)
        return QString();
    // Records are numbered from 1; the loop ends at the first number SQLGetDiagRecW does not
    // succeed for, once the records run out.
    for (SQLSMALLINT rec = 1;; ++rec) {
        // A SQLSTATE is five characters, plus the terminator; a message longer than the text
        // buffer is cut to fit.
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[1024] = {};
        SQLSMALLINT len = 0;
        const SQLRETURN rc
            = SQLGetDiagRecW(type, handle, rec, state, &native, text, SQLSMALLINT(std::size(text)), &len);
        if (!SQL_SUCCEEDED(rc))
            break;
        lines << QStringLiteral("[%1] %2").arg(QString::fromUtf16(reinterpret_cast<const char16_t *>(state)),
            QString::fromUtf16(reinterpret_cast<const char16_t *>(text)));
    }
    return lines.join('\n');
}

// Always returns false, so a failing step can return report(...) directly. The diagnostics are
// read only when the caller wants the message.
bool report(QString *error, const QString &what, SQLSMALLINT type, SQLHANDLE handle)
{
    if (error) {
        const QString diag = diagnostics(type, handle);
        *error = diag.isEmpty() ? what : what + QStringLiteral(": ") + diag;
    }
    return false;
}

} // namespace

OdbcConnection::OdbcConnection() = default;

OdbcConnection::~OdbcConnection()
{
    close();
}

bool OdbcConnection::open(const QString &connectionString, QString *error, int loginTimeoutS)
{
    // Reopening releases any earlier connection first, including rolling back its open
    // transaction.
    close();
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        if (error)
            *error = QStringLiteral("The ODBC driver manager cannot be used");
        return false;
    }
    // The ODBC version is set on the environment before a connection is allocated from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        report(error, QStringLiteral("Cannot allocate a connection"), SQL_HANDLE_ENV, env);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return false;
    }
    // One value, in seconds, bounds both the login and later requests on the connection.
    SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLLEN(loginTimeoutS)), 0);
    SQLSetConnectAttr(dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLLEN(loginTimeoutS)), 0);
    // The connection string is copied with its terminator appended, because it is passed with
    // SQL_NTS.
    std::vector<SQLWCHAR> in(wide(connectionString), wide(connectionString) + connectionString.size());
    in.push_back(0);
    SQLWCHAR out[2048] = {};
    SQLSMALLINT outLen = 0;
    // The completed connection string the driver writes into out is not used afterwards.
    const SQLRETURN rc = SQLDriverConnectW(
        dbc, nullptr, in.data(), SQL_NTS, out, SQLSMALLINT(std::size(out)), &outLen, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        report(error, QStringLiteral("Cannot connect"), SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return false;
    }
    // Both handles are stored only after a successful connect, so on any failure the object is
    // left closed.
    m_env = env;
    m_dbc = dbc;
    return true;
}

void OdbcConnection::close()
{
    if (m_dbc) {
        if (m_inTransaction)
            rollback();
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        m_dbc = nullptr;
    }
    if (m_env) {
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        m_env = nullptr;
    }
}

bool OdbcConnection::begin(QString *error)
{
    if (!m_dbc) {
        if (error)
            *error = QStringLiteral("Not connected");
        return false;
    }
    if (!SQL_SUCCEEDED(
            SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
        return report(error, QStringLiteral("Cannot start a transaction"), SQL_HANDLE_DBC, m_dbc);
    m_inTransaction = true;
    return true;
}

bool OdbcConnection::commit(QString *error)
{
    if (!m_dbc || !m_inTransaction) {
        if (error)
            *error = QStringLiteral("No transaction");
        return false;
    }
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT);
    if (!SQL_SUCCEEDED(rc)) {
        report(error, QStringLiteral("Cannot commit"), SQL_HANDLE_DBC, m_dbc);
        // A failed commit is rolled back, which also clears the transaction flag and restores
        // autocommit. No error pointer is passed, so the commit's message is kept.
        rollback();
        return false;
    }
    m_inTransaction = false;
    SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    return true;
}

bool OdbcConnection::rollback(QString *error)
{
    // Nothing to undo counts as success, which lets close() and commit() call it without checking.
    if (!m_dbc || !m_inTransaction)
        return true;
    // The flag is cleared and autocommit restored before the outcome is checked, so even a failed
    // rollback leaves the connection back in autocommit mode.
    m_inTransaction = false;
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
    SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (!SQL_SUCCEEDED(rc))
        return report(error, QStringLiteral("Cannot roll back"), SQL_HANDLE_DBC, m_dbc);
    return true;
}

bool OdbcConnection::run(const QString &sql, const QVariantList &params, QString *error, void **stmtOut)
{
    *stmtOut = nullptr;
    if (!m_dbc) {
        if (error)
            *error = QStringLiteral("Not connected");
        return false;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt)))
        return report(error, QStringLiteral("Cannot allocate a statement"), SQL_HANDLE_DBC, m_dbc);

    // Bound buffers must live until the statement has run.
    std::vector<std::vector<SQLWCHAR>> texts(size_t(params.size()));
    std::vector<SQLBIGINT> numbers(size_t(params.size()));
    std::vector<SQLLEN> lengths(size_t(params.size()));
    // ODBC parameter numbers start at 1, so element i binds to marker i + 1.
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QVariant &v = params[i];
        const auto n = SQLUSMALLINT(i + 1);
        SQLRETURN rc;
        const auto type = v.typeId();
        // Integer types bind as 64-bit integers; every other type, including doubles and dates,
        // binds as its toString() text.
        if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt
            || type == QMetaType::Long) {
            numbers[size_t(i)] = v.toLongLong();
            lengths[size_t(i)] = 0;
            rc = SQLBindParameter(
                stmt, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &numbers[size_t(i)], 0, &lengths[size_t(i)]);
        } else {
            const QString s = v.toString();
            auto &buf = texts[size_t(i)];
            buf.assign(wide(s), wide(s) + s.size());
            buf.push_back(0);
            // A null variant is sent as SQL NULL. Otherwise the length is in bytes and leaves out
            // the terminator: "abc" has a 4-unit buffer, length 6 and column size 3.
            lengths[size_t(i)] = v.isNull() ? SQL_NULL_DATA : SQLLEN(s.size() * sizeof(SQLWCHAR));
            // The column size is at least 1, so an empty string is still declared with a size of
            // one character.
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                SQLULEN(qMax<qsizetype>(s.size(), 1)), 0, buf.data(), SQLLEN(buf.size() * sizeof(SQLWCHAR)),
                &lengths[size_t(i)]);
        }
        if (!SQL_SUCCEEDED(rc)) {
            report(error, QStringLiteral("Cannot bind parameter %1").arg(n), SQL_HANDLE_STMT, stmt);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return false;
        }
    }
    std::vector<SQLWCHAR> text(wide(sql), wide(sql) + sql.size());
    text.push_back(0);
    const SQLRETURN rc = SQLExecDirectW(stmt, text.data(), SQL_NTS);
    // SQL_NO_DATA counts as success, since an UPDATE or DELETE that matches no rows returns it.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        report(error, QStringLiteral("The statement failed"), SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return false;
    }
    *stmtOut = stmt;
    return true;
}

bool OdbcConnection::execute(const QString &sql, const QVariantList &params, QString *error, qint64 *rowsAffected)
{
    void *stmt = nullptr;
    if (!run(sql, params, error, &stmt))
        return false;
    // SQLRowCount fills -1 itself when the driver cannot tell; a failed call gives -1 as well.
    if (rowsAffected) {
        SQLLEN count = -1;
        if (!SQL_SUCCEEDED(SQLRowCount(stmt, &count)))
            count = -1;
        *rowsAffected = count;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return true;
}

bool OdbcConnection::query(const QString &sql, const QVariantList &params, QList<QStringList> *rows, QString *error)
{
    rows->clear();
    void *stmt = nullptr;
    if (!run(sql, params, error, &stmt))
        return false;
    SQLSMALLINT columns = 0;
    // Zero columns means every fetched row is appended as an empty list.
    SQLNumResultCols(stmt, &columns);
    for (;;) {
        SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            report(error, QStringLiteral("Cannot read the result"), SQL_HANDLE_STMT, stmt);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            return false;
        }
        QStringList row;
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
            QString value;
            bool isNull = false;
            SQLWCHAR chunk[512];
            for (;;) {
                SQLLEN ind = 0;
                // Each call returns the column's next part, so a long value is read in pieces
                // until SQL_SUCCESS or SQL_NO_DATA.
                rc = SQLGetData(stmt, c, SQL_C_WCHAR, chunk, sizeof(chunk), &ind);
                if (rc == SQL_NO_DATA)
                    break;
                if (!SQL_SUCCEEDED(rc)) {
                    report(error, QStringLiteral("Cannot read column %1").arg(c), SQL_HANDLE_STMT, stmt);
                    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
                    return false;
                }
                if (ind == SQL_NULL_DATA) {
                    isNull = true;
                    break;
                }
                // A truncated chunk is full (less its terminator); the last one states its length.
                const qsizetype chars
                    = (rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind >= SQLLEN(sizeof(chunk))))
                    ? qsizetype(std::size(chunk) - 1)
                    : qsizetype(ind / SQLLEN(sizeof(SQLWCHAR)));
                value += QString::fromUtf16(reinterpret_cast<const char16_t *>(chunk), chars);
                if (rc == SQL_SUCCESS)
                    break;
            }
            // A NULL column becomes a null QString, while an empty value is an empty but non-null
            // one.
            row << (isNull ? QString() : value);
        }
        rows->append(row);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return true;
}

QString quoteValue(const QString &value)
{
    // A value is used bare only if it has no ; { } = and no space at either end. Example: "pa;ss"
    // becomes "{pa;ss}" and "a}b" becomes "{a}}b}".
    const bool plain = !value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{'))
        && !value.contains(QLatin1Char('}')) && !value.contains(QLatin1Char('=')) && value.trimmed() == value;
    if (plain)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

QString connectionString(const QList<QPair<QString, QString>> &attributes)
{
    QStringList parts;
    // Keys are used as given; only the values are quoted. The pairs are joined with ";" and no ";"
    // follows the last one.
    for (const auto &[key, value] : attributes)
        parts << key + QLatin1Char('=') + quoteValue(value);
    return parts.join(QLatin1Char(';'));
}

} // namespace odbc
