#include "client/shell/Entry.h"

#include "client/data/CommonService.h"
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "client/remote/RemoteCommon.h"
#include "client/shell/MainForm.h"
#include "client/shell/SingleInstance.h"
#include "client/shell/TileLayout.h"
#include "client/widgets/FormPicture.h"
#include "platform/base/ProgramDir.h"
#include "platform/db/Connection.h"
#include "platform/flash/FlashClass.h"
#include "platform/win/Application.h"
#include "platform/win/Library.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Registry.h"
#include "platform/win/WorkerThreads.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWindow>

void initDataInterface()
{
    g_Common = std::make_shared<TCommon>();
    g_RemoteCommon = std::make_shared<TRemoteCommon>();
}

bool IsFlashRegistered()
{
    QString server;
    if (!win::Registry::readValue(QStringLiteral(CORVELLO_FLASH_CLSID_KEY), QString(), &server))
        return false;
    return !server.isEmpty() && QFileInfo(server).isFile();
}

namespace {

using RegisterFn = long (*)();

enum class FlashStep { Done, ControlMissing, NoRegistration };

// The Flash step without its boxes: Done once the control is registered, now or before, or a
// file that does not load was passed over silently; otherwise nothing was done, and the
// caller says why.
FlashStep registerFlash()
{
    if (IsFlashRegistered())
        return FlashStep::Done;
    const QString ocx = base::programPath(QStringLiteral("Flash11g.ocx"));
    if (!QFileInfo(ocx).isFile())
        return FlashStep::ControlMissing;
    win::Library lib(ocx);
    if (!lib.isLoaded())
        return FlashStep::Done;
    const auto reg = reinterpret_cast<RegisterFn>(lib.resolve("DllRegisterServer"));
    if (!reg)
        return FlashStep::NoRegistration;
    reg(); // its result code is not examined
    return FlashStep::Done;
}

// Returns false when the program must end at once.
bool EnsureFlashRegistered()
{
    switch (registerFlash()) {
    case FlashStep::Done:
        return true;
    case FlashStep::ControlMissing:
        win::appMessageBox(QStringLiteral("Flash控件丢失，请联系软件供应商解决！"));
        win::requestTerminate();
        return false;
    case FlashStep::NoRegistration:
        win::appMessageBox(QStringLiteral("注册Flash OCX控件失败，请手工注册该控件后再运行！"));
        win::requestTerminate();
        return true;
    }
    return true;
}

} // namespace

namespace {

// How long start-up waits for the first window to come on the screen before it goes on.
constexpr int kExposeWaitMs = 2000;

// Whether the steps before the data pass without a box: only then may the window come first,
// as their boxes must keep following those of the data services and the data module. A first
// start registers the control here, so that its window too comes before any wait for the file.
bool quietBeforeData(const TfrmMain &mainWindow)
{
    return registerFlash() == FlashStep::Done && TCreateUI::GetScreenRatio(mainWindow.screenSize()) != SRUndefine
        && SingleInstance::acquire(QString::fromUtf8(kApplicationTitle));
}

// Waits until the window is on the screen and painted, at most a moment: a window manager may
// keep it unmapped.
void waitUntilExposed(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    if (!handle)
        return;
    QDeadlineTimer limit(kExposeWaitMs);
    while (!handle->isExposed() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 10);
    // The exposure painted the window; what is queued for the X server goes out before the
    // data steps hold the thread.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// While the window shown first waits for its data (the key, another program's lock on the file),
// it keeps painting but takes no input: what is clicked or typed on it meanwhile is dropped,
// not kept to act once the wait is over (a click on the close picture during a long wait would
// end the program long after it was made). Other windows, such as a box of the start-up, take
// their input as always.
class StartWait : public QObject {
public:
    explicit StartWait(QWidget *window) : m_window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
        db::Connection::setThreadLockWait(paintWhileWaiting);
    }
    ~StartWait() override
    {
        // Input that came in while the thread was busy, and is only now read, goes too.
        QCoreApplication::processEvents(kWaitEvents);
        db::Connection::setThreadLockWait(nullptr);
        QCoreApplication::instance()->removeEventFilter(this);
    }
    StartWait(const StartWait &) = delete;
    StartWait &operator=(const StartWait &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!event->isInputEvent())
            return false;
        if (watched->isWidgetType())
            return static_cast<QWidget *>(watched)->window() == m_window;
        return watched == m_window->windowHandle();
    }

private:
    // Timers stay out: what they start (the sign-in, a cycle) must not run inside the
    // database's call that waits.
    static constexpr QEventLoop::ProcessEventsFlags kWaitEvents {
        QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers};
    static constexpr int kPaintIntervalMs = 10;

