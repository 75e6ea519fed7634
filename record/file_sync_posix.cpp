// The recording file on Linux.

#include "record/file_sync.h"

#include <QFile>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace tavrena::file_sync {

int openForAppend(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                  0644);
}

int syncToDisk(int fd) {
    return ::fdatasync(fd);
}

void nameThread(const char* name) {
    ::pthread_setname_np(::pthread_self(), name);
}

} // namespace tavrena::file_sync
