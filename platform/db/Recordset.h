#pragma once

#include "platform/db/Params.h"
#include "platform/db/Result.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace db {

class Connection;

// One field of the current row, read the ways the client's code reads fields.
class Field {
public:
    Field() = default;
    explicit Field(QVariant v, bool exists = true) : m_value(std::move(v)), m_exists(exists) { }
    bool exists() const { return m_exists; }
    bool isNull() const { return m_value.isNull() || !m_value.isValid(); }
    QVariant value() const { return m_value; }
    QString asString() const;
    int asInteger() const;
    qint64 asLargeInt() const;
    double asFloat() const;
    bool asBoolean() const { return asFloat() != 0; }
    QDateTime asDateTime() const; // invalid when empty

private:
    QVariant m_value;
    bool m_exists = false;
};

// A static result set: every row is loaded when it opens, fields are found by name without
// regard to case, and a select over one table can append, edit, post and delete rows
// through their rowids.
class Recordset {
public:
    Recordset() = default;

    bool open(Connection &conn, const QString &sql, const Params &params = {});
    void close();
    bool isOpen() const { return m_open; }
    QString sql() const { return m_sql; }
    QString lastError() const { return m_error; }
    ErrorKind lastErrorKind() const { return m_errorKind; }

    int recordCount() const { return static_cast<int>(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    int recNo() const { return m_pos; }
    bool eof() const { return m_pos >= recordCount(); }
    bool bof() const { return m_pos < 0 || m_rows.isEmpty(); }
    void first() { m_pos = 0; }
    void last() { m_pos = recordCount() > 0 ? recordCount() - 1 : 0; }
    void next();
    void prior();
    bool moveTo(int row);

    int fieldCount() const { return static_cast<int>(m_fields.size()); }
    QStringList fieldNames() const { return m_fields; }
    int fieldIndex(const QString &name) const;
    Field field(const QString &name) const;
    Field field(int index) const;
    Field operator[](const QString &name) const { return field(name); }
    QVariant value(int row, const QString &name) const;

    // Finds the first row whose named fields equal the values (texts without regard to
    // case, numbers by value) and makes it current.
    bool locate(const QStringList &names, const QVariantList &values);

    // Editing, for selects over a single table.
    bool canModify() const { return !m_table.isEmpty(); }
    QString tableName() const { return m_table; }
    bool append();
    bool edit();
    bool setValue(const QString &name, const QVariant &v);
    bool post();
    void cancel();
    bool remove();
    bool isEditing() const { return m_state != State::Browse; }
    // The current row's rowid in an editable set; -1 otherwise.
    qint64 rowId() const { return m_pos >= 0 && m_pos < m_rowids.size() ? m_rowids[m_pos] : -1; }

private:
    enum class State { Browse, Edit, Insert };
    bool reloadRow(int row);
    void fail(const QString &error, ErrorKind kind = ErrorKind::Refused)
    {
        m_error = error;
        m_errorKind = kind;
    }

    Connection *m_conn = nullptr;
    QString m_sql;
    QString m_error;
    ErrorKind m_errorKind = ErrorKind::None;
    bool m_open = false;
    QStringList m_fields; // as the statement names them
    QStringList m_origins; // the table columns behind them (editable sets only)
    QHash<QString, int> m_index; // lower-case name -> column
    QVector<QVector<QVariant>> m_rows;
    QVector<qint64> m_rowids;
    QString m_table;
    int m_pos = 0;
    State m_state = State::Browse;
    QVector<QVariant> m_buffer;
    QVector<bool> m_changed;
};

} // namespace db
