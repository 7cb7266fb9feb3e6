#include "client/widgets/ListDataSet.h"

#include "platform/db/Connection.h"

#include <algorithm>

bool ListDataSet::open(db::Connection &conn, const QString &sql)
{
    m_conn = &conn;
    m_sql = sql;
    m_filtered = false;
    clearSort();
    const bool ok = m_rs.open(conn, sql);
    rebuild();
    return ok;
}

bool ListDataSet::requery()
{
    if (!m_conn)
        return false;
    const int keep = m_cur;
    const bool ok = m_rs.open(*m_conn, m_sql);
    rebuild();
    if (keep >= 0 && !m_rows.isEmpty())
        moveTo(std::min(keep, recordCount() - 1));
    return ok;
}

void ListDataSet::close()
{
    m_rs.close();
    m_rows.clear();
    m_cur = -1;
}

void ListDataSet::setFilter(const QString &field, Compare compare, const QVariant &value)
{
    m_filterField = field;
    m_filterCompare = compare;
    m_filterValue = value;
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

namespace {

// Numbers compare by value, everything else as text without case, empty values first.
int compareValues(const QVariant &a, const QVariant &b)
{
    // Day numbers, the usual sort key, without a conversion.
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double) {
        const double da = *static_cast<const double *>(a.constData());
        const double db = *static_cast<const double *>(b.constData());
        return da < db ? -1 : (da > db ? 1 : 0);
    }
    const bool na = a.isNull() || !a.isValid(), nb = b.isNull() || !b.isValid();
    if (na || nb)
        return na == nb ? 0 : (na ? -1 : 1);
    bool okA = false, okB = false;
    const double da = a.toDouble(&okA), db = b.toDouble(&okB);
    if (okA && okB)
        return da < db ? -1 : (da > db ? 1 : 0);
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive);
}

} // namespace

void ListDataSet::rebuild()
{
    m_rows.clear();
    const int n = m_rs.isOpen() ? m_rs.recordCount() : 0;
    m_rows.reserve(n);
    // Cells are read by column, moving the result set along: by name every read would look
    // the name up again, and the list holds all of the student's rows.
    const auto cell = [this](int row, int column) {
        m_rs.moveTo(row);
        return m_rs.field(column).value();
    };
    const int filterCol = m_filtered ? m_rs.fieldIndex(m_filterField) : -1;
    for (int r = 0; r < n; ++r) {
        if (filterCol >= 0) {
            const int c = compareValues(cell(r, filterCol), m_filterValue);
            const bool keep = m_filterCompare == Compare::Equal ? c == 0 : c > 0;
            if (!keep)
                continue;
        }
        m_rows.append(r);
    }
    const int sortCol = m_sortField.isEmpty() ? -1 : m_rs.fieldIndex(m_sortField);
    if (sortCol >= 0) {
        const auto before = [this](const QVariant &a, const QVariant &b) {
            const int c = compareValues(a, b);
            return m_sortDescending ? c > 0 : c < 0;
        };
        // Stable, so rows of one date keep the statement's order; a statement that already
        // orders them so costs one pass.
        bool ordered = true;
        QVariant previous;
        for (int i = 0; ordered && i < m_rows.size(); ++i) {
            QVariant current = cell(m_rows[i], sortCol);
            ordered = i == 0 || !before(current, previous);
            previous = std::move(current);
        }
        if (!ordered) {
            QVector<QVariant> keys(n);
            for (int r : std::as_const(m_rows))
                keys[r] = cell(r, sortCol);
            std::stable_sort(m_rows.begin(), m_rows.end(), [&](int a, int b) { return before(keys[a], keys[b]); });
        }
    }
    m_cur = -1;
    if (!m_rows.isEmpty())
        moveTo(0);
}

QVariant ListDataSet::value(int row, int fieldIndex) const
{
    if (row < 0 || row >= recordCount() || fieldIndex < 0 || fieldIndex >= m_rs.fieldCount())
        return {};
    return m_rs.value(sourceRow(row), m_rs.fieldNames().at(fieldIndex));
}

bool ListDataSet::moveTo(int row)
{
    if (row < 0 || row >= recordCount())
        return false;
    m_cur = row;
    return m_rs.moveTo(sourceRow(row));
}

db::Field ListDataSet::field(const QString &name) const
{
    if (m_cur < 0)
        return db::Field(QVariant(), m_rs.fieldIndex(name) >= 0);
    return m_rs.field(name);
}

bool ListDataSet::setCurrentValue(const QString &name, const QVariant &value, QString *error)
{
    if (m_cur < 0 || !m_rs.moveTo(sourceRow(m_cur)) || !m_rs.edit() || !m_rs.setValue(name, value) || !m_rs.post()) {
        if (error)
            *error = m_rs.lastError();
        m_rs.cancel();
        return false;
    }
    return true;
}
