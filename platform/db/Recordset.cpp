/*
 * Reads fields in the forms the client's code uses and serves a query as a result set held wholly
 * in memory. open runs the statement once under the connection's mutex, copies every row, and,
 * when all columns come from one table, adds the rowid as a hidden first column so rows can be
 * written back. Navigation, field reads and locate then work on the copied rows only. append or
 * edit fills a buffer, setValue marks the fields it changes, and post writes just those with
 * INSERT or UPDATE by rowid before reading the row back from the table.
 */
#include "platform/db/Recordset.h"

#include "platform/base/JetDate.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"

#include <QRegularExpression>
#include <cmath>
#include <sqlite3.h>

namespace db {

QString Field::asString() const
{
    if (isNull())
        return {};
    // Doubles below 1e15 that have no fraction print as integers: 85.0 gives "85"; others keep 15
    // significant digits, so 0.1 gives "0.1" and not its binary tail.
    if (m_value.typeId() == QMetaType::Double) {
        const double d = m_value.toDouble();
        // Whole numbers read back without a fraction ("85", never "85.0"), as stored numbers
        // are shown and sent.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 15);
    }
    return m_value.toString();
}

int Field::asInteger() const
{
    // The 64-bit value is cut to int, so values outside int's range do not survive.
    return static_cast<int>(asLargeInt());
}

qint64 Field::asLargeInt() const
{
    if (isNull())
        return 0;
    if (m_value.typeId() == QMetaType::Double)
        return std::llround(m_value.toDouble());
    bool ok = false;
    const qint64 v = m_value.toLongLong(&ok);
    if (ok)
        return v;
    return std::llround(m_value.toString().trimmed().toDouble());
}

double Field::asFloat() const
{
    if (isNull())
        return 0;
    bool ok = false;
    const double d = m_value.toDouble(&ok);
    // Text that QVariant can't convert is trimmed and read again; text that still is no number
    // gives 0.
    return ok ? d : m_value.toString().trimmed().toDouble();
}

QDateTime Field::asDateTime() const
{
    if (isNull())
        return {};
    // Text is parsed as a date, and a number is a day number; day 0 counts as no date.
    if (m_value.typeId() == QMetaType::QString)
        return base::parseDateText(m_value.toString());
    const double d = m_value.toDouble();
    return d == 0 ? QDateTime() : base::fromJetDay(d);
}

namespace {

// Statements over one table whose rows can be addressed by rowid.
bool looksSingleTable(const QString &sql)
{
    // Only a screen on the text: joins, grouping, set operators and a comma list of tables (from
    // a, b) rule out editing, and the column origins are checked next.
    static const QRegularExpression bad(QStringLiteral(R"(\b(join|group\s+by|distinct|union|intersect|except)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression fromList(
        QStringLiteral(R"(\bfrom\s+[\w\[\]]+\s*,)"), QRegularExpression::CaseInsensitiveOption);
    return !bad.match(sql).hasMatch() && !fromList.match(sql).hasMatch();
}

// Finalizes its statement on every return path; finalizing a null statement does nothing, so an
// unused one costs nothing.
struct Prepared {
    sqlite3_stmt *stmt = nullptr;
    ~Prepared() { sqlite3_finalize(stmt); }
};

} // namespace

bool Recordset::open(Connection &conn, const QString &sql, const Params &params)
{
    // Any earlier set, edit state and error are dropped first, so a failed open leaves an empty,
    // closed set.
    close();
    m_conn = &conn;
    m_sql = sql;
    // The mutex is held through preparing, stepping and reading errors, so another thread can't
    // replace the connection's error text between a failure and fail().
    QMutexLocker lock(&conn.mutex());
    if (const QString refused = conn.refusal(); !refused.isEmpty()) {
        fail(refused);
        return false;
    }
    sqlite3 *db = conn.handle();

    auto prepare = [&](const QString &text, Prepared &p) {
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &p.stmt, nullptr) == SQLITE_OK;
    };

    Prepared plain;
    if (!prepare(sql, plain)) {
        fail(detail::errorText(db), detail::lastErrorKind(db));
        return false;
    }
    const int cols = sqlite3_column_count(plain.stmt);

    // Decide whether the set is editable: every column comes straight from one table.
    QString table;
    QStringList origins;
    // A column without a table or origin name (an expression such as count(*) or a+1), or one from
    // another table, makes the set read-only. Tables are compared without regard to case.
    bool single = cols > 0 && looksSingleTable(sql);
    for (int c = 0; single && c < cols; ++c) {
        const char *t = sqlite3_column_table_name(plain.stmt, c);
        const char *o = sqlite3_column_origin_name(plain.stmt, c);
        if (!t || !o || (!table.isEmpty() && table.compare(QString::fromUtf8(t), Qt::CaseInsensitive) != 0)) {
            single = false;
            break;
        }
        table = QString::fromUtf8(t);
        origins << QString::fromUtf8(o);
    }

