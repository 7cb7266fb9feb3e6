#pragma once

#include <QThread>

namespace win {

// Worker threads that run until their work ends. At program end every one still running is
// asked to stop and joined with a time limit, instead of being left to run into static
// destruction.
void trackWorker(QThread *thread);
// Asks every running worker to stop, without waiting for it.
void interruptAllWorkers();
// Returns true when every worker ended in time.
bool stopAllWorkers(int timeoutMs);
int runningWorkerCount();

} // namespace win
