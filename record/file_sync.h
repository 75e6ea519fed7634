#pragma once
// The recording file as each system opens and syncs it (file_sync_posix.cpp,
// file_sync_win32.cpp). Failures leave the reason in errno, as the C library's write does.

#include <QString>

namespace tavrena::file_sync {

// Opens `path` for appending, created if missing, never truncated, bytes written as they
// are, not inherited by programs started later: a file descriptor, or -1.
int openForAppend(const QString& path);

// Has the system put what was written to `fd` on the disk: 0, or -1. Files that cannot be
// synced (pipes, character devices) fail with EINVAL or EROFS.
int syncToDisk(int fd);

// Names the calling thread as tools that list threads show it.
void nameThread(const char* name);

} // namespace tavrena::file_sync
