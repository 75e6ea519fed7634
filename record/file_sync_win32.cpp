// The recording file on Windows: opened through the C library in binary mode (no line-end
// translation), synced with FlushFileBuffers.

#include "record/file_sync.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace tavrena::file_sync {

int openForAppend(const QString& path) {
    return ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                    _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

int syncToDisk(int fd) {
    const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // Only a file on a disk can be synced: a pipe, the console or NUL cannot, as on Linux.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        errno = EINVAL;
        return -1;
    }
    if (::FlushFileBuffers(file))
        return 0;
    switch (::GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_WRITE_PROTECT:
        errno = EROFS;
        break;
    default:
        errno = EIO;
        break;
    }
    return -1;
}

void nameThread(const char* name) {
    wchar_t wide[64] = {};
    for (int i = 0; i < 63 && name[i]; ++i)
        wide[i] = wchar_t(static_cast<unsigned char>(name[i]));
    // Windows 10 and later; older systems go without the name.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    if (const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll"))
        if (const auto set = reinterpret_cast<SetDescription>(
                reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription"))))
            set(::GetCurrentThread(), wide);
}

} // namespace tavrena::file_sync
