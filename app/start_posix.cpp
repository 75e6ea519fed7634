// What the program does on Linux as it starts, before main.
//
// A request to end it (SIGTERM, SIGINT, SIGHUP) is caught from the first code of the
// program's own that runs: a function in the executable's .preinit_array, which the dynamic
// loader calls once it has loaded and linked the libraries, before any of their initializers
// (Qt's, ICU's, the C++ runtime's) and before main. Caught there, a request is kept for the
// start to act on (window/termination.h); the loader's own work before it is not covered.
// Only an executable's .preinit_array is honoured, so this file is the program's alone: a
// test that links the window's code keeps the system's default dispositions.

#include "window/termination.h"

namespace {

void catchEarly(int, char**, char**) {
    tavrena::catchTerminationSignals();
}

} // namespace

[[gnu::used, gnu::section(".preinit_array")]] static void (*g_catchEarly)(int, char**,
                                                                          char**) = catchEarly;
