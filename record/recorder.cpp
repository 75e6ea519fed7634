#include "record/recorder.h"

#include "record/file_sync.h"

#include <QDateTime>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace tavrena {

namespace {

qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

struct Recorder::Shared {
    Shared(int file, SyncCall syncCall) : fd(file), sync(std::move(syncCall)) {}
    ~Shared() { ::close(fd); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // Stops the recording for good and tells the owner, unless it has left the writer behind.
    // Under `mutex`.
    void failLocked(const QString& reason) {
        if (failed.exchange(true))
            return;
        // Delivered on the owner's thread; dropped if the recorder is gone by then.
        if (Recorder* o = owner)
            QMetaObject::invokeMethod(
                o, [o, reason] { emit o->stopped(reason); }, Qt::QueuedConnection);
    }

    const int fd;
    const SyncCall sync;
    std::atomic<bool> failed{false};

    // Under `mutex`.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable written;
    recording::Encoder encoder;
    QByteArray batch;
    quint64 taken = 0; // lines put in the batch
    quint64 done = 0;  // lines written (or dropped after a failure)
    bool writerIdle = false;
    bool hurry = false; // flush() or the end: write now
    bool quit = false;
    bool finished = false;   // the writer has ended
    bool leftBehind = false; // closing stopped waiting for the writer
    Recorder* owner = nullptr;
};

std::unique_ptr<Recorder> Recorder::open(const QString& path, QString& error, SyncCall sync) {
    bool lastLineCut = false;
    const int fd = file_sync::openForAppend(path, error, lastLineCut);
    if (fd < 0)
        return nullptr;
    if (!sync)
        sync = file_sync::syncToDisk;
    std::unique_ptr<Recorder> recorder(new Recorder(path, fd, std::move(sync)));
    // A last line cut short by a full disk or a power cut is ended, and marked, before the
    // first header; otherwise the header would be glued to it.
    if (lastLineCut) {
        std::lock_guard lock(recorder->m_shared->mutex);
        recorder->m_shared->batch += recording::tornLineEnd();
    }
    return recorder;
}

Recorder::Recorder(const QString& path, int fd, SyncCall sync)
    : m_path(path), m_shared(std::make_shared<Shared>(fd, std::move(sync))) {
    m_shared->owner = this;
    m_shared->batch.reserve(4096);
    m_writer = std::thread([s = m_shared] { writerLoop(s); });
}

Recorder::~Recorder() {
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    s.quit = true;
    s.wake.notify_one();
    if (s.written.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs),
                           [&] { return s.finished; })) {
        lock.unlock();
        m_writer.join();
        return;
    }
    // Stuck in a write or a sync: the writer keeps the file open and ends with the program.
    s.leftBehind = true;
    s.owner = nullptr;
    const quint64 unsure = s.taken - s.done;
    lock.unlock();
    m_writer.detach();
    std::fprintf(stderr,
                 "tavrena: recording to '%s' left unfinished: the file has not taken a write "
                 "for %d s; its last %llu lines may be missing\n",
                 QFile::encodeName(m_path).constData(), kCloseWaitMs / 1000,
                 static_cast<unsigned long long>(unsure));
}

bool Recorder::failed() const {
    return m_shared->failed.load(std::memory_order_relaxed);
}

void Recorder::begin(QByteArrayView link) {
    if (failed())
        return;
    const QByteArray header =
        recording::headerLine(TAVRENA_VERSION, link, QDateTime::currentDateTimeUtc());
    m_link = link.toByteArray();
    Shared& s = *m_shared;
    bool wake = false;
    {
        std::lock_guard lock(s.mutex);
        m_clock.start();
        m_beganNs = steadyNs();
        m_lastUs = 0;
        m_begun = true;
        s.encoder.reset();
        wake = s.batch.isEmpty() && s.writerIdle;
        s.batch += header;
        ++s.taken;
    }
    if (wake)
        s.wake.notify_one();
}

