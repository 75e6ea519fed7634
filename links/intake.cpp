// The one way a record enters the scoreboard, shared by the serial and the LAN link.

#include "app/constants.h"
#include "app/tlabel.h"
#include "app/unit1.h"
#include "links/status_record.h"

namespace tavrena {

void TForm1::Intake_record(const QByteArray& R) {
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
