#include "client/shell/Entry.h"

#include "client/data/CommonService.h"
#include "client/data/DM.h"
#include "client/data/DataInterface.h"
#include "client/remote/RemoteCommon.h"
#include "client/shell/MainForm.h"
#include "platform/base/ProgramDir.h"
#include "platform/flash/FlashClass.h"
#include "platform/win/Application.h"
#include "platform/win/Library.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Registry.h"
#include "platform/win/WorkerThreads.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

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

// Returns false when the program must end at once.
bool EnsureFlashRegistered()
{
    if (IsFlashRegistered())
        return true;
    const QString ocx = base::programPath(QStringLiteral("Flash11g.ocx"));
    if (!QFileInfo(ocx).isFile()) {
        win::appMessageBox(QStringLiteral("Flash控件丢失，请联系软件供应商解决！"));
        win::requestTerminate();
        return false;
    }
    win::Library lib(ocx);
    if (!lib.isLoaded())
        return true; // a file that does not load is passed over silently
    using RegisterFn = long (*)();
    auto reg = reinterpret_cast<RegisterFn>(lib.resolve("DllRegisterServer"));
    if (!reg) {
        win::appMessageBox(QStringLiteral("注册Flash OCX控件失败，请手工注册该控件后再运行！"));
        win::requestTerminate();
        return true;
    }
    reg(); // its result code is not examined
    return true;
}

} // namespace

StartedProgram StartProgram()
{
    StartedProgram p;
    QCoreApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
    // The main window's components (pictures, fonts) are built while the database key is
    // still being derived; nothing of them shows or acts before start().
    auto mainWindow = std::make_unique<TfrmMain>(TfrmMain::ComponentsOnly {});
    // The data services exist before anything else starts, as the unit start-ups ran first.
    initDataInterface();
    if (!EnsureFlashRegistered()) {
        p.endedAtOnce = true;
        return p;
    }
    p.dm = std::make_unique<TfrmDM>();
    p.mainWindow = std::move(mainWindow);
    p.mainWindow->start();
    return p;
}

int RunProgram()
{
    StartedProgram p = StartProgram();
    if (p.endedAtOnce) {
        finalizeDataInterface();
        return 0;
    }
    if (!win::terminateRequested())
        p.mainWindow->show();
    const int rc = win::runMessageLoop();
    // Cycles still running are asked to stop and joined before anything they use goes away.
    win::stopAllWorkers(kWorkerStopTimeoutMs);
    p.mainWindow.reset();
    p.dm.reset();
    finalizeDataInterface();
    return rc;
}
