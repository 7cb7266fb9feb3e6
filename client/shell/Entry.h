#pragma once

#include "client/shell/ApplicationTitle.h"

#include <QString>
#include <memory>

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
    std::unique_ptr<TfrmDM> dm;
    std::unique_ptr<TfrmMain> mainWindow;
};

// Start-up up to the message loop: Flash check and registration, title, data module, main
// window. Tests run it in-process; the program runs RunProgram.
StartedProgram StartProgram();

// The whole program: start-up, message loop, orderly end. Returns the exit code.
int RunProgram();

// How long program end waits for running worker threads.
constexpr int kWorkerStopTimeoutMs = 5000;