    static void paintWhileWaiting(int ms)
    {
        const QDeadlineTimer until(ms);
        do {
            QCoreApplication::processEvents(kWaitEvents);
            QThread::msleep(static_cast<unsigned long>(qMin<qint64>(until.remainingTime(), kPaintIntervalMs)));
        } while (!until.hasExpired());
    }

    QWidget *m_window;
};

} // namespace

StartedProgram startFirstWindow()
{
    StartedProgram p;
    // The title is the application's name only: as its display name Qt would append it to
    // every window's caption.
    QCoreApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    // The main window's components (pictures, fonts); nothing of them shows or acts before
    // start().
    p.mainWindow = std::make_unique<TfrmMain>(TfrmMain::ComponentsOnly {});
    // The pictures of the show step are decoded while the window is being shown.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        p.firstPictures = std::make_shared<FormPicturesAhead>(TCreateUI::createdPictures(screen->size()));
    if (quietBeforeData(*p.mainWindow)) {
        p.dataPending = true;
        p.mainWindow->startWithoutData();
        return p;
    }
    // The data services exist before anything else starts, as the unit start-ups ran first.
    initDataInterface();
    if (!EnsureFlashRegistered()) {
        p.mainWindow.reset();
        p.endedAtOnce = true;
        return p;
    }
    p.dm = std::make_unique<TfrmDM>();
    p.mainWindow->start();
    return p;
}

void finishStart(StartedProgram &p)
{
    if (!p.dataPending)
        return;
    p.dataPending = false;
    initDataInterface();
    p.dm = std::make_unique<TfrmDM>();
    p.mainWindow->start();
}

StartedProgram StartProgram()
{
    StartedProgram p = startFirstWindow();
    finishStart(p);
    return p;
}

int RunProgram()
{
    // A stop signal ends the program in order whenever it comes: during the start (answered
    // at the first look at events), in a modal form or box, in the sign-in dialog.
    win::watchStopSignals([] {
        if (frmMain)
            frmMain->endAtSystemRequest();
        else
            win::endEventLoops();
    });
    // A stop ends at once the waits for another program's lock that hold no student work (the
    // start's here, the sign-in's, the cycles'); the main thread may be in one, with the
    // answer to the signal waiting for it.
    db::Connection::setWaitsCalledOff(&win::stopSignalled);
    // Tests shorten the wait for another program's lock on the database.
    if (const int busyTimeoutMs = qEnvironmentVariableIntValue("CORVELLO_BUSY_TIMEOUT_MS"); busyTimeoutMs > 0)
        db::Connection::setBusyTimeoutMs(busyTimeoutMs);
    StartedProgram p;
    {
        const db::WaitsEndOnCall startHoldsNoWork;
        p = startFirstWindow();
        if (p.endedAtOnce) {
            finalizeDataInterface();
            return 0;
        }
        if (!win::terminateRequested())
            p.mainWindow->show();
        p.firstPictures.reset();
        if (p.dataPending) {
            const StartWait wait(p.mainWindow.get());
            waitUntilExposed(p.mainWindow.get());
            // Asked to stop meanwhile: the database is not opened only to be closed again.
            if (!win::stopSignalled())
                finishStart(p);
        }
    }
    const int rc = win::runMessageLoop();
    // Stopped by the system: the loops have ended, so whatever ran in them has finished; the
    // main window's close now closes what is still open, asking nothing.
    if (win::stopRequested())
        p.mainWindow->close();
    // Cycles still running are asked to stop and joined before anything they use goes away.
    win::stopAllWorkers(kWorkerStopTimeoutMs);
    p.mainWindow.reset();
    p.dm.reset();
    finalizeDataInterface();
    return rc;
}
