// The recording file on Linux.

#include "record/file_sync.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrena::file_sync {

namespace {

// Why a file of this kind is not recorded to; empty for a regular file or a character device.
QString refusedKind(const struct stat& st) {
    const QString kind = S_ISFIFO(st.st_mode)   ? QStringLiteral("a named pipe (FIFO)")
                         : S_ISSOCK(st.st_mode) ? QStringLiteral("a socket")
                         : S_ISBLK(st.st_mode)  ? QStringLiteral("a block device")
                         : S_ISDIR(st.st_mode)  ? QStringLiteral("a folder")
                         : S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) ? QString()
                                                                      : QStringLiteral("no file");
    if (kind.isEmpty())
        return kind;
    return QStringLiteral("it is %1; a recording goes to a regular file or to a character "
                          "device such as /dev/null")
        .arg(kind);
}

} // namespace

int openForAppend(const QString& path, QString& error, bool& lastLineCut) {
    const QByteArray name = QFile::encodeName(path);
    // Never waits: a FIFO with no reader would hold the start up until one came. Read access
    // is only for the file's last byte; a file that may be written but not read goes without.
    // A terminal never becomes the program's controlling one (a board leading its own
    // session, as a service manager starts it, would take it so): its hangup would end the
    // board with SIGHUP.
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(name.constData(), O_RDWR | kFlags, 0644);
    const bool readable = fd >= 0;
    if (fd < 0 && errno == EACCES)
        fd = ::open(name.constData(), O_WRONLY | kFlags, 0644);
    struct stat st {};
    if (fd < 0) {
        const int reason = errno;
        // A FIFO with no reader, or a socket, cannot be opened so: say what it is.
        if (reason == ENXIO && ::stat(name.constData(), &st) == 0 && !refusedKind(st).isEmpty())
            error = refusedKind(st);
        else
            error = systemError(reason);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !refusedKind(st).isEmpty()) {
        error = refusedKind(st).isEmpty() ? systemError(errno) : refusedKind(st);
        ::close(fd);
        return -1;
    }
    // One board to a file: a second one's records would interleave with the first's. The lock
    // is the open file's own (flock, not fcntl's, which any close of the file by this process
    // would drop) and goes with the program, however it ends. A file system that holds no
    // locks is recorded to without one. Devices are shared as they are (/dev/null).
    if (S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        error = QString::fromUtf8(kLockedByAnother);
        ::close(fd);
        return -1;
    }
    // Writes wait as usual: a terminal that is slow to take them holds up only the writer.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char last = '\n';
    lastLineCut = readable && S_ISREG(st.st_mode) && st.st_size > 0 &&
                  ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
    return fd;
}

int syncToDisk(int fd) {
    return ::fdatasync(fd);
}

void nameThread(const char* name) {
    ::pthread_setname_np(::pthread_self(), name);
}

} // namespace tavrena::file_sync
