// The one way a record enters the scoreboard, shared by the serial and the LAN link.

#include "core/status_record.h"
#include "record/recorder.h"
#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <cstring>

namespace tavrena {

namespace {
// The lane keeps its own copy of the record's bytes, in the room it already has.
void keep(QByteArray& lane, QByteArrayView rec) {
    lane.resize(rec.size());
    std::memcpy(lane.data(), rec.data(), size_t(rec.size()));
}
} // namespace

void TForm1::Intake_record(QByteArrayView R) {
    if (m_recorder)
        m_recorder->take(R);
    Stale_count = 0;
    m_alertHeld = false;
    const char lane = record::laneLetter(R);
    if (lane == 'A')
        keep(Data_A, R);
    if (lane == 'B')
        keep(Data_B, R);
    // Only lane A brings the colours back, for both lanes together.
    if (lane == 'A' && Label1->fontColor() != kYellow) {
        Label1->setFontColor(kYellow);
        Label2->setFontColor(kLime);
    }
}

} // namespace tavrena
