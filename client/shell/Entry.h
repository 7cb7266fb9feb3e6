#pragma once

#include <QString>
#include <memory>

class TfrmDM;
class TfrmMain;

extern const char *const kApplicationTitle;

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
