#pragma once
// Writes what the board takes in to a recording file (see core/recording_format.h) without
// making the window wait for the disk.
//
// The owner's thread (the window's) turns each record into its line, adds it to the writer's
// batch and wakes the writer thread when it sleeps; nothing on the owner's thread waits for the
// writer or wakes up for it. The writer collects for kHandOverMs from the batch's first record,
// then write()s it, and keeps that rhythm while records come, so a killed program loses at most the
// records of the last few milliseconds, with one write a rhythm. It asks for fdatasync about
// once a second while there is something new, so a power cut loses at most about a second. A failed
// write or sync stops the recording for good: what is taken afterwards is dropped, and stopped()
// tells the owner's thread why. Closing waits for the writer at most kCloseWaitMs: a writer
// stuck in a write (a hung disk, a terminal nobody reads) is left behind with a message on
// standard error, and the program ends without it. The writer is record/append_writer.h's,
// handed the lines with queue().

#include "core/recording_format.h"
#include "record/append_writer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>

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
    // The longest closing waits for the writer to write and sync what is pending.
    static constexpr int kCloseWaitMs = 2000;

    // How the writer syncs the file: fdatasync unless a test counts or fails the syncs.
    using SyncCall = AppendWriter::SyncCall;

    // Opens `path` for appending (created if missing, never truncated; a last line cut short
    // is ended first, see recording::tornLineEnd). Only a regular file or a character device
    // (/dev/null, /dev/full, a terminal) is taken, and the open never waits for a reader.
    // Nothing on failure, with the reason in `error`.
    static std::unique_ptr<Recorder> open(const QString& path, QString& error, SyncCall sync = {});
    ~Recorder() override = default; // writes what is pending, syncs and closes, or leaves a
                                    // stuck writer

    // Starts a recording over `link` (as the header names it, e.g. "LAN:8654,id=0"): writes
    // the header with the time now in UTC; record times count from here. A record taken
    // before any start starts one over the link "-".
    void begin(QByteArrayView link);
    // Takes one record, stamped with the time it came: `arrivedNs` on std::chrono::steady_clock
    // for a record read late, -1 for now; never before the record taken last, so that a
    // recording's times only go forward. Cheap: no allocation once the batch and the lane's
    // copy have grown to size. Does nothing once the recording has stopped.
    void take(QByteArrayView record, qint64 arrivedNs = -1);
    // take() with the time given: `us` since the start of recording. A day after its start a
    // recording starts again over the same link, so that no line's time passes a day.
    void takeAt(qint64 us, QByteArrayView record);
    // Waits until the writer has written what was taken so far.
    void flush();

    bool failed() const { return m_writer->failed(); }
    const QString& path() const { return m_writer->path(); }

signals:
    // A write or a sync failed: recording has stopped. `reason` is the system's text.
    void stopped(const QString& reason);

private:
    explicit Recorder(std::unique_ptr<AppendWriter> writer);

    QElapsedTimer m_clock;
    qint64 m_beganNs = 0; // the start on std::chrono::steady_clock
    qint64 m_lastUs = 0;  // the time of the record taken last
    bool m_begun = false;
    QByteArray m_link;
    recording::Encoder m_encoder;
    QByteArray m_line; // the line being made, handed to the writer
    std::unique_ptr<AppendWriter> m_writer;
};

} // namespace tavrena
