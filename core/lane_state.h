#pragma once
// What a lane is doing, for scripts and overlays that should not parse captions: idle,
// running, finished, false start or stale, and its time in milliseconds when the time text
// is a time. Worked out from the lane's record, lane A's record (its switch flags) and the
// board's staleness; the one thing remembered between refresh ticks is how long the lane's
// time text has stood still.
// Limits: the device says nothing of a finish but its top switch; a time that stands still
// for kStillTicks refresh ticks (1.5 s) counts as finished as well, and a finished lane stays
// finished while its time stands still, also when its top switch opens again.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

namespace tavrena {

enum class LaneState : quint8 { Idle, Running, Finished, FalseStart, Stale };

struct LaneStatus {
    LaneState state = LaneState::Idle;
    std::optional<qint64> ms; // the time text as milliseconds, when it is a time
    bool operator==(const LaneStatus&) const = default;
};

namespace lane_state {

// "idle", "running", "finished", "false start", "stale".
const char* name(LaneState state);

// Refresh ticks a non-zero time stands still before the lane counts as finished: longer than
// the lanes take to turn grey without records, so that a board that falls silent goes stale,
// and only a device that goes on sending the same time has finished.
inline constexpr int kStillTicks = 150;

// Lane `letter`'s status, the first of these that holds: stale while the lanes are grey for
// want of records; a false start while its record carries the alert mark; idle while its
// time is zero or no time; finished while its top switch is closed in lane A's record, or
// its time has stood still for kStillTicks; else running.
LaneStatus status(QByteArrayView record, char letter, QByteArrayView recordA, bool stale,
                  int stillTicks);

// One lane's status from refresh tick to refresh tick: it counts how long the time text has
// stood still.
class LaneWatch {
public:
    explicit LaneWatch(char letter) : m_letter(letter) {}
    LaneStatus tick(QByteArrayView record, QByteArrayView recordA, bool stale);

private:
    char m_letter;
    QByteArray m_time; // the time text at the last tick
    int m_still = 0;   // ticks it has stood still, up to kStillTicks
};

} // namespace lane_state
} // namespace tavrena
