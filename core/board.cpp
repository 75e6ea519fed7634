#include "core/board.h"

#include "core/alert.h"
#include "core/charset.h"
#include "core/refresh.h"
#include "core/status_record.h"

#include <cstring>

namespace tavrena {

namespace {

constexpr char kStartRecordA[] = "APL_00'00\"000";
constexpr char kStartRecordB[] = "BPL_00'00\"000";

// The lane keeps its own copy of the record's bytes, in the room it already has.
void keep(QByteArray& lane, QByteArrayView record) {
    lane.resize(record.size());
    if (!record.isEmpty())
        std::memcpy(lane.data(), record.data(), size_t(record.size()));
}

// Sets `field` and says whether it changed, as the flag `part`.
template <typename T> unsigned set(T& field, const T& value, unsigned part) {
    if (field == value)
        return kNothingChanged;
    field = value;
    return part;
}

} // namespace

Board::Board() : Data_A(kStartRecordA), Data_B(kStartRecordB), m_switchColour(colour::silver) {
    m_shown.a.text = charset::text(refresh::laneCaption('A', Data_A));
    m_shown.b.text = charset::text(refresh::laneCaption('B', Data_B));
    m_shown.info.color = m_switchColour;
    m_shown.a.status = m_watchA.tick(Data_A, Data_A, false);
    m_shown.b.status = m_watchB.tick(Data_B, Data_A, false);
}

unsigned Board::take(QByteArrayView record) {
    Stale_count = 0;
    m_alertHeld = false;
    const char lane = status::laneLetter(record);
    if (lane == 'A')
        keep(Data_A, record);
    if (lane == 'B')
        keep(Data_B, record);
    // Only lane A brings the colours back, for both lanes together.
    if (lane != 'A' || m_coloured)
        return kNothingChanged;
    m_coloured = true;
    return set(m_shown.a.color, colour::yellow, kLaneAChanged) |
           set(m_shown.b.color, colour::lime, kLaneBChanged);
}

unsigned Board::refreshTick() {
    unsigned changed =
        set(m_shown.a.text, charset::text(refresh::laneCaption('A', Data_A)), kLaneAChanged) |
        set(m_shown.b.text, charset::text(refresh::laneCaption('B', Data_B)), kLaneBChanged);
    if (m_notice.isEmpty()) {
        const refresh::SwitchLine line = refresh::switchLine(Data_A);
        if (line.fontColour)
            m_switchColour = *line.fontColour;
        changed |=
            set(m_shown.info, InfoPicture{charset::text(line.text), m_switchColour}, kInfoChanged);
    } else {
        changed |= set(m_shown.info, InfoPicture{m_notice, colour::red}, kInfoChanged);
    }
    if (refresh::staleStep(Stale_count)) {
        m_coloured = false;
        changed |= set(m_shown.a.color, colour::grey, kLaneAChanged) |
                   set(m_shown.b.color, colour::grey, kLaneBChanged) | holdAlert();
    }
    return changed |
           set(m_shown.a.status, m_watchA.tick(Data_A, Data_A, m_alertHeld), kLaneAChanged) |
           set(m_shown.b.status, m_watchB.tick(Data_B, Data_A, m_alertHeld), kLaneBChanged);
}

unsigned Board::holdAlert() {
    m_alertHeld = true;
    return set(m_shown.a.background, colour::black, kLaneAChanged) |
           set(m_shown.b.background, colour::black, kLaneBChanged);
}

AlertStep Board::alertTick() {
    // No record for as long as the lanes took to turn grey: an alert from the last record
    // is stale. The shared tone flag is kept, so the alert goes on as before once records
    // arrive.
    if (m_alertHeld)
        return {holdAlert(), '\0'};
    AlertStep step;
    const auto lane = [&](LanePicture& shown, const QByteArray& record, char letter,
                          unsigned part) {
        const alert::LaneStep s = alert::laneStep(record, letter, shown.background != colour::black,
                                                  Beep_ready, shown.visible);
        step.changed |= set(shown.background, s.red ? colour::red : colour::black, part);
        Beep_ready = s.beepReady;
        if (s.sound)
            step.sound = letter;
    };
    lane(m_shown.a, Data_A, 'A', kLaneAChanged);
    lane(m_shown.b, Data_B, 'B', kLaneBChanged);
    return step;
}

unsigned Board::toggleLane(char letter) {
    LanePicture& lane = letter == 'A' ? m_shown.a : m_shown.b;
    lane.visible = !lane.visible;
    return letter == 'A' ? kLaneAChanged : kLaneBChanged;
}

unsigned Board::showBothLanes() {
    return set(m_shown.a.visible, true, kLaneAChanged) |
           set(m_shown.b.visible, true, kLaneBChanged);
}

unsigned Board::setLinkNotice(const QString& notice) {
    const bool was = !m_notice.isEmpty();
    m_notice = notice;
    // Given back: the switch line's colour at once, its text at the next refresh tick.
    if (was && notice.isEmpty())
        return set(m_shown.info.color, m_switchColour, kInfoChanged);
    return kNothingChanged;
}

} // namespace tavrena
