#include "record/recorder.h"

#include "record/file_sync.h"

#include <QDateTime>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <unistd.h>

namespace tavrena {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::unique_ptr<Recorder> Recorder::open(const QString& path, QString& error) {
    const int fd = file_sync::openForAppend(path);
    if (fd < 0) {
        error = systemError(errno);
        return nullptr;
    }
    return std::unique_ptr<Recorder>(new Recorder(path, fd));
}

Recorder::Recorder(const QString& path, int fd) : m_path(path), m_fd(fd) {
    m_batch.reserve(4096);
    m_writer = std::thread([this] { writerLoop(); });
}

Recorder::~Recorder() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_writer.join();
    ::close(m_fd);
}

void Recorder::begin(QByteArrayView link) {
    if (failed())
        return;
    const QByteArray header =
        recording::headerLine(TAVRENA_VERSION, link, QDateTime::currentDateTimeUtc());
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_clock.start();
        m_begun = true;
        m_encoder.reset();
        wake = m_batch.isEmpty() && m_writerIdle;
        m_batch += header;
        ++m_taken;
    }
    if (wake)
        m_wake.notify_one();
}

void Recorder::take(QByteArrayView record) {
    if (failed())
        return;
    if (!m_begun)
        begin("-");
    const qint64 us = m_clock.nsecsElapsed() / 1000;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        wake = m_batch.isEmpty() && m_writerIdle;
        m_encoder.append(m_batch, us, record);
        ++m_taken;
        if (m_batch.size() > kMaxPendingBytes) {
            m_batch.clear();
            fail(QStringLiteral("the disk has not taken a write for too long"));
        }
    }
    if (wake)
        m_wake.notify_one();
}

void Recorder::flush() {
    std::unique_lock lock(m_mutex);
    const quint64 target = m_taken;
    m_hurry = true;
    m_wake.notify_one();
    m_written.wait(lock, [&] { return m_done >= target; });
}

void Recorder::fail(const QString& reason) {
    if (m_failed.exchange(true))
        return;
    // Delivered on the owner's thread; dropped if the recorder is gone by then.
    QMetaObject::invokeMethod(
        this, [this, reason] { emit stopped(reason); }, Qt::QueuedConnection);
}

void Recorder::writerLoop() {
    file_sync::nameThread("recorder"); // as top and the benchmark see it
    using Clock = std::chrono::steady_clock;
    QByteArray local;
    local.reserve(4096);
    bool unsynced = false;
    Clock::time_point lastSync = Clock::now();
    const auto handOver = std::chrono::milliseconds(kHandOverMs);
    // Looks that found nothing before the writer sleeps until a record wakes it (~0.1 s).
    constexpr int kLooksBeforeIdle = 12;
    int emptyLooks = kLooksBeforeIdle;
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto syncDue = lastSync + std::chrono::milliseconds(kSyncIntervalMs);
        const auto urgent = [this] { return m_hurry || m_quit; };
        if (m_batch.isEmpty() && !urgent()) {
            if (emptyLooks < kLooksBeforeIdle) {
                // While records come, look again one hand-over time later: one wake-up per
                // look, and none on the owner's thread.
                m_wake.wait_until(lock, Clock::now() + handOver, urgent);
                if (m_batch.isEmpty())
                    ++emptyLooks;
            } else {
                // Quiet: sleep until a record comes (or a sync is due), then collect what
                // else comes within the hand-over time of that first record.
                m_writerIdle = true;
                const auto ready = [&] { return !m_batch.isEmpty() || urgent(); };
                if (unsynced)
                    m_wake.wait_until(lock, syncDue, ready);
                else
                    m_wake.wait(lock, ready);
                m_writerIdle = false;
                if (!m_batch.isEmpty() && !urgent())
                    m_wake.wait_until(lock, Clock::now() + handOver, urgent);
            }
        }
        if (!m_batch.isEmpty())
            emptyLooks = 0;
        local.swap(m_batch); // both keep their capacity
        const quint64 taken = m_taken;
        const bool quit = m_quit;
        m_hurry = false;
        lock.unlock();

        if (!local.isEmpty() && !failed()) {
            const char* p = local.constData();
            qsizetype left = local.size();
            while (left > 0) {
                const ssize_t n = ::write(m_fd, p, size_t(left));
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
        if (unsynced && !failed() && (quit || Clock::now() >= syncDue)) {
            // A file that cannot be synced (a pipe, a character device) is written as it is.
            if (file_sync::syncToDisk(m_fd) != 0 && errno != EINVAL && errno != EROFS)
                fail(systemError(errno));
            unsynced = false;
            lastSync = Clock::now();
        }

        lock.lock();
        m_done = taken;
        m_written.notify_all();
        if (quit && m_batch.isEmpty())
            return;
    }
}

} // namespace tavrena
