/*
 * Derives a lane's state from raw record bytes by a fixed order of tests, while LaneWatch supplies
 * the count of ticks with unchanged time text.
 */
#include "core/lane_state.h"

#include "core/status_record.h"

#include <algorithm>

namespace tavrena::lane_state {

namespace {
// Positions of the top switches among the switch flags, lane A's and lane B's.
constexpr int kTopA = 2;
constexpr int kTopB = 3;
} // namespace

const char* name(LaneState state) {
    switch (state) {
    case LaneState::Running:
        return "running";
    case LaneState::Finished:
        return "finished";
    case LaneState::FalseStart:
        return "false start";
    case LaneState::Stale:
        return "stale";
    case LaneState::Idle:
        break;
    }
    return "idle";
}

LaneStatus status(QByteArrayView record, char letter, QByteArrayView recordA, bool stale,
                  int stillTicks) {
    LaneStatus s;
    // Holds no value when the text is no time, so the idle test checks for that before it reads
    // the number.
    s.ms = status::timeMs(status::timeText(record));
    if (stale)
        s.state = LaneState::Stale;
    else if (status::hasAlertMark(record, letter))
        s.state = LaneState::FalseStart;
    else if (!s.ms || *s.ms == 0)
        s.state = LaneState::Idle;
    else if (const auto flags = status::switchFlags(recordA);
             (flags && (*flags)[letter == 'A' ? kTopA : kTopB]) || stillTicks >= kStillTicks)
        s.state = LaneState::Finished;
    else
        s.state = LaneState::Running;
    return s;
}

LaneStatus LaneWatch::tick(QByteArrayView record, QByteArrayView recordA, bool stale) {
    const QByteArrayView time = status::timeText(record);
    if (time == m_time) {
        // Capped so that the count cannot overflow. A time first seen on tick 1 counts 0 there and
        // reaches 150 on tick 151.
        m_still = std::min(m_still + 1, kStillTicks);
    } else {
        // The view need not outlive this call, so the text is copied for the next tick's
        // comparison.
        m_time = time.toByteArray();
        m_still = 0;
    }
    const LaneStatus s = status(record, m_letter, recordA, stale, m_still);
    // Finished stays finished while the time stands still, also once the top switch opens.
    if (s.state == LaneState::Finished)
        m_still = kStillTicks;
    return s;
}

} // namespace tavrena::lane_state
