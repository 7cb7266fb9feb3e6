#pragma once

#include "client/widgets/DataList.h"

// The question rows of the basic-test summary.
class TfraGatherTestDataList : public TfraDataList {
    Q_OBJECT
public:
    TfraGatherTestDataList(QWidget *owner, ListDataSet *qry, int RecNum, DblClickHandler OnDblClick);

protected:
    QVector<ListColumn> columnList() const override;
};
