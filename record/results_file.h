#pragma once
// The results file of an event: one line per lane's result, appended as each result is
// settled (see core/competition.h for the lines).
//
// A line is written to the file before append() returns, so a program killed right after a
// result loses nothing that the board showed; the system's copy is synced to the disk by a
// thread of its own right after, so that a power cut loses at most the last line or two. The
// file is opened as the recording opens its own (never truncated, locked against a second
// board, a last line cut short ended first); an empty regular file gets the column names first. A
// failed write or sync stops the file for good: later lines are dropped and stopped() tells
// why, once. The writer is record/append_writer.h's, handed each line with writeNow().
//
// Limits: the write is on the caller's thread (a line of about 100 bytes, a few per heat): a
// file that does not take writes (a stopped terminal, a hung network disk) holds the caller up.
// What a result costs that thread, line made and written (BM_ResultsFileLine in
// bench/bench_main.cpp, ext4 on a shared two-core virtual machine at a load average of 8-10):
// 0.08-0.10 ms when the line before has been synced, as between finishes; 0.03-0.05 ms back to
// back. A heat's two lines take well under one 10 ms refresh tick. Closing waits for the sync
// at most kCloseWaitMs, then leaves the thread behind.

#include "record/append_writer.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <memory>

namespace tavrena {

class ResultsFile : public QObject {
    Q_OBJECT
public:
    static constexpr int kCloseWaitMs = 2000;
    // How the file is synced: fdatasync unless a test counts or fails the syncs.
    using SyncCall = AppendWriter::SyncCall;

    // Opens `path` for appending; nothing on failure, with the reason in `error`.
    static std::unique_ptr<ResultsFile> open(const QString& path, QString& error,
                                             SyncCall sync = {});
    ~ResultsFile() override = default; // syncs and closes, or leaves a stuck sync behind

    // Writes `line` (line feed included) at the end of the file; false once stopped.
    bool append(QByteArrayView line);
    // Waits until what was appended so far has been synced (or the file has stopped).
    void waitForSync();

    bool failed() const { return m_writer->failed(); }
    const QString& path() const { return m_writer->path(); }

signals:
    // Writing or syncing failed: the file has stopped. `reason` is the system's text.
    void stopped(const QString& reason);

private:
    explicit ResultsFile(std::unique_ptr<AppendWriter> writer);

    std::unique_ptr<AppendWriter> m_writer;
};

} // namespace tavrena
