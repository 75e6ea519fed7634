#pragma once
// A request to end the program from outside (SIGTERM from a service manager or a system
// shutdown, SIGINT from a terminal, SIGHUP from a closed terminal or the end of a desktop
// login) is taken as a close request on the window, so that the open link is released as on
// any other close, and the program then ends with exit code 0. An open dialog does not hold
// it up: each is answered with its default button first, as a person pressing Return would.
// SIGPIPE is ignored, and so is SIGXFSZ (a file-size limit fails the recording's write
// instead). On Windows the same holds for Ctrl+C, Ctrl+Break and the close of the
// console it was started from, for a WM_CLOSE while a dialog is open (taskkill without /F)
// and for the end of the session.

class QWidget;

namespace tavrena {

// Catches SIGTERM, SIGINT and SIGHUP from here on and ignores SIGPIPE and SIGXFSZ: a
// request that comes while the program is still starting (a slow display, a recording file
// that takes its time to open) is kept until the window can act on it, instead of killing
// the program half started. Called on Linux before the libraries' initializers run (from
// the program's .preinit_array, app/start_posix.cpp) and first thing in main, later calls
// doing nothing; returns false if that cannot be set up. Limits: the dynamic loader's work
// between exec and that call (loading and linking Qt and its libraries: 5 to 8 ms of the
// processor's time, far longer in wall time on a loaded machine) goes uncovered; a signal
// then ends the program as the system's default does.
bool catchTerminationSignals();

// Whether a request has come and waits for the window (it is left for closeOnTermination
// to act on): the start can then end at once with exit code 0.
bool terminationRequested();

// Routes SIGTERM, SIGINT and SIGHUP (on Windows: the requests above), those kept since
// catchTerminationSignals included, to the end of the program through `window`'s close;
// returns false if that cannot be set up.
bool closeOnTermination(QWidget& window);

} // namespace tavrena
