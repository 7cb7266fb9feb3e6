#include "client/shell/CycleFlow.h"

#include "client/sync/AutoDownloadThread.h"
#include "client/sync/AutoSynchroThread.h"
#include "client/sync/DownloadMgr.h"
#include "client/sync/UnCompleteStatistics.h"

#include <QTimer>

#include <algorithm>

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
    // For development and the memory soak script only (scripts/soak-cycles): the download
    // cycle's interval in ms, the upload cycle running at half of it, as 60 s and 30 s do.
    const int testInterval = qEnvironmentVariableIntValue("CORVELLO_CYCLE_MS");
    // The threads free themselves; the timer is off while one runs and on again after it.
    seams.startDownloadCycle = [testInterval](QTimer *timer) {
        if (testInterval > 0 && timer)
            timer->setInterval(testInterval);
        new TAutoDownloadThread(timer, QString(), zeroSyncDate(), zeroSyncDate(), true);
    };
    seams.startUploadCycle = [testInterval](QTimer *timer) {
        if (testInterval > 0 && timer)
            timer->setInterval(std::max(1, testInterval / 2));
        new TAutoSynchroThread(timer);
    };
    seams.unCompleteCounter = std::make_shared<UnCompleteCounter>();
}
