// The board is a windowed program on Windows, so it has no console of its own. Started from
// a command prompt, what it prints (--help, --version, a bad command line) goes to that
// prompt's console; standard output or error sent elsewhere (a file, a pipe) stays there.
// Done before main, as the program starts.

#include <cstdio>
#include <windows.h>

namespace {

bool goesNowhere(DWORD which) {
    const HANDLE h = ::GetStdHandle(which);
    return h == nullptr || h == INVALID_HANDLE_VALUE || ::GetFileType(h) == FILE_TYPE_UNKNOWN;
}

[[maybe_unused]] const bool g_console = [] {
    const bool out = goesNowhere(STD_OUTPUT_HANDLE);
    const bool err = goesNowhere(STD_ERROR_HANDLE);
    if (!(out || err) || !::AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    if (out)
        std::freopen("CONOUT$", "w", stdout);
    if (err)
        std::freopen("CONOUT$", "w", stderr);
    return true;
}();

} // namespace
