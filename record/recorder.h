#pragma once
// Writes what the board takes in to a recording file (see core/recording_format.h) without
// making the window wait for the disk.
//
// The owner's thread (the window's) turns each record into its line in a shared batch and
// wakes the writer thread when it sleeps; nothing on the owner's thread waits for the writer
// or wakes up for it. The writer collects for kHandOverMs from the batch's first record, then
// write()s it, and keeps that rhythm while records come, so a killed program loses at most the
// records of the last few milliseconds, with one write a rhythm. It asks for fdatasync about
// once a second while there is something new, so a power cut loses at most about a second. A failed
// write or sync stops the recording for good: what is taken afterwards is dropped, and stopped()
// tells the owner's thread why.

#include "core/recording_format.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrena {

class Recorder : public QObject {
    Q_OBJECT
public:
    // The longest a record waits before the writer writes it.
    static constexpr int kHandOverMs = 8;
    // A writer stuck this far behind (a hung disk: over half an hour of records at 200 a
    // second) stops the recording rather than let memory grow.
    static constexpr qsizetype kMaxPendingBytes = 16 * 1024 * 1024;
    // How often the writer syncs the file to the disk while records come.
    static constexpr int kSyncIntervalMs = 1000;

    // Opens `path` for appending (created if missing, never truncated). Nothing on failure,
    // with the system's reason in `error`.
    static std::unique_ptr<Recorder> open(const QString& path, QString& error);
    ~Recorder() override; // writes what is pending, syncs and closes

    // Starts a recording over `link` (as the header names it, e.g. "LAN:8654,id=0"): writes
    // the header with the time now in UTC; record times count from here. A record taken
    // before any start starts one over the link "-".
    void begin(QByteArrayView link);
    // Takes one record, stamped with the time now. Cheap: no allocation once the batch and the
    // lane's copy have grown to size. Does nothing once the recording has stopped.
    void take(QByteArrayView record);
    // Waits until the writer has written what was taken so far.
    void flush();

    bool failed() const { return m_failed.load(std::memory_order_relaxed); }
    const QString& path() const { return m_path; }

signals:
    // A write or a sync failed: recording has stopped. `reason` is the system's text.
    void stopped(const QString& reason);

private:
    Recorder(const QString& path, int fd);
    void writerLoop();
    void fail(const QString& reason);

    const QString m_path;
    const int m_fd;
    QElapsedTimer m_clock;
    bool m_begun = false;

    // Shared with the writer, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    recording::Encoder m_encoder;
    QByteArray m_batch;
    quint64 m_taken = 0; // lines put in the batch
    quint64 m_done = 0;  // lines written (or dropped after a failure)
    bool m_writerIdle = false;
    bool m_hurry = false; // flush() or the end: write now
    bool m_quit = false;
    std::atomic<bool> m_failed{false};
    std::thread m_writer;
};

} // namespace tavrena
