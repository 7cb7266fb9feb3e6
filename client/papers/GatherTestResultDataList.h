#pragma once

#include "client/widgets/DataList.h"

// The question rows of the basic-test summary.
class TfraGatherTestDataList : public TfraDataList {
    Q_OBJECT
public:
    using TfraDataList::TfraDataList;

protected:
    QVector<ListColumn> columnList() const override;
};
