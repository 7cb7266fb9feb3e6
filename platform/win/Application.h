#pragma once

namespace win {

// Application.Terminate of the original: a request made while starting takes effect when
// the message loop first runs, and start-up goes on until then.
void requestTerminate();
bool terminateRequested();
void resetTerminateRequest(); // tests

// Runs the event loop, honouring a termination requested before it started.
int runMessageLoop();

} // namespace win
