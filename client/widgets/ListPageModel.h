#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>
#include <QVector>

#include <functional>

// One column of a list grid: the field it shows, its caption and width.
struct ListColumn {
    QString field;
    QString caption;
    int width = 100;
    bool visible = true;
    bool underline = false;
    bool dateTime = false; // day numbers shown as "yyyy-MM-dd hh:mm:ss"
    bool centred = false; // the text in the middle of its cell instead of at its left
};

// The rows of the current page, copied out of the list's query, as the grid shows them.
// Every field of the query is kept; the grid's columns pick the fields they show, and a
// field may carry a text function that turns its value into the shown text.
class ListPageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using TextFunction = std::function<QString(const QVariant &)>;
    using BoldFunction = std::function<bool(const QVariant &)>;

    explicit ListPageModel(QObject *parent = nullptr);

    // Field definitions; empties the rows.
    void setFields(const QStringList &names);
    QStringList fields() const { return m_fields; }
    int fieldIndex(const QString &name) const { return m_fieldIndex.value(name.toLower(), -1); }

    void setColumns(const QVector<ListColumn> &columns);
    QVector<ListColumn> columns() const { return m_columns; }

    void clearRows();
    void appendRow(const QVector<QVariant> &values);
    void setRows(QVector<QVector<QVariant>> rows);
    int rowCountTotal() const { return int(m_rows.size()); }
    QVariant value(int row, const QString &field) const;

    void setText(const QString &field, TextFunction f);
    void setBold(const QString &field, BoldFunction f);
    void clearTexts();
    // The text the grid shows for a field's value.
    QString displayText(int row, const QString &field) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_fields;
    QHash<QString, int> m_fieldIndex; // lower-case name -> field
    QVector<ListColumn> m_columns;
    QVector<int> m_columnField; // column -> field, -1 when the query has none
    QVector<QVector<QVariant>> m_rows;
    QHash<QString, TextFunction> m_texts; // lower-case field name
    QHash<QString, BoldFunction> m_bold;
};