void Recorder::take(QByteArrayView record, qint64 arrivedNs) {
    if (failed())
        return;
    if (!m_begun)
        begin("-");
    const qint64 us =
        arrivedNs < 0 ? m_clock.nsecsElapsed() / 1000 : (arrivedNs - m_beganNs) / 1000;
    // A record that came before the recording began is at its start.
    m_lastUs = qMax(m_lastUs, us);
    takeAt(m_lastUs, record);
}

void Recorder::takeAt(qint64 us, QByteArrayView record) {
    if (failed())
        return;
    if (!m_begun)
        begin("-");
    if (us > recording::kMaxTimeUs) {
        begin(m_link);
        us = 0;
    }
    Shared& s = *m_shared;
    bool wake = false;
    {
        std::lock_guard lock(s.mutex);
        wake = s.batch.isEmpty() && s.writerIdle;
        s.encoder.append(s.batch, us, record);
        ++s.taken;
        if (s.batch.size() > kMaxPendingBytes) {
            s.batch.clear();
            s.failLocked(QStringLiteral("the disk has not taken a write for too long"));
        }
    }
    if (wake)
        s.wake.notify_one();
}

void Recorder::flush() {
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    const quint64 target = s.taken;
    s.hurry = true;
    s.wake.notify_one();
    s.written.wait(lock, [&] { return s.done >= target; });
}

void Recorder::writerLoop(const std::shared_ptr<Shared>& shared) {
    file_sync::nameThread("recorder"); // as top and the benchmark see it
    Shared& s = *shared;
    using Clock = std::chrono::steady_clock;
    QByteArray local;
    local.reserve(4096);
    bool unsynced = false;
    Clock::time_point lastSync = Clock::now();
    const auto handOver = std::chrono::milliseconds(kHandOverMs);
    // Looks that found nothing before the writer sleeps until a record wakes it (~0.1 s).
    constexpr int kLooksBeforeIdle = 12;
    int emptyLooks = kLooksBeforeIdle;
    const auto fail = [&s](const QString& reason) {
        std::lock_guard lock(s.mutex);
        s.failLocked(reason);
    };
    std::unique_lock lock(s.mutex);
    for (;;) {
        const auto syncDue = lastSync + std::chrono::milliseconds(kSyncIntervalMs);
        const auto urgent = [&s] { return s.hurry || s.quit; };
        if (s.batch.isEmpty() && !urgent()) {
            if (emptyLooks < kLooksBeforeIdle) {
                // While records come, look again one hand-over time later: one wake-up per
                // look, and none on the owner's thread.
                s.wake.wait_until(lock, Clock::now() + handOver, urgent);
                if (s.batch.isEmpty())
                    ++emptyLooks;
            } else {
                // Quiet: sleep until a record comes (or a sync is due), then collect what
                // else comes within the hand-over time of that first record.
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
        s.hurry = false;
        lock.unlock();

        if (!local.isEmpty() && !s.failed) {
            const char* p = local.constData();
            qsizetype left = local.size();
            while (left > 0) {
                const ssize_t n = ::write(s.fd, p, size_t(left));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    fail(n < 0 ? systemError(errno) : QStringLiteral("nothing written"));
                    break;
                }
                p += n;
                left -= n;
            }
            unsynced = true;
        }
        local.resize(0);
        if (unsynced && !s.failed && (quit || Clock::now() >= syncDue)) {
            // A file that cannot be synced (a pipe, a character device) is written as it is.
            if (s.sync(s.fd) != 0 && errno != EINVAL && errno != EROFS)
                fail(systemError(errno));
            unsynced = false;
            lastSync = Clock::now();
        }

        lock.lock();
        if (s.leftBehind)
            return;
        s.done = taken;
        s.finished = quit && s.batch.isEmpty();
        s.written.notify_all();
        if (s.finished)
            return;
    }
}

} // namespace tavrena
