#include "record/append_writer.h"

#include "record/file_sync.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrena {

namespace {

// Writes all of `bytes`: empty, or why it could not.
QString writeAll(int fd, const char* p, qsizetype left) {
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? file_sync::systemError(errno) : QStringLiteral("nothing written");
        p += n;
        left -= n;
    }
    return {};
}

} // namespace

struct AppendWriter::Shared {
    Shared(int file, const Settings& s, SyncCall syncCall)
        : fd(file), settings(s), sync(std::move(syncCall)) {}
    ~Shared() { ::close(fd); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // Stops the file for good and tells the owner, unless it has left the writer behind.
    // Under `mutex`.
    void failLocked(const QString& why) {
        if (failed.exchange(true))
            return;
        reason = why;
        // Delivered on the owner's thread; dropped if the owner is gone by then.
        if (AppendWriter* o = owner)
            QMetaObject::invokeMethod(
                o, [o, why] { emit o->stopped(why); }, Qt::QueuedConnection);
    }
    void fail(const QString& why) {
        std::lock_guard lock(mutex);
        failLocked(why);
    }

    const int fd;
    const Settings settings;
    const SyncCall sync;
    std::atomic<bool> failed{false};

    // Under `mutex`.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable progress; // written, synced or finished moved on
    QByteArray batch;
    quint64 taken = 0;       // pieces handed over, queued or written at once
    quint64 written = 0;     // pieces written (or dropped after a failure)
    quint64 synced = 0;      // pieces synced (or given up on after a failure)
    bool syncWanted = false; // a piece written at once, or a caller waiting: sync now
    bool writerIdle = false;
    bool hurry = false; // flush() or the end: write now
    bool quit = false;
    bool finished = false;   // the writer has ended
    bool leftBehind = false; // closing stopped waiting for the writer
    QString reason;
    AppendWriter* owner = nullptr;
};

std::unique_ptr<AppendWriter> AppendWriter::open(const QString& path, QString& error,
                                                 const Settings& settings, SyncCall sync,
                                                 Found* found) {
    bool lastLineCut = false;
    const int fd = file_sync::openForAppend(path, error, lastLineCut);
    if (fd < 0)
        return nullptr;
    if (found) {
        struct stat st {};
        found->lastLineCut = lastLineCut;
        found->empty = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
    }
    if (!sync)
        sync = file_sync::syncToDisk;
    return std::unique_ptr<AppendWriter>(new AppendWriter(path, fd, settings, std::move(sync)));
}

AppendWriter::AppendWriter(const QString& path, int fd, const Settings& settings, SyncCall sync)
    : m_path(path), m_shared(std::make_shared<Shared>(fd, settings, std::move(sync))) {
    m_shared->owner = this;
    m_shared->batch.reserve(4096);
    m_writer = std::thread([s = m_shared] { writerLoop(s); });
}

AppendWriter::~AppendWriter() {
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    s.quit = true;
    s.wake.notify_one();
    if (s.progress.wait_for(lock, std::chrono::milliseconds(s.settings.closeWaitMs),
                            [&] { return s.finished; })) {
        lock.unlock();
        m_writer.join();
        return;
    }
    // Stuck in a write or a sync: the writer keeps the file open and ends with the program.
    s.leftBehind = true;
    s.owner = nullptr;
    const quint64 unwritten = s.taken - s.written;
    lock.unlock();
    m_writer.detach();
    const QByteArray name = QFile::encodeName(m_path);
    const int seconds = s.settings.closeWaitMs / 1000;
    if (unwritten > 0)
        std::fprintf(stderr,
                     "tavrena: %s '%s' left unfinished: the file has not taken a write for %d s; "
                     "its last %llu lines may be missing\n",
                     s.settings.what, name.constData(), seconds,
                     static_cast<unsigned long long>(unwritten));
    else
        std::fprintf(stderr,
                     "tavrena: %s '%s' not synced: the disk has not answered for %d s; its last "
                     "lines are written but may not be on the disk\n",
                     s.settings.what, name.constData(), seconds);
}

bool AppendWriter::failed() const {
    return m_shared->failed.load(std::memory_order_relaxed);
}

QString AppendWriter::reason() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->reason;
}

void AppendWriter::queue(QByteArrayView bytes) {
    if (failed())
        return;
    Shared& s = *m_shared;
    bool wake = false;
    {
        std::lock_guard lock(s.mutex);
        wake = s.batch.isEmpty() && s.writerIdle;
        s.batch += bytes;
        ++s.taken;
        if (s.batch.size() > s.settings.maxPendingBytes) {
            s.batch.clear();
            s.failLocked(QStringLiteral("the disk has not taken a write for too long"));
        }
    }
    if (wake)
        s.wake.notify_one();
}

