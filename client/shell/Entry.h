#pragma once

#include "client/shell/ApplicationTitle.h"

#include <QString>
#include <memory>

class FormPicturesAhead;
class TfrmDM;
class TfrmMain;

// Program start: creates the shared TCommon and TRemoteCommon behind g_Common and
// g_RemoteCommon (each reports a missing or unreadable database once and asks to terminate).
// finalizeDataInterface (client/data/DataInterface.h) releases them.
void initDataInterface();

// True when the Flash control's class names an existing server file.
bool IsFlashRegistered();

// What start-up built before the message loop.
struct StartedProgram {
    bool endedAtOnce = false; // the process must end now, before any window exists
    // The main window may be shown before the data: the data services, the data module and
    // the main window's steps that need them wait for finishStart.
    bool dataPending = false;
    std::unique_ptr<TfrmDM> dm;
    std::unique_ptr<TfrmMain> mainWindow;
    // The pictures the main window's show step loads, decoded while the window is shown.
    std::shared_ptr<FormPicturesAhead> firstPictures;
};

// Start-up up to the first window: Flash check and registration, title, main window. When
// nothing before the data would show a box (the control registered, a screen the tiles fit,
// no other client running) the data is left pending, so that the window is shown before the
// database opens (deriving its key alone takes longer than building the window); otherwise
// every step runs here in its order.
StartedProgram startFirstWindow();
// The steps left pending: data services, data module, the rest of the main window's
// construction, and the sign-in it holds back until then. A termination they request takes
// effect when the message loop first runs, as during start-up.
void finishStart(StartedProgram &p);

// Both of the above without a window in between. Tests run it in-process; the program runs
// RunProgram.
StartedProgram StartProgram();

// The whole program: start-up, message loop, orderly end. Returns the exit code.
int RunProgram();

// How long program end waits for running worker threads.
constexpr int kWorkerStopTimeoutMs = 5000;
