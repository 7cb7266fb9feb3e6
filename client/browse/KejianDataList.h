/*
 * The courseware grid: TfraDataList's constructors and behaviour, with its own column list.
 */
#pragma once

#include "client/widgets/DataList.h"

// The courseware list grid.
class TfraKejianDataList : public TfraDataList {
    Q_OBJECT
public:
    using TfraDataList::TfraDataList;

protected:
    QVector<ListColumn> columnList() const override;
};
