// What the Windows program does as it starts, before main.
//
// It is a windowed program, so it has no console of its own. Started from a command prompt,
// what it prints (--help, --version, a bad command line) goes to that prompt's console;
// standard output or error sent elsewhere (a file, a pipe) stays there.
//
// Unless the user chose a platform (QT_QPA_PLATFORM, or -platform, which wins over it), the
// window is drawn with the font engine it is designed for (window/designed_look.h).

#include "window/designed_look.h"

#include <QtGlobal>
#include <cstdio>
#include <windows.h>

namespace {

bool goesNowhere(DWORD which) {
    const HANDLE h = ::GetStdHandle(which);
    return h == nullptr || h == INVALID_HANDLE_VALUE || ::GetFileType(h) == FILE_TYPE_UNKNOWN;
}

[[maybe_unused]] const bool g_started = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", tavrena::designedPlatform());
    const bool out = goesNowhere(STD_OUTPUT_HANDLE);
    const bool err = goesNowhere(STD_ERROR_HANDLE);
    if ((out || err) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (out)
            std::freopen("CONOUT$", "w", stdout);
        if (err)
            std::freopen("CONOUT$", "w", stderr);
    }
    return true;
}();

} // namespace
