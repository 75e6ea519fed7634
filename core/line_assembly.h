#pragma once
// Cuts a serial byte stream into records at line feeds.
//
// The unfinished tail is kept in the caller's buffer (the scoreboard's Rx_text) between
// calls. Work is linear in the bytes handed in: lines are found by scanning once, and a
// line that lies wholly in one read is handed on as a view of that read, never copied; only
// the unfinished tail is. An unfinished line that grows past the bound is
// dropped, and so is the rest of it up to its line feed, so a cable that never sends a line
// feed cannot make the buffer grow without limit, nor leave a torn tail to be taken as a record.

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

namespace tavrena {

// An unfinished line longer than this is dropped up to its line feed.
inline constexpr qsizetype kMaxUnfinishedLine = 64 * 1024;

class LineAssembler {
public:
    explicit LineAssembler(qsizetype maxUnfinished);

    // Calls `onLine` for each complete non-empty line of `buffer` followed by `incoming`, in
    // order, without its line feed, and keeps the unfinished rest in `buffer`. The view
    // handed to `onLine` is valid only during the call. Returns how many records were
    // handed on.
    int feed(QByteArray& buffer, QByteArrayView incoming,
             const std::function<void(QByteArrayView)>& onLine);

    // The link was closed and opened again: the unfinished line in `buffer` is dropped, and
    // so are the bytes up to the next line feed, the torn end of a record whose start was
    // never seen.
    void restart(QByteArray& buffer);

    // One refresh tick has passed. An unfinished line that has had no new byte for as long
    // as the lanes take to turn grey (the 102nd tick) is dropped: the cable was pulled in
    // the middle of a record, and what comes next starts a line of its own. A line written
    // in pieces a fraction of a second apart is still whole. Returns whether it dropped one.
    bool dropIfQuiet(QByteArray& buffer);

    // True while the rest of an overlong line, or of a torn record, is being skipped.
    bool discarding() const { return m_discarding; }

private:
    qsizetype m_maxUnfinished;
    bool m_discarding = false;
    qint32 m_quietTicks = 0; // refresh ticks since the last byte came
};

} // namespace tavrena
