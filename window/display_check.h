#pragma once
// Whether the program has a display to open its window on, decided before the application
// object exists: Qt's X11 platform aborts the process when it finds none, with a message
// about reinstalling, and a window on a platform without a screen (linuxfb with no
// framebuffer) aborts too. Without a display or a screen the program says so in its own
// words, with what to do in that case, and exits 1. The halves: display_check_posix.cpp,
// display_check_win32.cpp.

#include "core/start_options.h"

#include <QString>

namespace tavrena {

// The message for standard error when the platform the program would use has no display
// (X11 without DISPLAY, Wayland without a compositor's socket, neither chosen nor running);
// empty when it may go on. Platforms that draw on a device or need no display (eglfs,
// linuxfb, vnc, offscreen, ...) go on and are judged by noScreenMessage once tried.
QString missingDisplayMessage(const StartOptions& options);

// The message for standard error when the platform that was tried has no screen to show the
// window on: what failed for that platform and what to do about it.
QString noScreenMessage(const StartOptions& options);

// Turns a fatal failure of the window system while the application object is being made
// (a DISPLAY that names no running server, eglfs without a DRM device) into noScreenMessage
// and exit code 1. Qt's own advice about plugins is left out meanwhile; its word on the
// display stays. Release it once the application object exists.
void catchDisplayFailure(const StartOptions& options);
void releaseDisplayFailure();

} // namespace tavrena
