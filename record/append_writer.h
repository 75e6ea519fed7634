#pragma once
// A file that is only appended to, with a thread of its own that writes and syncs it: the one
// writer under the recording (record/recorder.h) and the results file (record/results_file.h).
//
// Bytes are handed to it in one of two ways, and a file is given them in one way only:
//  - queue(): the bytes join a batch that the writer thread write()s handOverMs after the
//    batch's first bytes, and it keeps that rhythm while bytes come; the caller never waits
//    for the disk. The file is synced about once every syncIntervalMs while there is
//    something new, and at the end.
//  - writeNow(): the bytes are in the file when it returns (a program killed right after
//    loses none of them); the writer thread syncs them to the disk at once.
// A failed write or sync, or a batch grown past maxPendingBytes (a disk that has not taken a
// write for a long time), stops the file for good: what comes later is dropped, and stopped()
// tells the owner's thread why, once. Closing writes what is queued and syncs, waiting for the
// writer at most closeWaitMs: a writer stuck in a write or a sync (a hung disk, a terminal
// nobody reads) is left behind with a message on standard error, and the program ends
// without it.
//
// Limits: writeNow() waits for the system's write on the caller's thread: a file that takes
// no writes holds the caller up. Only the system's write and sync are waited for, never a
// confirmation from the device beyond them.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <thread>

namespace tavrena {

class AppendWriter : public QObject {
    Q_OBJECT
public:
    // How the file is synced: fdatasync (FlushFileBuffers) unless a test counts or fails the
    // syncs.
    using SyncCall = std::function<int(int fd)>;

    struct Settings {
        const char* threadName = "writer"; // as tools that list threads show it
        const char* what = "file";         // the file in messages: "recording to", "results file"
        int handOverMs = 8;
        int syncIntervalMs = 1000;
        int closeWaitMs = 2000;
        qsizetype maxPendingBytes = 16 * 1024 * 1024;
    };

    // What the file held when it was opened.
    struct Found {
        bool lastLineCut = false; // it ends in a line without its line feed
        bool empty = false;       // a regular file with nothing in it (or a new one)
    };

    // Opens `path` for appending (see file_sync::openForAppend: created if missing, never
    // truncated, locked against a second board). Nothing on failure, with the reason in
    // `error`.
    static std::unique_ptr<AppendWriter> open(const QString& path, QString& error,
                                              const Settings& settings, SyncCall sync = {},
                                              Found* found = nullptr);
    ~AppendWriter() override; // writes what is queued, syncs and closes, or leaves a stuck writer

    // Hands `bytes` to the writer thread. Cheap: no allocation once the batch has grown to
    // size, and the writer is woken only when it sleeps. Does nothing once stopped.
    void queue(QByteArrayView bytes);
    // Writes `bytes` on the caller's thread and has the writer thread sync them; false once
    // stopped (this write failing included).
    bool writeNow(QByteArrayView bytes);
    // Waits until what was queued so far is written.
    void flush();
    // Waits until what was handed over so far is synced to the disk (or the file has
    // stopped).
    void waitForSync();

    bool failed() const;
    // Why the file stopped; empty while it goes on.
    QString reason() const;
    const QString& path() const { return m_path; }

signals:
    // A write or a sync failed: the file has stopped. `reason` is the system's text.
    void stopped(const QString& reason);

private:
    struct Shared; // between the two threads; the writer keeps it should it be left behind
    AppendWriter(const QString& path, int fd, const Settings& settings, SyncCall sync);
    static void writerLoop(const std::shared_ptr<Shared>& s);

    const QString m_path;
    std::shared_ptr<Shared> m_shared;
    std::thread m_writer;
};

} // namespace tavrena
