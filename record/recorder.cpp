#include "record/recorder.h"

#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavrena {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::unique_ptr<Recorder> Recorder::open(const QString& path, QString& error) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = systemError(errno);
        return nullptr;
    }
    return std::unique_ptr<Recorder>(new Recorder(path, fd));
}

Recorder::Recorder(const QString& path, int fd)
    : m_path(path), m_fd(fd), m_handOverTimer(new QTimer(this)) {
    m_handOverTimer->setSingleShot(true);
    m_handOverTimer->setTimerType(Qt::PreciseTimer);
    m_handOverTimer->setInterval(kHandOverMs);
    connect(m_handOverTimer, &QTimer::timeout, this, [this] { handOver(); });
    m_batch.reserve(4096);
    m_shared.reserve(4096);
    m_writer = std::thread([this] { writerLoop(); });
}

Recorder::~Recorder() {
    handOver();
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
    m_clock.start();
    m_begun = true;
    m_encoder.reset();
    m_batch += recording::headerLine(TAVRENA_VERSION, link, QDateTime::currentDateTimeUtc());
    if (!m_handOverTimer->isActive())
        m_handOverTimer->start();
}

void Recorder::take(QByteArrayView record) {
    if (failed())
        return;
    if (!m_begun)
        begin("-");
    const bool first = m_batch.isEmpty();
    m_encoder.append(m_batch, m_clock.nsecsElapsed() / 1000, record);
    if (first && !m_handOverTimer->isActive())
        m_handOverTimer->start();
}

void Recorder::handOver() {
    m_handOverTimer->stop();
    if (m_batch.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_shared.isEmpty())
            m_shared.swap(m_batch); // both keep their capacity
        else
            m_shared += m_batch;
        ++m_handedOver;
    }
    m_batch.resize(0);
    m_wake.notify_one();
}

void Recorder::flush() {
    handOver();
    std::unique_lock lock(m_mutex);
    const quint64 target = m_handedOver;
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
    using Clock = std::chrono::steady_clock;
    QByteArray local;
    local.reserve(4096);
    bool unsynced = false;
    Clock::time_point lastSync = Clock::now();
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto syncDue = lastSync + std::chrono::milliseconds(kSyncIntervalMs);
        if (m_shared.isEmpty() && !m_quit) {
            if (unsynced)
                m_wake.wait_until(lock, syncDue);
            else
                m_wake.wait(lock);
        }
        local.swap(m_shared);
        const quint64 batches = m_handedOver;
        const bool quit = m_quit;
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
            if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
                fail(systemError(errno));
            unsynced = false;
            lastSync = Clock::now();
        }

        lock.lock();
        m_done = batches;
        m_written.notify_all();
        if (quit && m_shared.isEmpty())
            return;
    }
}

} // namespace tavrena
