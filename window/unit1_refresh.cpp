// The refresh tick: the LAN link's datagrams, lane captions, the switch line and the
// staleness count, every 10 ms while anything can change (unit1_sleep.cpp).

#include "platform/tludpcomponent.h"
#include "window/event_view.h"
#include "window/unit1.h"

#include <QTimer>

namespace tavrena {

// The timer keeps its own 10 ms schedule while the tick runs: Qt rounds every timer wait up
// to a whole millisecond, so re-arming it after each tick made the tick 10.5 to 10.9 ms
// apart and the lanes grey a tenth of a second late. Qt never starts a tick inside a
// running one, and ticks missed while the thread was busy are not made up.
void TForm1::Timer1Timer(QObject* /*Sender*/) {
    // The datagrams that came since the last tick, each recorded at the time it came.
    if (LUDP->StampsArrivals())
        LUDP->readWaiting();
    // The links' part of the tick follows the board's step (the document's `refreshed`),
    // before the page is handed the tick's picture.
    m_document.refreshTick();
    if (m_event)
        m_event->tick();
    refreshTicked();
}

} // namespace tavrena
