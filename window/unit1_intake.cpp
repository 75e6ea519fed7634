// The one way a record enters the scoreboard, shared by the serial and the LAN link.

#include "record/recorder.h"
#include "window/event_view.h"
#include "window/unit1.h"

namespace tavrena {

void TForm1::Intake_record(QByteArrayView R) {
    if (m_recorder)
        m_recorder->take(R);
    paint(m_board.take(R));
    if (m_event)
        m_event->take(R);
}

} // namespace tavrena