    Prepared withRowid;
    sqlite3_stmt *stmt = plain.stmt;
    int offset = 0;
    if (single) {
        static const QRegularExpression selectKw(
            QStringLiteral(R"(^\s*select\s)"), QRegularExpression::CaseInsensitiveOption);
        const auto m = selectKw.match(sql);
        if (m.hasMatch()) {
            QString text = sql;
            // "select a from t" becomes "select  _rowid_ AS __corvello_rowid__, a from t". The
            // rewrite is used only when it prepares and gives exactly one more column; otherwise
            // the plain statement runs and the set is read-only.
            text.insert(m.capturedEnd(), QStringLiteral(" _rowid_ AS __corvello_rowid__, "));
            if (prepare(text, withRowid) && sqlite3_column_count(withRowid.stmt) == cols + 1) {
                stmt = withRowid.stmt;
                offset = 1;
            }
        }
        if (offset == 0)
            single = false;
    }

    QString bindError;
    // Parameters are bound to whichever statement runs, the plain one or the one with the rowid.
    if (!detail::bindParams(stmt, params, &bindError)) {
        fail(bindError);
        return false;
    }
    // offset skips the hidden rowid column. When two columns share a name, the first one keeps the
    // name in the lookup, so fieldIndex finds that one.
    for (int c = 0; c < cols; ++c) {
        const QString name = QString::fromUtf8(sqlite3_column_name(stmt, c + offset));
        m_fields << name;
        if (!m_index.contains(name.toLower()))
            m_index.insert(name.toLower(), c);
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QVector<QVariant> row(cols);
        for (int c = 0; c < cols; ++c)
            row[c] = detail::columnValue(stmt, c + offset);
        m_rows.append(row);
        // Non-editable sets keep -1 per row so m_rowids stays as long as m_rows.
        m_rowids.append(offset ? sqlite3_column_int64(stmt, 0) : -1);
    }
    // An error part way through the rows discards the rows already read: a set is all or nothing.
    if (rc != SQLITE_DONE) {
        fail(detail::errorText(db), detail::lastErrorKind(db));
        m_fields.clear();
        m_index.clear();
        m_rows.clear();
        m_rowids.clear();
        return false;
    }
    if (single) {
        m_table = table;
        m_origins = origins;
    }
    m_open = true;
    // m_pos 0 on an empty set is already eof().
    m_pos = 0;
    return true;
}

void Recordset::close()
{
    m_open = false;
    m_fields.clear();
    m_origins.clear();
    m_index.clear();
    m_rows.clear();
    m_rowids.clear();
    m_table.clear();
    m_pos = 0;
    m_state = State::Browse;
    m_error.clear();
    m_errorKind = ErrorKind::None;
}

void Recordset::next()
{
    // Stops one past the last row, the eof() position, and never further.
    if (m_pos < recordCount())
        ++m_pos;
}

void Recordset::prior()
{
    if (m_pos > 0)
        --m_pos;
}

bool Recordset::moveTo(int row)
{
    // Only an existing row can be made current; out of range leaves the position alone.
    if (row < 0 || row >= recordCount())
        return false;
    m_pos = row;
    return true;
}

int Recordset::fieldIndex(const QString &name) const
{
    return m_index.value(name.toLower(), -1);
}

Field Recordset::field(int index) const
{
    // An unknown field gives a Field with exists() false; in Edit or Insert the buffer is read, so
    // values just set are seen before post().
    if (index < 0 || index >= fieldCount())
        return Field();
    if (m_state != State::Browse)
        return Field(m_buffer.value(index), true);
    // Past the end the field exists but is null.
    if (eof() || m_pos < 0)
        return Field(QVariant(), true);
    return Field(m_rows[m_pos][index], true);
}

Field Recordset::field(const QString &name) const
{
    return field(fieldIndex(name));
}

QVariant Recordset::value(int row, const QString &name) const
{
    // Reads any row by number without moving the current one.
    const int c = fieldIndex(name);
    if (row < 0 || row >= recordCount() || c < 0)
        return {};
    return m_rows[row][c];
}

namespace {
// NULL equals only NULL. Two non-text values compare as numbers (int 1 equals double 1.0);
// otherwise both are compared as text without case, so "abc" equals "ABC" and text "1.0" does not
// equal the number 1.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    bool okA = false, okB = false;
    const double da = a.toDouble(&okA), db = b.toDouble(&okB);
    if (okA && okB && a.typeId() != QMetaType::QString && b.typeId() != QMetaType::QString)
        return da == db;
    return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0;
}
} // namespace

bool Recordset::locate(const QStringList &names, const QVariantList &values)
{
    QVector<int> cols;
    for (const QString &n : names) {
        const int c = fieldIndex(n);
        // One unknown name fails before any row is looked at, and the position stays where it was.
        if (c < 0)
            return false;
        cols << c;
    }
    for (int r = 0; r < recordCount(); ++r) {
        bool all = true;
        for (int i = 0; i < cols.size() && all; ++i)
            all = sameValue(m_rows[r][cols[i]], values.value(i));
        if (all) {
            m_pos = r;
            return true;
        }
    }
    return false;
}

