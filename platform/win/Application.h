#pragma once

namespace win {

// Asks the program to end. A request made while starting takes effect when the message loop
// first runs, and start-up goes on until then, so each failure found while starting (a
// database that does not open, a small screen, a second instance) shows its own message.
void requestTerminate();
bool terminateRequested();
void resetTerminateRequest(); // tests

// Runs the event loop, honouring a termination requested before it started.
int runMessageLoop();

} // namespace win