bool AppendWriter::writeNow(QByteArrayView bytes) {
    if (failed())
        return false;
    Shared& s = *m_shared;
    const QString error = writeAll(s.fd, bytes.data(), bytes.size());
    std::lock_guard lock(s.mutex);
    if (!error.isEmpty()) {
        s.failLocked(error);
        return false;
    }
    ++s.taken;
    ++s.written;
    s.syncWanted = true;
    s.wake.notify_one();
    return true;
}

void AppendWriter::flush() {
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    const quint64 target = s.taken;
    s.hurry = true;
    s.wake.notify_one();
    s.progress.wait(lock, [&] { return s.written >= target || s.finished; });
}

void AppendWriter::waitForSync() {
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    const quint64 target = s.taken;
    s.syncWanted = true;
    s.wake.notify_one();
    s.progress.wait(lock, [&] { return s.synced >= target || s.finished; });
}

void AppendWriter::writerLoop(const std::shared_ptr<Shared>& shared) {
    Shared& s = *shared;
    file_sync::nameThread(s.settings.threadName); // as top and the benchmark see it
    using Clock = std::chrono::steady_clock;
    QByteArray local;
    local.reserve(4096);
    bool unsynced = false;
    Clock::time_point lastSync = Clock::now();
    const auto handOver = std::chrono::milliseconds(s.settings.handOverMs);
    const auto syncInterval = std::chrono::milliseconds(s.settings.syncIntervalMs);
    // Looks that found nothing before the writer sleeps until bytes wake it (~0.1 s).
    constexpr int kLooksBeforeIdle = 12;
    int emptyLooks = kLooksBeforeIdle;
    std::unique_lock lock(s.mutex);
    for (;;) {
        const auto syncDue = lastSync + syncInterval;
        const auto urgent = [&s] { return s.hurry || s.quit || s.syncWanted; };
        if (s.batch.isEmpty() && !urgent()) {
            if (emptyLooks < kLooksBeforeIdle) {
                // While bytes come, look again one hand-over time later: one wake-up per
                // look, and none on the owner's thread.
                s.wake.wait_until(lock, Clock::now() + handOver, urgent);
                if (s.batch.isEmpty())
                    ++emptyLooks;
            } else {
                // Quiet: sleep until bytes come (or a sync is due), then collect what else
                // comes within the hand-over time of the first.
                s.writerIdle = true;
                const auto ready = [&] { return !s.batch.isEmpty() || urgent(); };
                if (unsynced)
                    s.wake.wait_until(lock, syncDue, ready);
                else
                    s.wake.wait(lock, ready);
                s.writerIdle = false;
                if (!s.batch.isEmpty() && !urgent())
                    s.wake.wait_until(lock, Clock::now() + handOver, urgent);
            }
        }
        if (!s.batch.isEmpty())
            emptyLooks = 0;
        local.swap(s.batch); // both keep their capacity
        const quint64 taken = s.taken;
        const bool quit = s.quit;
        const bool syncNow = s.syncWanted || quit;
        if (s.syncWanted)
            unsynced = true; // written at once by the caller
        s.hurry = false;
        s.syncWanted = false;
        lock.unlock();

        if (!local.isEmpty() && !s.failed) {
            const QString error = writeAll(s.fd, local.constData(), local.size());
            if (!error.isEmpty())
                s.fail(error);
            unsynced = true;
        }
        local.resize(0);
        const bool syncing = unsynced && !s.failed && (syncNow || Clock::now() >= syncDue);
        if (syncing) {
            lock.lock();
            s.written = std::max(s.written, taken);
            s.progress.notify_all();
            lock.unlock();
            // A file that cannot be synced (a pipe, a character device) is written as it is.
            if (s.sync(s.fd) != 0 && errno != EINVAL && errno != EROFS)
                s.fail(file_sync::systemError(errno));
            unsynced = false;
            lastSync = Clock::now();
        }

        lock.lock();
        if (s.leftBehind)
            return;
        s.written = std::max(s.written, taken); // writeNow() may have counted ahead
        if (!unsynced || s.failed)
            s.synced = std::max(s.synced, taken);
        s.finished = quit && s.batch.isEmpty();
        s.progress.notify_all();
        if (s.finished)
            return;
    }
}

} // namespace tavrena
