/*
 * Produces the status records of a simulated board, either from a scripted scenario or from steps
 * given by hand. The caller passes the time in, as milliseconds since the start, and each call to
 * at() derives switches, lane times and alert marks from it and the stored heat state. Both
 * devices then build their lines through record(), lane A before lane B. The scripted device draws
 * its finish times, false-start lane and garbage from one seeded generator, so the order of draws
 * shapes the output.
 */
#include "core/sim_scenarios.h"

#include "core/status_record.h"

namespace tavrena::sim {

QByteArray timeText(qint64 ms) {
    if (ms < 0)
        ms = 0;
    // Each part is padded to a fixed width, so the text is nine characters as the record layout
    // needs: 83456 ms gives 01'23"456.
    const qint64 minutes = (ms / 60000) % 100;
    const qint64 seconds = (ms / 1000) % 60;
    const qint64 millis = ms % 1000;
    return QByteArray::number(minutes).rightJustified(2, '0') + '\'' +
           QByteArray::number(seconds).rightJustified(2, '0') + '"' +
           QByteArray::number(millis).rightJustified(3, '0');
}

QByteArray record(char lane, bool alert, qint64 ms, const Switches& switches, char id) {
    QByteArray flags;
    // Flags go out in the order of the Switch enum, so reordering the enum changes the record.
    for (bool closed : switches)
        flags.append(closed ? status::kSwitchClosed : '-');
    return status::wholeRecord(lane, alert, timeText(ms), flags, id);
}

bool scenarioFromName(const QString& name, Scenario& out) {
    static const QList<QPair<QString, Scenario>> names = {
        {QStringLiteral("race"), Scenario::Race},
        {QStringLiteral("false-start"), Scenario::FalseStart},
        {QStringLiteral("switches"), Scenario::Switches},
        {QStringLiteral("silence"), Scenario::Silence},
        {QStringLiteral("garbage"), Scenario::Garbage},
    };
    for (const auto& [n, s] : names) {
        if (n == name) {
            out = s;
            return true;
        }
    }
    return false;
}

Device::Device(Scenario scenario, char id, quint32 seed)
    : m_scenario(scenario), m_id(id), m_random(seed) {
    newHeat();
}

void Device::newHeat() {
    // Realistic speed climbing times: between 5 and 8 seconds.
    std::uniform_int_distribution<qint64> finish(5000, 8000);
    m_finishA = finish(m_random);
    m_finishB = finish(m_random);
    m_falseLaneA = std::uniform_int_distribution<int>(0, 1)(m_random) == 0;
}

QList<QByteArray> Device::at(qint64 ms) {
    // Cleared on each call, so lastWasUnterminated() speaks only of the latest chunk.
    m_unterminated = false;
    switch (m_scenario) {
    case Scenario::Race:
        return race(ms, false);
    case Scenario::FalseStart:
        return race(ms, true);
    case Scenario::Switches:
        return switches(ms);
    case Scenario::Silence:
        // Sending stops at 1500 ms, inside the 2000 ms ready phase, so the start signal is never
        // reached.
        return ms < kSilenceSendMs ? race(ms, false) : QList<QByteArray>{};
    case Scenario::Garbage:
        return garbage();
    }
    return {};
}

void Device::setHeats(const QList<std::array<bool, 2>>& heats) {
    m_heats = heats;
    m_heat = 0;
    // An empty list finishes the device at once, whereas never calling this lets the heats run
    // without end.
    m_finished = heats.isEmpty();
}

QList<QByteArray> Device::race(qint64 ms, bool falseStart) {
    if (m_finished)
        return {};
    qint64 t = ms - m_heatStart;
    // With finishes at 6000 and 7000 a heat lasts 2000 + 7000 + 4000 + 500 = 13500 ms, and its
    // reset begins at 13000.
    const qint64 heatLength = kReadyMs + qMax(m_finishA, m_finishB) + kHoldMs + kResetMs;
    if (t >= heatLength) {
        // The next heat starts at the time of this call, not at the computed end, so a late call
        // delays heats instead of skipping them.
        m_heatStart = ms;
        newHeat();
        t = 0;
        // Returning here once the list is used up keeps m_heat within m_heats for the lookup
        // below.
        if (!m_heats.isEmpty() && ++m_heat >= m_heats.size()) {
            m_finished = true;
            return {};
        }
    }
    const std::array<bool, 2> climbs =
        m_heats.isEmpty() ? std::array<bool, 2>{true, true} : m_heats[m_heat];
    const qint64 running = t - kReadyMs; // time since the start signal
    const bool resetting = t >= heatLength - kResetMs;
    Switches sw{};
    sw[Mode] = true; // the device is in competition mode
    sw[Start] = running >= 0 && running < kStartPulseMs;
    sw[Reset] = resetting;
    sw[ABottom] = running < 0 || resetting;
    sw[BBottom] = running < 0 || resetting;
    sw[ATop] = running >= m_finishA && !resetting;
    sw[BTop] = running >= m_finishB && !resetting;
    // The bound holds the time at zero while running is negative and freezes it at the lane's
    // finish.
    qint64 timeA = resetting ? 0 : qBound<qint64>(0, running, m_finishA);
    qint64 timeB = resetting ? 0 : qBound<qint64>(0, running, m_finishB);
    // A lane nobody climbs: on its pad, at zero, its top never touched.
    if (!climbs[0]) {
        timeA = 0;
        sw[ATop] = false;
        sw[ABottom] = true;
    }
    if (!climbs[1]) {
        timeB = 0;
        sw[BTop] = false;
        sw[BBottom] = true;
    }
    // A false start: one climber leaves the pad early; the device flags that lane from the
    // start signal until the reset.
    const bool falseA = falseStart && (m_falseLaneA || !climbs[1]) && climbs[0];
    const bool falseB = falseStart && !falseA && climbs[1];
    const bool alertA = falseA && running >= 0 && !resetting;
    const bool alertB = falseB && running >= 0 && !resetting;
    if (alertA)
        sw[ABottom] = false;
    if (alertB)
        sw[BBottom] = false;
    return {record('A', alertA, timeA, sw, m_id), record('B', alertB, timeB, sw, m_id)};
}

void HandDevice::ready() {
    m_ready = true;
    m_startMs = -1;
    m_topMs = {-1, -1};
    m_alert = {};
}

void HandDevice::start(qint64 ms) {
    // A repeated start signal keeps the first time; ready() or reset() must clear it before
    // another run.
    if (m_startMs < 0)
        m_startMs = ms;
    m_ready = false;
}

void HandDevice::top(int lane, qint64 ms) {
    // Only the first touch after a start counts, and lane must be 0 or 1 because it indexes the
    // array.
    if (m_startMs >= 0 && m_topMs[size_t(lane)] < 0)
        m_topMs[size_t(lane)] = ms;
}

void HandDevice::falseStart(int lane) {
    m_alert[size_t(lane)] = true;
}

void HandDevice::reset(qint64 ms) {
    // ready() leaves this value alone, so the reset switch stays closed for its full time even if
    // the climbers get ready meanwhile.
    m_resetUntil = ms + kResetMs;
    m_ready = false;
    m_startMs = -1;
    m_topMs = {-1, -1};
    m_alert = {};
}

QList<QByteArray> HandDevice::at(qint64 ms) {
    Switches sw{};
    sw[Mode] = true;
    sw[Reset] = ms < m_resetUntil;
    sw[Start] = m_startMs >= 0 && ms - m_startMs < kStartPulseMs;
    std::array<qint64, 2> time{};
    for (size_t i = 0; i < 2; ++i) {
        // An alert opens the lane's pad even before the start signal, while the other lane's stays
        // closed.
        sw[i == 0 ? ABottom : BBottom] = m_ready && !m_alert[i];
        sw[i == 0 ? ATop : BTop] = m_topMs[i] >= 0;
        if (m_startMs >= 0)
            time[i] = (m_topMs[i] >= 0 ? m_topMs[i] : ms) - m_startMs;
    }
    return {record('A', m_alert[0], time[0], sw, m_id), record('B', m_alert[1], time[1], sw, m_id)};
}

QList<QByteArray> Device::switches(qint64 ms) const {
    // Each switch closed in turn for a second, then all open for a second.
    const int turn = int((ms / 1000) % (SwitchCount + 1));
    Switches sw{};
    if (turn < SwitchCount)
        sw[turn] = true;
    return {record('A', false, 0, sw, m_id), record('B', false, 0, sw, m_id)};
}

QList<QByteArray> Device::garbage() {
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> byte(0, 255);
    auto randomBytes = [&](int length) {
        QByteArray b(length, '\0');
        for (char& c : b)
            c = char(byte(m_random));
        return b;
    };
    Switches sw{};
    QByteArray r;
    // Ten equally likely kinds, of which 8 and 9 fall to the default, so about one chunk in five
    // is a valid record.
    switch (kind(m_random)) {
    case 0: // random bytes, short
        r = randomBytes(std::uniform_int_distribution<int>(1, 40)(m_random));
        break;
    case 1: // a long run without a line feed
        r = randomBytes(std::uniform_int_distribution<int>(500, 5000)(m_random));
        // A stray line feed would end the run early, so each is replaced by another byte and the
        // length stays.
        r.replace('\n', 'x');
        m_unterminated = true;
        break;
    case 2: // too short to carry a device ID
        r = record('A', false, 1234, sw, m_id)
                .left(std::uniform_int_distribution<int>(1, 22)(m_random));
        break;
    case 3: // another device's ID
        // Flipping the lowest bit gives an ID that differs from m_id whatever its value.
        r = record('B', false, 4321, sw, char(m_id ^ 1));
        break;
    case 4: // lower-case lane letter and alert mark
        r = record('a', false, 1, sw, m_id);
        r[2] = 'o';
        break;
    case 5: // a carriage return alone
        r = "\r";
        break;
    case 6: // NUL and 0xFF inside a record
        r = record('A', true, 999, sw, m_id);
        // Both bytes overwrite digits of the time text, in the minutes and the seconds, so the
        // record keeps its length.
        r[5] = '\0';
        r[7] = char(0xFF);
        break;
    case 7: // overlong record
        r = record('B', false, 7777, sw, m_id) + randomBytes(2000).replace('\n', '-');
        break;
    default: // a valid record now and then
        r = record(byte(m_random) % 2 ? 'A' : 'B', false, byte(m_random) * 37, sw, m_id);
        break;
    }
    return {r};
}

} // namespace tavrena::sim
