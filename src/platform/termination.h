// The system asking the program to end: SIGTERM (the session, a service
// manager, `kill`) and SIGINT (Ctrl+C in the terminal it was started from).
// Either one only notes the request, as little as a signal handler may do;
// the program serves it on its main thread (the window layer's event pump
// hands it to the hook installed there) and ends as it ends normally. The
// handler is good for one signal: a second one of the same kind ends the
// program at once, the system's way, should the first one not be served.
//
// A signal ignored when the program started (SIGINT of a job started in the
// background) stays ignored.
//
// Threads: install and take_request on the main thread; the handler runs on
// whichever thread the system chooses.
#pragma once

namespace platform::termination {

// Installs the handlers (again, after a signal was handled); SDL is told
// to leave both signals alone.
void install();
// The signal that asked the program to end since the last call (SIGTERM or
// SIGINT), taking the request; 0 for none.
int take_request();
// Whether a request waits, without taking it.
bool requested();

}  // namespace platform::termination
