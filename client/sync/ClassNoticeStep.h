#pragma once

#include "client/sync/ListStep.h"

// Class notices: bounded by SynBeginTime alone, the request sends empty begin and end dates.
class ClassNoticeStep final : public ListStep {
public:
    explicit ClassNoticeStep(TDownloadCenter &centre);

protected:
    bool readRow(steps::ItemReader &r, const QDateTime &now, ListRow &row) override;
    QString request() const override;
};
