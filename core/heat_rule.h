#pragma once
// The results of one run, read from the device's records alone: which lane finished and in
// what time, which started falsely, which did not finish.
//
// The rule, over the records in the order they arrive:
// - The switch flags come from lane A's records of 23 bytes or more (A top at position 16,
//   B top at 17, Start at 18, Reset at 19); each lane's time text and alert mark from its own
//   records.
// - While Reset is closed nothing begins. Once it is open, a run begins at the first record
//   with Start closed, a running lane's time other than zero, or a running lane's alert mark.
// - A running lane's own record with the alert mark, while the lane has no result, makes its
//   result "false start" at once (no time), whether or not the run had begun.
// - A lane's top switch closing (seen open before it in the same record stream) during the
//   run starts its finish: its time is the time text its latest record shows. A later record
//   of that lane showing another time replaces it; once the time has not changed for
//   kSettleMs (two refresh ticks), at the next record of either lane or the next tick, it is
//   settled: "finished" in that time.
// - Reset closing ends a begun run (before the rest of its record counts: its times are the
//   device's zeros): a finish not yet settled is settled as it stands, and
//   every running lane still without a result "did not finish". A Reset without a begun run
//   gives no result.
// - A lane that does not run (no climber in the heat) never gets a result.
//
// Limits: a time text is read as "MM'SS\"mmm" (status::timeMs, nothing for any other text); a
// device that never closes Reset never ends its runs.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <array>
#include <optional>
#include <utility>

namespace tavrena::event {

// Two refresh ticks: the time a lane shows at its top is taken once it has held this long.
inline constexpr qint64 kSettleMs = 20;

enum class Status { Finished, FalseStart, DidNotFinish };

// "finished", "false start", "did not finish".
const char* statusName(Status status);

struct LaneResult {
    int lane = 0; // 0: A, 1: B
    Status status = Status::Finished;
    QByteArray time; // the time text shown; empty but for a finish
    std::optional<qint64> ms;
    bool operator==(const LaneResult&) const = default;
};

class RunRule {
public:
    // A new heat: which lanes run. Forgets the run under way (not the switches last seen).
    void startHeat(std::array<bool, 2> running);

    // Takes one record taken in at `nowMs`; the results it settles, in order.
    QList<LaneResult> take(QByteArrayView record, qint64 nowMs);
    // Settles a finish that has held kSettleMs without a record of its lane (a quiet device).
    QList<LaneResult> at(qint64 nowMs);
    // True once for each closing of Reset: taken by the caller.
    bool takeResetClosed() { return std::exchange(m_resetClosing, false); }
    // How many runs have begun since the rule was made.
    quint64 runs() const { return m_runs; }

    bool begun() const { return m_begun; }
    bool hasResult(int lane) const { return m_lanes[size_t(lane)].done; }

private:
    struct Lane {
        bool running = true;
        bool done = false;
        bool finishing = false;
        QByteArray time; // the latest time text
        QByteArray held; // while finishing
        qint64 changedAt = 0;
        std::optional<bool> topClosed; // as last seen
    };
    void settle(Lane& lane, int index, QList<LaneResult>& out);
    void begin();

    std::array<Lane, 2> m_lanes;
    bool m_resetClosed = false;
    bool m_begun = false;
    bool m_resetClosing = false;
    quint64 m_runs = 0;
};

} // namespace tavrena::event
