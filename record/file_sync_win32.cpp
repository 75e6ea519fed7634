// The recording file on Windows: opened through the C library in binary mode (no line-end
// translation), synced with FlushFileBuffers. Opening never waits: a pipe with no other
// end fails at once.

#include "record/file_sync.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace tavrena::file_sync {

namespace {

QString refused(const char* kind) {
    return QStringLiteral("it is %1; a recording goes to a regular file or to a character "
                          "device such as NUL")
        .arg(QString::fromLatin1(kind));
}

} // namespace

int openForAppend(const QString& path, QString& error, bool& lastLineCut) {
    const auto* name = reinterpret_cast<const wchar_t*>(path.utf16());
    const DWORD attributes = ::GetFileAttributesW(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = refused("a folder");
        return -1;
    }
    // Read access is only for the file's last byte; a file that may be written but not read
    // goes without.
    constexpr int kFlags = _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT;
    int fd = ::_wopen(name, _O_RDWR | kFlags, _S_IREAD | _S_IWRITE);
    const bool readable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = ::_wopen(name, _O_WRONLY | kFlags, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        error = systemError(errno);
        return -1;
    }
    const DWORD type = ::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
    if (type == FILE_TYPE_PIPE) {
        error = refused("a pipe");
        ::_close(fd);
        return -1;
    }
    // One board to a file: a second one's records would interleave with the first's. The lock
    // lies far beyond any recording's end, so that it holds up no reader (a lock on Windows
    // bars reading its range to others), and goes with the handle, however the program ends.
    // A file system that holds no locks is recorded to without one.
    if (type == FILE_TYPE_DISK) {
        OVERLAPPED at{};
        at.OffsetHigh = 0x7FFFFFFF;
        if (!::LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)),
                          LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) &&
            ::GetLastError() == ERROR_LOCK_VIOLATION) {
            error = QString::fromUtf8(kLockedByAnother);
            ::_close(fd);
            return -1;
        }
    }
    char last = '\n';
    const __int64 size = type == FILE_TYPE_DISK ? ::_lseeki64(fd, 0, SEEK_END) : 0;
    lastLineCut = readable && size > 0 && ::_lseeki64(fd, size - 1, SEEK_SET) == size - 1 &&
                  ::_read(fd, &last, 1) == 1 && last != '\n';
    return fd;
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
