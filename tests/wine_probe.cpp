// A Win32 console helper for the end-to-end test under Wine: what only Windows can tell.
//   wine_probe client TITLE   the client area of the top-level window titled TITLE, on the
//                             screen: "x y width height"; exit 1 when there is none
//   wine_probe clipboard      the clipboard's text, in UTF-8
//   wine_probe end-session TITLE
//                             sends the window the end of the session, as a logoff does
//   wine_probe run COMMANDLINE
//                             runs COMMANDLINE as Windows runs a registered command (such
//                             as an uninstaller's), waits for it; its exit code

#include <cstdio>
#include <string>
#include <windows.h>

namespace {

void printUtf8(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    std::fputs(out.c_str(), stdout);
}

int client(const wchar_t* title) {
    const HWND window = ::FindWindowW(nullptr, title);
    RECT r{};
    POINT origin{0, 0};
    if (!window || !::GetClientRect(window, &r) || !::ClientToScreen(window, &origin))
        return 1;
    std::printf("%ld %ld %ld %ld\n", origin.x, origin.y, r.right - r.left, r.bottom - r.top);
    return 0;
}

int clipboard() {
    if (!::OpenClipboard(nullptr))
        return 1;
    int rc = 1;
    if (const HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(::GlobalLock(data))) {
            printUtf8(text);
            ::GlobalUnlock(data);
            rc = 0;
        }
    }
    ::CloseClipboard();
    return rc;
}

int endSession(const wchar_t* title) {
    const HWND window = ::FindWindowW(nullptr, title);
    if (!window)
        return 1;
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000,
                          &answer);
    ::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000,
                          &answer);
    return 0;
}

int run(const wchar_t* commandLine) {
    std::wstring line = commandLine; // CreateProcessW may write to it
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        std::fprintf(stderr, "wine_probe: cannot run the command (error %lu)\n", ::GetLastError());
        return 255;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return int(code);
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"client" && argc == 3)
        return client(argv[2]);
    if (command == L"clipboard" && argc == 2)
        return clipboard();
    if (command == L"end-session" && argc == 3)
        return endSession(argv[2]);
    if (command == L"run" && argc == 3)
        return run(argv[2]);
    std::fputs("usage: wine_probe client TITLE | clipboard | end-session TITLE | run COMMANDLINE\n",
               stderr);
    return 2;
}
