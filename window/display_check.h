#pragma once
// Whether the program has a display to open its window on, decided before the application
// object exists: Qt's X11 platform aborts the process when it finds none, with a message
// about reinstalling. Without a display the program says so in its own words and exits 1.

#include <QString>

namespace tavrena {

// The message for standard error when the platform the program would use has no display
// (X11 without DISPLAY, Wayland without a compositor's socket); empty when it may go on.
// Platforms that need no display (offscreen, vnc, eglfs, ...) always go on. `argv` is the
// command line, for Qt's own "-platform" option.
QString missingDisplayMessage(int argc, char** argv);

// Turns a fatal failure of the window system while the application object is being made
// (a DISPLAY that names no running server, say) into the same message and exit code 1.
// Qt's own advice about plugins is left out meanwhile; its word on the display stays.
// Release it once the application object exists.
void catchDisplayFailure();
void releaseDisplayFailure();

} // namespace tavrena
