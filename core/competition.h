#pragma once
// An event run from a start list: the current heat, the results each heat has had from the
// device (see heat_rule.h), the places in a heat and the qualification ranking.
//
// - The current heat starts at the first; next() and previous() move it (Page Down, Page Up).
//   Moving forgets the run under way; the results a heat has had stay with it.
// - A heat's results are those of its latest run: a run that begins on a heat that already has
//   results (a re-run after going back to it) clears them first.
// - A heat is complete when every lane that runs in it has a result. When a heat becomes
//   complete while it is the current one, the next closing of the Reset switch (that very
//   closing when it is the Reset that completes it) moves to the next heat by itself; a heat
//   that was complete when the operator moved to it waits for its re-run or a key.
// - Places, once the heat is complete: the finished lanes by their time, the faster 1; equal
//   times share a place; a false start or a lane that did not finish has none.
// - The qualification ranking covers the heats of the first round named in the start list
//   (every heat when none is named): each climber (name and team) who has a result there, by
//   the best finished time, equal best times by the second best (none is slower than any);
//   then those without a finished time; climbers with a false start last. Equal times share
//   a place; the last two groups have none.
//
// Limits: results are kept in memory for the run of the program (about 100 bytes a heat).

#include "core/board_picture.h"
#include "core/heat_rule.h"
#include "core/start_list.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <array>
#include <memory>
#include <optional>

namespace tavrena::event {

// A lane's result as the heat keeps it.
struct HeatLaneResult {
    LaneResult result;
    QDateTime wallClock; // when it was settled, local time
};

class Competition {
public:
    explicit Competition(QList<Heat> heats);

    const QList<Heat>& heats() const { return m_heats; }
    int current() const { return m_current; } // counted from 0
    const Heat& heat() const { return m_heats[m_current]; }

    // Move the current heat; false (and nothing changes) at either end.
    bool next();
    bool previous();

    struct Taken {
        QList<LaneResult> results; // settled now, for the heat current before a move
        int heat = 0;              // that heat
        bool moved = false;        // the Reset moved to the next heat
    };
    // One record taken in at `nowMs` (a steady clock); the results it settles are stamped
    // with `wall`, or with the wall-clock time then when none is given (read only then).
    Taken take(QByteArrayView record, qint64 nowMs, const std::optional<QDateTime>& wall = {});
    // A finish that settles with no record of its lane, on a tick.
    Taken at(qint64 nowMs, const std::optional<QDateTime>& wall = {});

    std::optional<HeatLaneResult> result(int heat, int lane) const;
    bool complete(int heat) const;
    // 1 or 2 once the heat is complete, for a finished lane.
    std::optional<int> place(int heat, int lane) const;
    // Heats with a result, the one with the latest result first.
    QList<int> heatsNewestFirst() const;

    struct Rank {
        Climber climber;
        std::optional<int> place;
        std::optional<qint64> best;
        std::optional<qint64> second;
        bool falseStart = false;
    };
    QList<Rank> ranking() const;

private:
    struct Kept {
        std::array<std::optional<HeatLaneResult>, 2> lanes;
        quint64 sequence = 0; // of its latest result
    };
    Taken keep(QList<LaneResult> results, const std::optional<QDateTime>& wall, bool newRun);
    void moveTo(int heat);

    QList<Heat> m_heats;
    QList<Kept> m_kept;
    int m_current = 0;
    RunRule m_rule;
    quint64 m_sequence = 0;
    bool m_completedHere = false;
};

// The event's part of the board's picture: the current heat, its lanes' climbers and
// results; `resultsJson` is handed on as it is.
EventPicture eventPicture(const Competition& competition,
                          std::shared_ptr<const QByteArray> resultsJson);

// What /results.json gives, on one line:
//   {"heats": [{"number", "round", "lanes": [{"lane": "A", "name", "team", "time", "ms",
//               "status", "place"}, ...]}, ...],                  (newest first)
//    "ranking": {"round", "climbers": [{"place", "name", "team", "best", "bestMs",
//                "second", "secondMs", "falseStart"}, ...]},
//    "current": N, "count": M}
// A missing time, ms or place is null; a lane without a climber is left out.
QByteArray resultsJson(const Competition& competition);

// The results file's first line (with the byte-order mark that spreadsheets look for) and
// one lane's line: wall-clock time, round, heat, lane, name, team, time text, ms, status,
// separated by commas, quoted where needed, UTF-8, ended by a line feed.
QByteArray resultsFileHeader();
QByteArray resultsFileLine(const QDateTime& wall, const Heat& heat, int heatNumber,
                           const LaneResult& result);

} // namespace tavrena::event
