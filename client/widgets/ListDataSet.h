#pragma once

#include "platform/db/Recordset.h"

#include <QString>
#include <QVariant>
#include <QVector>

namespace db {
class Connection;
}

// The source query of a paged list, with the filter and sort the list forms put on it. The
// statement's rows are kept as they were when it ran, in a temporary table of the
// connection, and only the rows the list reads (a page) are brought out of it: a student's
// years of rows cost the database's copy, not a value object per cell. Rows are numbered in
// filtered, sorted order; the current row is the one the form reads and edits.
class ListDataSet {
public:
    ListDataSet();
    ~ListDataSet();
    ListDataSet(const ListDataSet &) = delete;
    ListDataSet &operator=(const ListDataSet &) = delete;

    enum class Compare { Equal, Greater };

    // Runs the statement; the filter stays switched off and the sort is cleared.
    bool open(db::Connection &conn, const QString &sql);
    // Runs the statement again, keeping filter, sort and (as far as it still exists) the row.
    bool requery();
    void close();
    bool isOpen() const { return m_open; }
    QString sql() const { return m_sql; }
    QString lastError() const { return m_error; }

    void setFilter(const QString &field, Compare compare, const QVariant &value);
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }
    void setSort(const QString &field, bool descending);
    void clearSort();

    int recordCount() const { return m_count; }
    int fieldCount() const { return int(m_fields.size()); }
    QStringList fieldNames() const { return m_fields; }
    int fieldIndex(const QString &name) const;
    QVariant value(int row, int fieldIndex) const;

    // Current row, 0-based in list order; -1 when there is none.
    int recNo() const { return m_cur; }
    bool moveTo(int row);
    db::Field field(const QString &name) const;

    // How many of the statement's rows (filter or not) hold each value of a field.
    QVector<QPair<QVariant, int>> countsOf(const QString &field) const;

    // Writes one field of the current row back to its table (single-table statements).
    bool setCurrentValue(const QString &name, const QVariant &value, QString *error);
    // Deletes the current row from its table and from the list.
    bool removeCurrent(QString *error);

private:
    bool fill();
    void rebuild();
    qint64 keyOf(int row) const { return m_keyed ? m_keys[row] : row + 1; }
    // Brings the rows around row out of the snapshot; the index of row in m_window.
    int windowRow(int row) const;
    void dropSnapshot();
    qint64 sourceRowid() const;

    db::Connection *m_conn = nullptr;
    QString m_sql;
    QString m_error;
    QString m_snapshot; // the temporary table
    QString m_table; // the statement's own table when it reads one, else empty
    bool m_open = false;
    QStringList m_fields; // as the statement names them
    int m_count = 0;
    bool m_keyed = false; // filtered or sorted: m_keys gives the snapshot rows in list order
    bool m_holes = false; // rows were deleted from the snapshot
    QVector<qint64> m_keys;
    int m_cur = -1;
    QString m_filterField;
    Compare m_filterCompare = Compare::Equal;
    QVariant m_filterValue;
    bool m_filtered = false;
    QString m_sortField;
    bool m_sortDescending = false;

    mutable db::Recordset m_window; // snapshot rows of list rows m_windowFirst...
    mutable int m_windowFirst = 0;
    mutable QVector<int> m_windowIndex; // list row - m_windowFirst -> m_window row
    mutable QVector<int> m_windowColumn; // field -> m_window column
};
