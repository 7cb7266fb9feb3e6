/*
 * The paper grid: a TfraDataList that replaces only its column list.
 */
#pragma once

#include "client/widgets/DataList.h"

// The paper list grid.
class TfraPaperDataList : public TfraDataList {
    Q_OBJECT
public:
    using TfraDataList::TfraDataList;

protected:
    QVector<ListColumn> columnList() const override;
};
