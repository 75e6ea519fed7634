#pragma once
// A request to end the program from outside (SIGTERM from a service manager or a system
// shutdown, SIGINT from a terminal, SIGHUP from a closed terminal or the end of a desktop
// login) is taken as a close request on the window, so that the open link is released as on
// any other close, and the program then ends with exit code 0. An open dialog does not hold
// it up: each is answered with its default button first, as a person pressing Return would.
// SIGPIPE is ignored. On Windows the same holds for Ctrl+C, Ctrl+Break and the close of the
// console it was started from, for a WM_CLOSE while a dialog is open (taskkill without /F)
// and for the end of the session.

class QWidget;

namespace tavrena {

// Catches SIGTERM, SIGINT and SIGHUP from here on and ignores SIGPIPE: a request that comes
// while the program is still starting (a slow display, a recording file that takes its time to
// open) is kept until the window can act on it, instead of killing the program half started.
// Called first thing in main; returns false if that cannot be set up.
bool catchTerminationSignals();

// Routes SIGTERM, SIGINT and SIGHUP (on Windows: the requests above), those kept since
// catchTerminationSignals included, to the end of the program through `window`'s close;
// returns false if that cannot be set up.
bool closeOnTermination(QWidget& window);

} // namespace tavrena