bool Recordset::append()
{
    if (!canModify()) {
        fail(QStringLiteral("the result set cannot be changed"));
        return false;
    }
    m_state = State::Insert;
    // A new row starts all null with nothing marked, so post() leaves out every field never set
    // and the table's defaults fill them.
    m_buffer = QVector<QVariant>(fieldCount());
    m_changed = QVector<bool>(fieldCount(), false);
    return true;
}

bool Recordset::edit()
{
    if (!canModify() || eof()) {
        fail(QStringLiteral("the result set cannot be changed"));
        return false;
    }
    m_state = State::Edit;
    // The buffer starts as a copy of the current row; m_rows changes only when post() succeeds.
    m_buffer = m_rows[m_pos];
    m_changed = QVector<bool>(fieldCount(), false);
    return true;
}

bool Recordset::setValue(const QString &name, const QVariant &v)
{
    const int c = fieldIndex(name);
    if (m_state == State::Browse || c < 0) {
        fail(QStringLiteral("field '%1' cannot be set").arg(name));
        return false;
    }
    m_buffer[c] = v;
    // Only marked fields are written, so setting a field to its own value still writes it.
    m_changed[c] = true;
    return true;
}

void Recordset::cancel()
{
    // Discards the buffer by returning to browsing; the stored rows were never touched.
    m_state = State::Browse;
}

bool Recordset::post()
{
    if (m_state == State::Browse)
        return true;
    QStringList cols;
    Params params;
    // Placeholders are named by field index: changing fields 0 and 2 gives ":p0" and ":p2",
    // written to the columns behind those fields.
    for (int c = 0; c < fieldCount(); ++c) {
        if (!m_changed[c])
            continue;
        cols << m_origins[c];
        params.append({QStringLiteral(":p%1").arg(c), m_buffer[c]});
    }
    const QString table = QStringLiteral("[%1]").arg(m_table);
    QMutexLocker lock(&m_conn->mutex());
    if (m_state == State::Insert) {
        QStringList names, holders;
        for (int i = 0; i < cols.size(); ++i) {
            names << QStringLiteral("[%1]").arg(cols[i]);
            holders << params[i].first;
        }
        // An insert with no field set uses DEFAULT VALUES, since an empty column list is not valid
        // SQL.
        const QString sql = cols.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(','), holders.join(','));
        // On failure the state and buffer stay as they were, so the caller can change values and
        // post again or cancel.
        if (m_conn->execute(sql, params) < 0) {
            fail(m_conn->lastError(), m_conn->lastErrorKind());
            return false;
        }
        m_rows.append(m_buffer);
        // The new rowid is read while the mutex is still held, before another statement on the
        // connection can change it; the new row goes last and becomes current.
        m_rowids.append(sqlite3_last_insert_rowid(m_conn->handle()));
        m_pos = recordCount() - 1;
    } else {
        // An edit with nothing changed runs no statement but still returns to browsing.
        if (!cols.isEmpty()) {
            QStringList sets;
            for (int i = 0; i < cols.size(); ++i)
                sets << QStringLiteral("[%1]=%2").arg(cols[i], params[i].first);
            params.append({QStringLiteral(":corvello_rowid"), m_rowids[m_pos]});
            const QString sql
                = QStringLiteral("UPDATE %1 SET %2 WHERE _rowid_=:corvello_rowid").arg(table, sets.join(','));
            if (m_conn->execute(sql, params) < 0) {
                fail(m_conn->lastError(), m_conn->lastErrorKind());
                return false;
            }
        }
        m_rows[m_pos] = m_buffer;
    }
    m_state = State::Browse;
    reloadRow(m_pos); // picks up autonumbers and stored forms of the values
    return true;
}

bool Recordset::remove()
{
    if (!canModify() || eof()) {
        fail(QStringLiteral("no row to delete"));
        return false;
    }
    const QString sql = QStringLiteral("DELETE FROM [%1] WHERE _rowid_=:rid").arg(m_table);
    // The position stays the same, so the following row becomes current, or eof() when the last
    // row was deleted.
    if (m_conn->execute(sql, {{QStringLiteral(":rid"), m_rowids[m_pos]}}) < 0) {
        fail(m_conn->lastError(), m_conn->lastErrorKind());
        return false;
    }
    m_rows.removeAt(m_pos);
    m_rowids.removeAt(m_pos);
    return true;
}

// Reads the origin columns in field order, so result column c fills field c. A row no longer in
// the table, a refused connection or a failed prepare returns false and keeps the values in
// memory.
bool Recordset::reloadRow(int row)
{
    QStringList names;
    for (const QString &o : m_origins)
        names << QStringLiteral("[%1]").arg(o);
    QMutexLocker lock(&m_conn->mutex());
    if (!m_conn->refusal().isEmpty())
        return false;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = QStringLiteral("SELECT %1 FROM [%2] WHERE _rowid_=?").arg(names.join(','), m_table).toUtf8();
    if (sqlite3_prepare_v2(m_conn->handle(), sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(stmt, 1, m_rowids[row]);
    bool ok = false;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < fieldCount(); ++c)
            m_rows[row][c] = detail::columnValue(stmt, c);
        ok = true;
    }
    sqlite3_finalize(stmt);
    return ok;
}

} // namespace db
