/*
 * A table model over one page of rows. setFields fixes the field order and a lower-case name
 * index, setColumns chooses which fields the columns show, and each row is a vector of values in
 * field order. data turns a cell into display text, raw value, alignment or font, using the
 * per-field text and bold functions when set.
 */
#include "client/widgets/ListPageModel.h"

#include "platform/base/JetDate.h"

#include <QFont>

ListPageModel::ListPageModel(QObject *parent) : QAbstractTableModel(parent) { }

void ListPageModel::setFields(const QStringList &names)
{
    beginResetModel();
    m_fields = names;
    m_fieldIndex.clear();
    // Lower-case keys make field lookup case-insensitive.
    for (int i = 0; i < names.size(); ++i)
        m_fieldIndex.insert(names[i].toLower(), i);
    // Rows are dropped because their values follow the old field order; columns are kept and
    // looked up again.
    m_rows.clear();
    m_columnField.clear();
    for (const ListColumn &c : std::as_const(m_columns))
        m_columnField.append(fieldIndex(c.field));
    endResetModel();
}

void ListPageModel::setColumns(const QVector<ListColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    m_columnField.clear();
    for (const ListColumn &c : std::as_const(m_columns))
        m_columnField.append(fieldIndex(c.field));
    endResetModel();
}

void ListPageModel::clearRows()
{
    // No reset when there is nothing to clear, so views keep their state.
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void ListPageModel::appendRow(const QVector<QVariant> &values)
{
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size()));
    m_rows.append(values);
    endInsertRows();
}

void ListPageModel::setRows(QVector<QVector<QVariant>> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QVariant ListPageModel::value(int row, const QString &field) const
{
    const int f = fieldIndex(field);
    if (row < 0 || row >= m_rows.size() || f < 0)
        return {};
    // A row shorter than the field list gives an invalid value for the missing fields.
    return m_rows[row].value(f);
}

void ListPageModel::setText(const QString &field, TextFunction f)
{
    m_texts.insert(field.toLower(), std::move(f));
    // Views are told every shown cell may have changed; setBold and clearTexts send no such
    // signal.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

void ListPageModel::setBold(const QString &field, BoldFunction f)
{
    m_bold.insert(field.toLower(), std::move(f));
}

void ListPageModel::clearTexts()
{
    m_texts.clear();
}

QString ListPageModel::displayText(int row, const QString &field) const
{
    const QVariant v = value(row, field);
    const auto text = m_texts.constFind(field.toLower());
    // A text function comes first; next, a dateTime column of the same field formats the value as
    // a day number, showing nothing for a null or invalid value; otherwise the value's own text.
    if (text != m_texts.cend() && *text)
        return (*text)(v);
    for (const ListColumn &c : m_columns) {
        if (c.dateTime && c.field.compare(field, Qt::CaseInsensitive) == 0) {
            if (v.isNull() || !v.isValid())
                return QString();
            return base::fromJetDay(v.toDouble()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
    }
    return v.toString();
}

int ListPageModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ListPageModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ListPageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
        return {};
    const ListColumn &c = m_columns[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        return displayText(index.row(), c.field);
    case Qt::EditRole:
        return value(index.row(), c.field);
    case Qt::TextAlignmentRole:
        // Left or centred horizontally, always centred vertically.
        return QVariant::fromValue(Qt::Alignment((c.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter));
    case Qt::FontRole: {
        const auto bold = m_bold.constFind(c.field.toLower());
        const bool isBold = bold != m_bold.cend() && *bold && (*bold)(value(index.row(), c.field));
        // No font when neither applies, so the view uses its own.
        if (!isBold && !c.underline)
            return {};
        QFont f;
        f.setBold(isBold);
        f.setUnderline(c.underline);
        return f;
    }
    default:
        return {};
    }
}

QVariant ListPageModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display captions come from the columns; everything else is the base class's
    // default.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_columns[section].caption;
    return QAbstractTableModel::headerData(section, orientation, role);
}
