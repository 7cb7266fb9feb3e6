#pragma once

#include "platform/db/Recordset.h"

#include <QString>
#include <QVariant>
#include <QVector>

namespace db {
class Connection;
}

// The source query of a paged list: a static result set with the client-side filter and
// sort that the list forms put on it. Rows are numbered in filtered, sorted order; the
// current row moves the result set along, so a form reads and edits it through recordset().
class ListDataSet {
public:
    enum class Compare { Equal, Greater };

    // Runs the statement; the filter stays switched off and the sort is cleared.
    bool open(db::Connection &conn, const QString &sql);
    // Runs the statement again, keeping filter and sort.
    bool requery();
    void close();
    bool isOpen() const { return m_rs.isOpen(); }
    QString sql() const { return m_sql; }
    QString lastError() const { return m_rs.lastError(); }

    void setFilter(const QString &field, Compare compare, const QVariant &value);
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }
    void setSort(const QString &field, bool descending);
    void clearSort();

    int recordCount() const { return int(m_rows.size()); }
    int fieldCount() const { return m_rs.fieldCount(); }
    QStringList fieldNames() const { return m_rs.fieldNames(); }
    int fieldIndex(const QString &name) const { return m_rs.fieldIndex(name); }
    QVariant value(int row, int fieldIndex) const;

    // Current row, 0-based in list order; -1 when there is none.
    int recNo() const { return m_cur; }
    bool moveTo(int row);
    db::Field field(const QString &name) const;

    // Writes one field of the current row back to its table.
    bool setCurrentValue(const QString &name, const QVariant &value, QString *error);

    db::Recordset &recordset() { return m_rs; }

private:
    void rebuild();
    int sourceRow(int row) const { return m_rows[row]; }

    db::Recordset m_rs;
    db::Connection *m_conn = nullptr;
    QString m_sql;
    QVector<int> m_rows; // source rows in list order
    int m_cur = -1;
    QString m_filterField;
    Compare m_filterCompare = Compare::Equal;
    QVariant m_filterValue;
    bool m_filtered = false;
    QString m_sortField;
    bool m_sortDescending = false;
};
