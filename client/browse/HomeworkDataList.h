/*
 * The homework grid: TfraDataList's constructors and behaviour, with its own column list.
 */
#pragma once

#include "client/widgets/DataList.h"

// The homework list grid.
class TfraHomeworkDataList : public TfraDataList {
    Q_OBJECT
public:
    using TfraDataList::TfraDataList;

protected:
    QVector<ListColumn> columnList() const override;
};
