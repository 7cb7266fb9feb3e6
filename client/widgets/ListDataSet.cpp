/*
 * Snapshots a query into a per-instance temporary table and serves its rows a page at a time. fill
 * copies the statement's rows into m_snapshot, adding a source-rowid column when the rows can be
 * edited; rebuild turns filter and sort into either a plain row count or a list of snapshot rowids
 * in m_keys; windowRow fetches kWindow rows around a list row into m_window, which value, field
 * and sourceRowid then read. Edits are written to the source table and to the snapshot alike.
 */
#include "client/widgets/ListDataSet.h"

#include "platform/db/Connection.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>

namespace {

// Rows brought out of the snapshot at a time: a few pages, so turning to a neighbouring page
// and reading the current row cost no statement.
constexpr int kWindow = 50;
const QString kSourceRowid = QStringLiteral("__list_source_rowid__");

// Quotes an identifier for SQL, doubling inner quotes: a"b becomes "a""b".
QString quotedName(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

} // namespace

ListDataSet::ListDataSet()
{
    // Each instance gets its own table name, numbered from 1, so several lists on one connection
    // never share a snapshot.
    static std::atomic<int> next {0};
    m_snapshot = QStringLiteral("temp.list_snapshot_%1").arg(++next);
}

ListDataSet::~ListDataSet()
{
    close();
}

bool ListDataSet::open(db::Connection &conn, const QString &sql)
{
    close();
    m_conn = &conn;
    m_sql = sql;
    // clearSort only resets the fields; the rebuild inside fill applies the cleared state.
    m_filtered = false;
    clearSort();
    return fill();
}

bool ListDataSet::fill()
{
    dropSnapshot();
    m_open = false;
    m_fields.clear();
    m_table.clear();
    // The statement's names, and whether its rows belong to one table (so they can be edited
    // there), without reading a row.
    db::Recordset probe;
    // A statement with a limit of its own is looked at from outside.
    if (!probe.open(*m_conn, m_sql + QStringLiteral(" limit 0"))) {
        // If the wrapped attempt fails too, the first attempt's error is what stays in m_error; a
        // later success clears it.
        m_error = probe.lastError();
        if (!probe.open(*m_conn, QStringLiteral("select * from (%1) limit 0").arg(m_sql))) {
            // Called on failure too, so the count, keys and current row are emptied rather than
            // left from the previous statement.
            rebuild();
            return false;
        }
    }
    m_fields = probe.fieldNames();
    QString copy = m_sql;
    // Only a statement that starts with select gets the extra column: " _rowid_ AS
    // __list_source_rowid__, " goes right after the keyword, so each snapshot row records the
    // rowid of its table row. Otherwise m_table stays empty and the list cannot be edited.
    if (probe.canModify()) {
        static const QRegularExpression selectKw(
            QStringLiteral(R"(^\s*select\s)"), QRegularExpression::CaseInsensitiveOption);
        const auto m = selectKw.match(copy);
        if (m.hasMatch()) {
            copy.insert(m.capturedEnd(), QStringLiteral(" _rowid_ AS %1, ").arg(kSourceRowid));
            m_table = probe.tableName();
        }
    }
    // Rowids follow the statement's order from 1 on.
    if (m_conn->execute(QStringLiteral("create table %1 as %2").arg(m_snapshot, copy)) < 0) {
        m_error = m_conn->lastError();
        rebuild();
        return false;
    }
    m_open = true;
    // A new snapshot has rowids 1 to n with no gaps again.
    m_holes = false;
    m_error.clear();
    rebuild();
    return true;
}

bool ListDataSet::requery()
{
    if (!m_conn)
        return false;
    // Example: on row 7 with 5 rows after the refresh, the current row becomes 4; rebuild has
    // already moved to row 0.
    const int keep = m_cur;
    const bool ok = fill();
    if (keep >= 0 && m_count > 0)
        moveTo(std::min(keep, m_count - 1));
    return ok;
}

void ListDataSet::dropSnapshot()
{
    // The window reads the snapshot, so it is closed before the table is dropped; the drop is
    // skipped when no snapshot was made or the connection is closed.
    m_window.close();
    m_windowIndex.clear();
    if (m_open && m_conn && m_conn->isOpen())
        m_conn->execute(QStringLiteral("drop table if exists %1").arg(m_snapshot));
}

void ListDataSet::close()
{
    dropSnapshot();
    m_open = false;
    m_keys.clear();
    m_keyed = false;
    m_holes = false;
    m_count = 0;
    m_cur = -1;
}

void ListDataSet::setFilter(const QString &field, Compare compare, const QVariant &value)
{
    m_filterField = field;
    m_filterCompare = compare;
    m_filterValue = value;
    // Changing the filter while it is off only stores it; setFiltered then applies it.
    if (m_filtered)
        rebuild();
}

void ListDataSet::setFiltered(bool on)
{
    m_filtered = on;
    rebuild();
}

void ListDataSet::setSort(const QString &field, bool descending)
{
    m_sortField = field;
    m_sortDescending = descending;
    rebuild();
}

void ListDataSet::clearSort()
{
    m_sortField.clear();
    m_sortDescending = false;
}

int ListDataSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Filter and sort are statements over the snapshot that give its rowids in list order: the
// sort is stable (ties keep the statement's order), texts compare without regard to case and
// empty values come first.
void ListDataSet::rebuild()
{
    m_window.close();
    m_windowIndex.clear();
    m_keys.clear();
    m_count = 0;
    m_cur = -1;
    if (!m_open)
        return;
    const bool filter = m_filtered && fieldIndex(m_filterField) >= 0;
    const bool sort = fieldIndex(m_sortField) >= 0;
    // A plain snapshot has rowids 1..n, so list row r is rowid r+1 and max(rowid) is the count. A
    // filter, a sort or a deletion breaks that, and the rowids are then listed in m_keys. A filter
    // or sort field the statement lacks is ignored.
    m_keyed = filter || sort || m_holes;
    db::Recordset rs;
    if (!m_keyed) {
        if (rs.open(*m_conn, QStringLiteral("select max(rowid) from %1").arg(m_snapshot)) && !rs.isEmpty())
            m_count = rs.field(0).asInteger();
    } else {
        QString sql = QStringLiteral("select rowid + 0 from %1").arg(m_snapshot);
        db::Params params;
        if (filter) {
            // Equal uses "is", which also matches a null value; Greater uses ">". Both compare
            // without regard to case.
            sql += QStringLiteral(" where %1 %2 :v collate nocase")
                       .arg(quotedName(m_filterField),
                           m_filterCompare == Compare::Equal ? QStringLiteral("is") : QStringLiteral(">"));
            params.append({QStringLiteral(":v"), m_filterValue});
        }
        sql += QStringLiteral(" order by ");
        if (sort)
            sql += quotedName(m_sortField)
                + (m_sortDescending ? QStringLiteral(" collate nocase desc, ") : QStringLiteral(" collate nocase, "));
        // The trailing rowid orders ties by the statement's order and, with no sort, gives that
        // order itself.
        sql += QStringLiteral("rowid");
        if (!rs.open(*m_conn, sql, params)) {
            m_error = rs.lastError();
            // On failure the count stays 0, so the list shows no rows.
            return;
        }
        m_keys.reserve(rs.recordCount());
        for (rs.first(); !rs.eof(); rs.next())
            m_keys.append(rs.field(0).asLargeInt());
        m_count = int(m_keys.size());
    }
    if (m_count > 0)
        moveTo(0);
}

int ListDataSet::windowRow(int row) const
{
    // A row inside the current window costs no statement.
    if (row >= m_windowFirst && row - m_windowFirst < m_windowIndex.size())
        return m_windowIndex[row - m_windowFirst];
    m_windowIndex.clear();
    // Windows are aligned to kWindow: row 123 loads list rows 100 to 149 (fewer at the end), which
    // unkeyed are rowids 101 to 150.
    m_windowFirst = row - row % kWindow;
    const int end = std::min(m_windowFirst + kWindow, m_count);
    QString sql;
    if (!m_keyed) {
        sql = QStringLiteral("select * from %1 where rowid between %2 and %3")
                  .arg(m_snapshot)
                  .arg(m_windowFirst + 1)
                  .arg(end);
    } else {
        QStringList keys;
        for (int r = m_windowFirst; r < end; ++r)
            keys << QString::number(m_keys[r]);
        sql = QStringLiteral("select * from %1 where rowid in (%2)").arg(m_snapshot, keys.join(QLatin1Char(',')));
    }
    // On failure m_windowIndex stays empty, so the next read tries again.
    if (!m_window.open(*m_conn, sql))
        return -1;
    // Cells are read by column, not looked up by name every time.
    m_windowColumn.clear();
    for (const QString &name : m_fields)
        m_windowColumn.append(m_window.fieldIndex(name));
    QHash<qint64, int> bySnapshotRow;
    for (int i = 0; i < m_window.recordCount(); ++i) {
        m_window.moveTo(i);
        bySnapshotRow.insert(m_window.rowId(), i);
    }
    m_windowIndex.resize(end - m_windowFirst);
    for (int r = m_windowFirst; r < end; ++r)
        m_windowIndex[r - m_windowFirst] = bySnapshotRow.value(keyOf(r), -1);
    return m_windowIndex.value(row - m_windowFirst, -1);
}

QVariant ListDataSet::value(int row, int fieldIndex) const
{
    if (row < 0 || row >= m_count || fieldIndex < 0 || fieldIndex >= m_fields.size())
        return {};
    const int w = windowRow(row);
    if (w < 0)
        return {};
    m_window.moveTo(w);
    // m_windowColumn maps the list's field order to the window's columns, which also hold the
    // source-rowid column when there is one.
    return m_window.field(m_windowColumn[fieldIndex]).value();
}

bool ListDataSet::moveTo(int row)
{
    if (row < 0 || row >= m_count)
        return false;
    m_cur = row;
    // The current row moves even when its window cannot be read; only the result tells.
    return windowRow(row) >= 0;
}

db::Field ListDataSet::field(const QString &name) const
{
    const bool exists = fieldIndex(name) >= 0;
    // With no current row or an unknown name, the field is built from a null value and the exists
    // flag.
    if (m_cur < 0 || !exists)
        return db::Field(QVariant(), exists);
    const int w = windowRow(m_cur);
    if (w < 0)
        return db::Field(QVariant(), true);
    m_window.moveTo(w);
    return m_window.field(name);
}

qint64 ListDataSet::sourceRowid() const
{
    const int w = m_cur < 0 ? -1 : windowRow(m_cur);
    if (w < 0)
        return -1;
    m_window.moveTo(w);
    // The column exists only when fill added it, which is also when m_table is set.
    return m_window.field(kSourceRowid).asLargeInt();
}

QVector<QPair<QVariant, int>> ListDataSet::countsOf(const QString &field) const
{
    QVector<QPair<QVariant, int>> counts;
    db::Recordset rs;
    // Counts the whole snapshot, not the filtered rows; an unknown field or a failed statement
    // gives an empty list.
    if (!m_open || fieldIndex(field) < 0
        || !rs.open(
            *m_conn, QStringLiteral("select %1, count(*) from %2 group by 1").arg(quotedName(field), m_snapshot)))
        return counts;
    for (rs.first(); !rs.eof(); rs.next())
        counts.append({rs.field(0).value(), rs.field(1).asInteger()});
    return counts;
}

bool ListDataSet::setCurrentValue(const QString &name, const QVariant &value, QString *error)
{
    const auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (m_cur < 0 || m_table.isEmpty())
        return fail(QStringLiteral("the list's row cannot be edited"));
    // The table row is found by the rowid copied into the snapshot, the snapshot row by its list
    // key.
    const qint64 source = sourceRowid();
    const qint64 key = keyOf(m_cur);
    const QString column = quotedName(name);
    const db::Params params {{QStringLiteral(":v"), value}, {QStringLiteral(":id"), source}};
    if (m_conn->execute(
            QStringLiteral("update %1 set %2=:v where _rowid_=:id").arg(quotedName(m_table), column), params)
        < 0)
        return fail(m_conn->lastError());
    // The list shows what the table now holds.
    const db::Params copied {{QStringLiteral(":v"), value}, {QStringLiteral(":id"), key}};
    if (m_conn->execute(QStringLiteral("update %1 set %2=:v where rowid=:id").arg(m_snapshot, column), copied) < 0)
        return fail(m_conn->lastError());
    // Emptying the index makes the next read fetch the window again and see the new value; filter
    // and sort are not applied again, so the row keeps its place.
    m_windowIndex.clear();
    return true;
}

bool ListDataSet::removeCurrent(QString *error)
{
    const auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (m_cur < 0 || m_table.isEmpty())
        return fail(QStringLiteral("the list's row cannot be deleted"));
    const qint64 source = sourceRowid();
    if (m_conn->execute(QStringLiteral("delete from %1 where _rowid_=:id").arg(quotedName(m_table)),
            {{QStringLiteral(":id"), source}})
        < 0)
        return fail(m_conn->lastError());
    if (m_conn->execute(
            QStringLiteral("delete from %1 where rowid=:id").arg(m_snapshot), {{QStringLiteral(":id"), keyOf(m_cur)}})
        < 0)
        return fail(m_conn->lastError());
    const int keep = m_cur;
    // The rowids now have a gap, so rebuild must list keys even with no filter or sort. Example:
    // removing row 9 of 10 leaves 9 rows, and the current row becomes 8.
    m_holes = true;
    rebuild();
    if (m_count > 0)
        moveTo(std::min(keep, m_count - 1));
    return true;
}
