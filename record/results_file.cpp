#include "record/results_file.h"

#include "core/competition.h"
#include "record/file_sync.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tavrena {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

struct ResultsFile::Shared {
    Shared(int file, SyncCall syncCall) : fd(file), sync(std::move(syncCall)) {}
    ~Shared() { ::close(fd); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const int fd;
    const SyncCall sync;
    std::atomic<bool> failed{false};

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable synced;
    quint64 written = 0; // lines written, under `mutex`
    quint64 done = 0;    // lines synced (or given up), under `mutex`
    bool quit = false;
    bool finished = false;
    QString syncError; // under `mutex`, for the owner
    ResultsFile* owner = nullptr;
};

std::unique_ptr<ResultsFile> ResultsFile::open(const QString& path, QString& error, SyncCall sync) {
    bool lastLineCut = false;
    const int fd = file_sync::openForAppend(path, error, lastLineCut);
    if (fd < 0)
        return nullptr;
    if (!sync)
        sync = file_sync::syncToDisk;
    struct stat st {};
    const bool empty = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
    std::unique_ptr<ResultsFile> file(new ResultsFile(path, fd, std::move(sync)));
    if (lastLineCut)
        file->append("\n");
    if (empty)
        file->append(event::resultsFileHeader());
    if (file->failed()) {
        error = file->m_shared->syncError;
        return nullptr;
    }
    return file;
}

ResultsFile::ResultsFile(const QString& path, int fd, SyncCall sync)
    : m_path(path), m_shared(std::make_shared<Shared>(fd, std::move(sync))) {
    m_shared->owner = this;
    std::thread([s = m_shared] {
        file_sync::nameThread("results");
        std::unique_lock lock(s->mutex);
        for (;;) {
            s->wake.wait(lock, [&] { return s->quit || s->written > s->done; });
            if (s->written == s->done && s->quit)
                break;
            const quint64 target = s->written;
            lock.unlock();
            int error = 0;
            if (!s->failed && s->sync(s->fd) != 0 && errno != EINVAL && errno != EROFS)
                error = errno;
            lock.lock();
            if (error && !s->failed.exchange(true)) {
                s->syncError = systemError(error);
                if (ResultsFile* o = s->owner)
                    QMetaObject::invokeMethod(
                        o, [o, reason = s->syncError] { emit o->stopped(reason); },
                        Qt::QueuedConnection);
            }
            s->done = target;
            s->synced.notify_all();
        }
        s->finished = true;
        s->synced.notify_all();
    }).detach();
}

ResultsFile::~ResultsFile() {
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    s.quit = true;
    s.owner = nullptr;
    s.wake.notify_one();
    if (!s.synced.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs),
                           [&] { return s.finished; }))
        std::fprintf(stderr,
                     "tavrena: results file '%s' not synced: the disk has not answered for "
                     "%d s; its last lines are written but may not be on the disk\n",
                     QFile::encodeName(m_path).constData(), kCloseWaitMs / 1000);
}

bool ResultsFile::failed() const {
    return m_shared->failed.load(std::memory_order_relaxed);
}

void ResultsFile::fail(const QString& reason) {
    Shared& s = *m_shared;
    std::lock_guard lock(s.mutex);
    if (s.failed.exchange(true))
        return;
    s.syncError = reason;
    QMetaObject::invokeMethod(
        this, [this, reason] { emit stopped(reason); }, Qt::QueuedConnection);
}

bool ResultsFile::append(QByteArrayView line) {
    Shared& s = *m_shared;
    if (failed())
        return false;
    const char* p = line.data();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(s.fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(n < 0 ? systemError(errno) : QStringLiteral("nothing written"));
            return false;
        }
        p += n;
        left -= n;
    }
    std::lock_guard lock(s.mutex);
    ++s.written;
    s.wake.notify_one();
    return true;
}

void ResultsFile::waitForSync() {
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    const quint64 target = s.written;
    s.synced.wait(lock, [&] { return s.done >= target || s.finished; });
}

} // namespace tavrena
