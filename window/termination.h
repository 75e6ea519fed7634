#pragma once
// A request to end the program from outside (SIGTERM from a service manager or a system
// shutdown, SIGINT from a terminal) is taken as a close request on the window, so that the
// open link is released as on any other close.

class QWidget;

namespace tavrena {

// Routes SIGTERM and SIGINT to `window`'s close(); returns false if that cannot be set up.
bool closeOnTermination(QWidget& window);

} // namespace tavrena
