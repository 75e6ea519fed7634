/*
 * Turns the device's records into lane results: a run begins, a finish is held until its time
 * stops changing, and Reset ends the run. take() needs the records in order of arrival, because it
 * compares each with the switches and time texts remembered from earlier ones. It ends by calling
 * at(), so records and ticks settle a finish by the same test, and both need nowMs from one clock.
 */
#include "core/heat_rule.h"

#include "core/status_record.h"

#include <algorithm>

namespace tavrena::event {

namespace {

constexpr qsizetype kATopFlag = 2; // within the switch flags
constexpr qsizetype kStartFlag = 4;
constexpr qsizetype kResetFlag = 5;

} // namespace

const char* statusName(Status status) {
    switch (status) {
    case Status::Finished:
        return "finished";
    case Status::FalseStart:
        return "false start";
    case Status::DidNotFinish:
        return "did not finish";
    }
    return "";
}

void RunRule::startHeat(std::array<bool, 2> running) {
    for (size_t i = 0; i < 2; ++i) {
        Lane& l = m_lanes[i];
        l.running = running[i];
        l.done = false;
        l.finishing = false;
        l.held.clear();
    }
    m_begun = false;
}

void RunRule::begin() {
    if (!m_begun)
        ++m_runs;
    m_begun = true;
}

void RunRule::settle(Lane& lane, int index, QList<LaneResult>& out) {
    lane.finishing = false;
    lane.done = true;
    out << LaneResult{index, Status::Finished, lane.held, status::timeMs(lane.held)};
}

QList<LaneResult> RunRule::take(QByteArrayView record, qint64 nowMs) {
    QList<LaneResult> out;
    const char letter = status::laneLetter(record);
    const int index = letter == 'A' ? 0 : letter == 'B' ? 1 : -1;
    if (index < 0)
        return at(nowMs);
    Lane& own = m_lanes[size_t(index)];
    // Lane B's records give no flags, so the switch steps below leave the remembered switches
    // alone for them.
    const auto flags = index == 0 ? status::switchFlags(record) : std::nullopt;

    // Reset closing ends a begun run before anything else in its record counts: the times it
    // carries are the device's zeros, not the lanes' times.
    const bool reset = flags && (*flags)[kResetFlag];
    // Acts on the change, not the state: further records with Reset still closed find
    // m_resetClosed set and do not end the run again.
    if (reset && !m_resetClosed) {
        m_resetClosed = true;
        m_resetClosing = true;
        if (m_begun) {
            for (int i = 0; i < 2; ++i) {
                Lane& l = m_lanes[size_t(i)];
                if (l.finishing) {
                    settle(l, i, out);
                } else if (l.running && !l.done) {
                    l.done = true;
                    out << LaneResult{i, Status::DidNotFinish, {}, std::nullopt};
                }
            }
            m_begun = false;
        }
    } else if (flags && !reset && m_resetClosed) {
        // A new run may begin: the lanes' results so far belong to the run before.
        m_resetClosed = false;
        for (Lane& l : m_lanes) {
            l.done = false;
            l.finishing = false;
        }
    }

    // Copied into the lane's own bytes: no allocation once they have grown to size.
    const QByteArrayView time = status::timeText(record);
    own.time.resize(time.size());
    std::copy(time.begin(), time.end(), own.time.begin());
    // Each change restarts the wait: a finish begun at 1000 whose text changes at 1010 can settle
    // from 1030, not from 1020.
    if (own.finishing && own.time != own.held) {
        own.held = own.time;
        own.changedAt = nowMs;
    }

    // Comes after the Reset step, so the very record that shows Reset open can already begin the
    // next run.
    if (!m_resetClosed && own.running && !own.done) {
        if (status::hasAlertMark(record, letter)) {
            begin();
            own.finishing = false;
            own.done = true;
            out << LaneResult{index, Status::FalseStart, {}, std::nullopt};
        } else if (status::timeMs(own.time).value_or(0) != 0) {
            begin();
        }
    }

    if (flags) {
        if (!m_resetClosed && (*flags)[kStartFlag])
            begin();
        for (int i = 0; i < 2; ++i) {
            Lane& l = m_lanes[size_t(i)];
            const bool top = (*flags)[kATopFlag + i];
            // topClosed is empty until the first flags arrive, so a top that is already closed
            // then finishes nobody.
            const bool closing = top && l.topClosed.has_value() && !*l.topClosed;
            l.topClosed = top;
            if (closing && !m_resetClosed && l.running && !l.done && !l.finishing) {
                begin();
                l.finishing = true;
                // Lane A's text comes from this very record, but lane B's is from its own last
                // record and may be older; its next record corrects it.
                l.held = l.time;
                l.changedAt = nowMs;
            }
        }
    }
    out << at(nowMs);
    return out;
}

QList<LaneResult> RunRule::at(qint64 nowMs) {
    QList<LaneResult> out;
    for (int i = 0; i < 2; ++i) {
        Lane& l = m_lanes[size_t(i)];
        if (l.finishing && nowMs - l.changedAt >= kSettleMs)
            settle(l, i, out);
    }
    return out;
}

} // namespace tavrena::event
