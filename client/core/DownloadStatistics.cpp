#include "client/core/DownloadStatistics.h"

// Routes a count to the counter of its download kind.
void TDownloadStatistics::InCrease(TSynType st, int n)
{
    switch (st) {
    case STKejian: FKejianNum += n; break;
    case STPaper: FPaperNum += n; break;
    case STHomework: FHomeworkNum += n; break;
    case STTeacherReply: FTeacherReplyNum += n; break;
    case STReCommandReading: FRecommandReadNum += n; break;
    case STClassNotice: FClassNoticeNum += n; break;
    // Test results and unknown kinds have no counter, so their counts are dropped.
    case STTestResult:
    case STUnknown: break;
    }
}
