#include "client/shell/CycleFlow.h"

#include "client/sync/AutoDownloadThread.h"
#include "client/sync/AutoSynchroThread.h"
#include "client/sync/DownloadMgr.h"
#include "client/sync/UnCompleteStatistics.h"

std::optional<int> UnCompleteCounter::count(TSynType kind, const QDateTime &from, const QDateTime &to, QString *error)
{
    TUnCompleteStatistics statistics(from, to);
    if (!statistics.DoTask(kind)) {
        if (error)
            *error = statistics.lastError();
        return std::nullopt;
    }
    return statistics.countOf(kind);
}

void installCycleFlow()
{
    MainFormSeams &seams = mainFormSeams();
    // The threads free themselves; the timer is off while one runs and on again after it.
    seams.startDownloadCycle
        = [](QTimer *timer) { new TAutoDownloadThread(timer, QString(), zeroSyncDate(), zeroSyncDate(), true); };
    seams.startUploadCycle = [](QTimer *timer) { new TAutoSynchroThread(timer); };
    seams.unCompleteCounter = std::make_shared<UnCompleteCounter>();
}
