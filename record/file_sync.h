#pragma once
// The recording file as each system opens and syncs it (file_sync_posix.cpp,
// file_sync_win32.cpp). Failures leave the reason in errno, as the C library's write does.

#include <QString>
#include <cstring>

namespace tavrena::file_sync {

// Why a file another program records to is refused.
inline constexpr char kLockedByAnother[] =
    "another program is recording to it; each board needs a recording file of its own";

// The system's text for an errno value.
inline QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opens `path` for appending, created if missing, never truncated, bytes written as they
// are, not inherited by programs started later, without waiting (a pipe with no reader)
// and without becoming the program's terminal: a file descriptor. -1 with the reason in
// `error` when it cannot be opened or is no file to record to (a pipe, a socket, a block
// device, a folder). A regular file is locked for as long as the descriptor is open
// (an advisory lock: readers and other writers are not held up by it); one that another
// recording holds locked is refused with kLockedByAnother. `lastLineCut` tells whether the
// file ends in a line without its line feed.
int openForAppend(const QString& path, QString& error, bool& lastLineCut);

// Has the system put what was written to `fd` on the disk: 0, or -1. Files that cannot be
// synced (pipes, character devices) fail with EINVAL or EROFS.
int syncToDisk(int fd);

// Names the calling thread as tools that list threads show it.
void nameThread(const char* name);

} // namespace tavrena::file_sync
