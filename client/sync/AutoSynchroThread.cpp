#include "client/sync/AutoSynchroThread.h"

#include "client/data/Common.h"
#include "client/data/Global.h"
#include "client/papermodel/PendingAttempt.h"
#include "client/sync/AutoDownloadThread.h"
#include "client/sync/DownloadCenter.h"
#include "platform/db/Connection.h"
#include "platform/win/WorkerThreads.h"

#include <exception>

TAutoSynchroThread::TAutoSynchroThread(QTimer *T) : FTimer(T)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    win::trackWorker(this);
    if (T)
        T->stop();
    start();
}

void TAutoSynchroThread::run()
{
    // A stop ends its waits for the file: whatever the cycle had not stored, the next one does.
    const db::WaitsEndOnCall holdsNoStudentWork;
    Execute();
}

void TAutoSynchroThread::Execute()
{
    const bool online = CheckNetworkAvailable();
    try {
        TDownloadCenter center(0, false);
        // Committed attempts that could not be stored when their window closed are stored
        // first, so that they go out with this cycle.
        if (center.connected())
            StorePendingAttempts(center.connection(), g_CurUserId.get());
        // Offline: nothing is sent, and the timer stays off until a cycle is started directly.
        if (!online)
            return;
        if (!center.connected()) {
            restartCycleTimer(FTimer);
            return;
        }
        const int n = center.GetUploadCswNum();
        for (int i = 0; i < n && !isInterruptionRequested(); ++i) {
            center.Upload();
            center.UploadPaper();
            DelayWithMessages(kPauseMs);
        }
        // Questions, knowledge and ability rows go out even when no result waits.
        if (!isInterruptionRequested())
            center.Upload();
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("TAutoSynchroThread"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("TAutoSynchroThread"), QStringLiteral("unknown error"));
    }
    restartCycleTimer(FTimer);
}
