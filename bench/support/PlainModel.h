#pragma once

#include "platform/db/Recordset.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace bench {

// The plain reference of the list benchmarks: every row of a statement's result in one model
// for a QTableView, showing the named columns.
class PlainModel : public QAbstractTableModel {
public:
    PlainModel(const db::Recordset &rs, const QStringList &columns) : m_rs(rs), m_cols(columns) { }
    int rowCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : m_rs.recordCount(); }
    int columnCount(const QModelIndex &p = {}) const override { return p.isValid() ? 0 : int(m_cols.size()); }
    QVariant data(const QModelIndex &i, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return m_rs.value(i.row(), m_cols[i.column()]);
    }

private:
    const db::Recordset &m_rs;
    QStringList m_cols;
};

} // namespace bench
