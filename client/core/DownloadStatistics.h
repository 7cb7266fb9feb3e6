#pragma once

#include "client/core/Global.h"

#include <QDateTime>

// What one download cycle stored, kind by kind. The download steps count into it through
// the download manager; the cycle thread records the totals when the cycle ends.
class TDownloadStatistics {
public:
    TDownloadStatistics() = default;

    // Adds n to the counter of the kind; kinds without a counter are ignored.
    void InCrease(TSynType st, int n);

    QDateTime FBegingTime;
    QDateTime FEndTime;
    qint32 FKejianNum = 0;
    qint32 FHomeworkNum = 0;
    qint32 FPaperNum = 0;
    qint32 FRecommandReadNum = 0;
    qint32 FClassNoticeNum = 0;
    qint32 FTeacherReplyNum = 0;
};
