#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace odbc {

// One connection to a database server through the ODBC driver manager. Statements take
// "?" parameters (texts and integers), so values never become part of the SQL text.
// Every failing call returns false and leaves the driver's diagnostics in *error.
class OdbcConnection {
public:
    OdbcConnection();
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection &) = delete;
    OdbcConnection &operator=(const OdbcConnection &) = delete;

    // A DSN-less connection string ("Driver={...};Server=...;..."); an open connection is
    // closed first. loginTimeoutS bounds the wait for an unreachable server.
    bool open(const QString &connectionString, QString *error, int loginTimeoutS = 15);
    void close();
    bool isOpen() const { return m_dbc != nullptr; }

    // Statements run in one transaction from begin() until commit() or rollback();
    // closing or destroying the connection in between rolls back.
    bool begin(QString *error);
    bool commit(QString *error);
    bool rollback(QString *error = nullptr);

    // rowsAffected: -1 when the driver does not tell.
    bool execute(const QString &sql, const QVariantList &params, QString *error, qint64 *rowsAffected = nullptr);
    // Every row of the result, each column as text (NULL as a null QString).
    bool query(const QString &sql, const QVariantList &params, QList<QStringList> *rows, QString *error);

private:
    bool run(const QString &sql, const QVariantList &params, QString *error, void **stmtOut);

    void *m_env = nullptr;
    void *m_dbc = nullptr;
    bool m_inTransaction = false;
};

// A connection-string attribute value, braced when it holds characters the string's own
// syntax uses (";", "{", "}", "=", or blanks at either end); a "}" inside is doubled.
QString quoteValue(const QString &value);
// "key=value;..." of the given pairs, values quoted as needed.
QString connectionString(const QList<QPair<QString, QString>> &attributes);

} // namespace odbc
