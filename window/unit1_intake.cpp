// The one way a record enters the scoreboard, shared by the serial and the LAN link.

#include "core/status_record.h"
#include "record/recorder.h"
#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

namespace tavrena {

void TForm1::Intake_record(const QByteArray& R) {
    if (m_recorder)
        m_recorder->take(R);
    Stale_count = 0;
    const char lane = record::laneLetter(R);
    if (lane == 'A')
        Data_A = R;
    if (lane == 'B')
        Data_B = R;
    // Only lane A brings the colours back, for both lanes together.
    if (lane == 'A' && Label1->fontColor() != kYellow) {
        Label1->setFontColor(kYellow);
        Label2->setFontColor(kLime);
    }
}

} // namespace tavrena
