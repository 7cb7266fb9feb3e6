/*
 * Runs one download cycle on a worker thread of its own. The constructor switches the timer off
 * and starts the thread; run enters Execute, which builds a download centre, attaches the
 * statistics, goes through runSteps and then switches the main thread's timer on again through
 * restartCycleTimer. Each step that completes posts a badge refresh to the main window before the
 * next step begins.
 */
#include "client/sync/AutoDownloadThread.h"

#include "client/data/Common.h"
#include "client/data/Global.h"
#include "client/data/WindowMessages.h"
#include "client/sync/DownloadCenter.h"
#include "client/sync/DownloadStatistics.h"
#include "platform/db/Connection.h"
#include "platform/win/Messages.h"
#include "platform/win/WorkerThreads.h"

#include <QCoreApplication>

#include <exception>
#include <type_traits>

namespace {

// Runs one step; false when the step ended the cycle (an unreadable reply). Steps that have
// no result never end it.
template <typename Step> bool stepCompleted(Step &&step)
{
    // Steps whose result is a StepResult end the cycle only on ReplyNotXml; any other result lets
    // it go on.
    if constexpr (std::is_same_v<std::invoke_result_t<Step>, StepResult>) {
        return step() != StepResult::ReplyNotXml;
    } else {
        step();
        return true;
    }
}

void refreshBadge(TSynType kind)
{
    // The main handle is read when the message is posted, since it is held in an atomic.
    win::postMessage(g_MainHandle.load(), WM_REFRESHUNCOMPLETE, quintptr(kind), 0);
}

} // namespace

void restartCycleTimer(const QPointer<QTimer> &timer)
{
    QCoreApplication *app = QCoreApplication::instance();
    // With no application object, for example while the program is shutting down, the timer is
    // left off.
    if (!app)
        return;
    // The timer belongs to the main thread: start it there, and only if it still exists.
    QMetaObject::invokeMethod(
        app,
        [timer] {
            // By the time the queued call runs, the timer may already have been destroyed; the
            // QPointer is then null and nothing is started.
            if (timer)
                timer->start();
        },
        Qt::QueuedConnection);
}

TAutoDownloadThread::TAutoDownloadThread(
    QTimer *T, const QString &ASubject, const QDateTime &AEndTime, const QDateTime &ABeginTime, bool AAutoDownLoad)
    : FAutoDownLoad(AAutoDownLoad), FSubject(ASubject), FBeginTime(ABeginTime), FEndTime(AEndTime), FTimer(T)
{
    // The thread is freed once it finishes; it is tracked first, so that program end can join it.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    win::trackWorker(this);
    // The timer is stopped before the thread starts, and it is switched on again only by
    // restartCycleTimer at the end of the cycle.
    if (T)
        T->stop();
    start();
}

void TAutoDownloadThread::run()
{
    // A stop ends its waits for the file: whatever the cycle had not stored, the next one does.
    const db::WaitsEndOnCall holdsNoStudentWork;
    Execute();
}

bool TAutoDownloadThread::runSteps(TDownloadCenter &center)
{
    struct Step {
        TSynType kind;
        bool processMessages;
    };
    // Teacher replies first; papers, the slowest to compose, last.
    static constexpr Step kOrder[] = {
        {STTeacherReply, false},
        {STKejian, false},
        {STHomework, true},
        {STReCommandReading, false},
        {STClassNotice, false},
        {STPaper, true},
    };
    // A stop request is checked before each step, so a step already running completes and no later
    // step starts.
    for (const Step &s : kOrder) {
        if (isInterruptionRequested())
            return false;
        bool completed = true;
        switch (s.kind) {
        case STTeacherReply:
            completed = stepCompleted([&] { return center.DownloadTeacherReply(); });
            break;
        case STKejian:
            completed = stepCompleted(
                [&] { return center.DownloadDailyCoursewares(FAutoDownLoad, FBeginTime, FEndTime, FSubject); });
            break;
        case STHomework:
            completed = stepCompleted([&] { return center.DownLoadHomework(); });
            break;
        case STReCommandReading:
            completed = stepCompleted([&] { return center.DownloadReadingBook(); });
            break;
        case STClassNotice:
            completed = stepCompleted([&] { return center.DownloadClassNotice(); });
            break;
        case STPaper:
            completed = stepCompleted([&] { return center.DownloadPaper(); });
            break;
        // These two kinds are not in kOrder and are never reached; completed stays true for them.
        case STTestResult:
        case STUnknown:
            break;
        }
        // An unreadable reply ends the cycle before its badge is refreshed, so the badge of the
        // failed step is left as it was.
        if (!completed) {
            WriteLog(QStringLiteral("error.log"), QStringLiteral("TAutoDownloadThread"),
                QStringLiteral("The service's reply was not well-formed XML; the cycle ends here."));
            return false;
        }
        refreshBadge(s.kind);
        // Events are processed only after the homework and paper steps.
        if (s.processMessages)
            QCoreApplication::processEvents();
    }
    return true;
}

void TAutoDownloadThread::Execute()
{
    try {
        TDownloadCenter center(g_MainHandle.load(), false);
        // Without a connection the cycle records no statistics and only switches the timer on
        // again.
        if (!center.connected()) {
            restartCycleTimer(FTimer);
            return;
        }
        TDownloadStatistics statistics;
        center.downloadMgr().FcountObj = &statistics;
        statistics.DoBegin();
        // Exceptions from the steps are caught here, so DoEnd still runs and FcountObj is cleared,
        // and the manager never keeps a pointer to the statistics after they are gone.
        try {
            runSteps(center);
        } catch (const std::exception &e) {
            WriteLog(
                QStringLiteral("error.log"), QStringLiteral("TAutoDownloadThread"), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            WriteLog(
                QStringLiteral("error.log"), QStringLiteral("TAutoDownloadThread"), QStringLiteral("unknown error"));
        }
        // What was stored before an early end is recorded all the same.
        statistics.DoEnd();
        center.downloadMgr().FcountObj = nullptr;
    } catch (...) {
        WriteLog(QStringLiteral("error.log"), QStringLiteral("TAutoDownloadThread"), QStringLiteral("unknown error"));
    }
    restartCycleTimer(FTimer);
}
