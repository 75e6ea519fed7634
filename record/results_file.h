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
// why, once.
//
// Limits: the write is on the caller's thread (a line of about 100 bytes, a few per heat): a
// file that does not take writes (a stopped terminal, a hung network disk) holds the caller up.
// Closing waits for the sync at most kCloseWaitMs, then leaves the thread behind.

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace tavrena {

class ResultsFile : public QObject {
    Q_OBJECT
public:
    static constexpr int kCloseWaitMs = 2000;
    // How the file is synced: fdatasync unless a test counts or fails the syncs.
    using SyncCall = std::function<int(int fd)>;

    // Opens `path` for appending; nothing on failure, with the reason in `error`.
    static std::unique_ptr<ResultsFile> open(const QString& path, QString& error,
                                             SyncCall sync = {});
    ~ResultsFile() override;

    // Writes `line` (line feed included) at the end of the file; false once stopped.
    bool append(QByteArrayView line);
    // Waits until what was appended so far has been synced (or the file has stopped).
    void waitForSync();

    bool failed() const;
    const QString& path() const { return m_path; }

signals:
    // Writing or syncing failed: the file has stopped. `reason` is the system's text.
    void stopped(const QString& reason);

private:
    struct Shared;
    ResultsFile(const QString& path, int fd, SyncCall sync);
    void fail(const QString& reason);

    const QString m_path;
    std::shared_ptr<Shared> m_shared;
};

} // namespace tavrena
