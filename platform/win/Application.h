#pragma once

#include <functional>

namespace win {

// Asks the program to end. A request made while starting takes effect when the message loop
// first runs, and start-up goes on until then, so each failure found while starting (a
// database that does not open, a small screen, a second instance) shows its own message.
void requestTerminate();
bool terminateRequested();
void resetTerminateRequest(); // tests; also forgets a stop and endEventLoops

// Runs the event loop, honouring a termination requested before it started.
int runMessageLoop();

// The system's requests to stop (SIGTERM, SIGHUP, SIGINT: a session end, a shutdown, `kill`,
// the updater ending the client). installStopSignals catches them from the first moment of
// the process: its handler only notes the signal in a pipe. Once the application object
// exists, watchStopSignals answers the first one on the main thread the next time events are
// processed (a modal loop's too, or the start-up's before the message loop): it marks the
// stop and calls onStop. Later signals change nothing, so a second one cannot cut the end
// short.
void installStopSignals();
void watchStopSignals(std::function<void()> onStop);
// True once a stop signal was answered: from then on the program ends without asking.
bool stopRequested();
// True from the moment a stop signal came, before it is answered and after: the handler
// marks it itself, so a thread held in a wait (the main thread too, where the answer waits
// for it) learns of it at once. stopRequested() implies it.
bool stopSignalled();
// Ends the program's event loops at once, modal ones included, with no close request sent to
// any window (a termination request); one started later ends at once too, the message loop
// as soon as it starts.
void endEventLoops();

} // namespace win
