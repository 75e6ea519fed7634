// The board asleep: when no tick can change anything, neither the refresh nor the alert
// timer wakes the process; the next record or click wakes them at the tick they would have
// given, so that every timing stays as it was. While the refresh runs, the LAN link's
// datagrams wait for its tick: the captions change only there, and each datagram keeps the
// time it came for the recording, so the board wakes once a tick rather than once more for
// each datagram. Asleep, a datagram wakes it as before.

#include "platform/tludpcomponent.h"
#include "window/constants.h"
#include "window/unit1.h"

#include <QTimer>

namespace tavrena {

namespace {
// The asleep alert timer stays armed, this far ahead: a record wakes it long before.
constexpr int kAsleepMs = 24 * 60 * 60 * 1000;
// After a wake-up with a link's notice shown, the refresh runs at least this long, so that the
// link's state is looked at again (the device gone, bytes that stopped) before it sleeps.
constexpr qint64 kLinkSettleMs = 3000;

// What remains of the current period of a timer of `interval` whose rhythm started at
// `from`, at `now`: 1 to `interval` ms.
int restOfPeriod(qint64 from, qint64 now, int interval) {
    return int(interval - (now - from) % interval);
}
} // namespace

bool TForm1::refreshCanSleep() const {
    // No record for longer than the grey delay (the lanes are grey, the alert held, the
    // captions show the last records, a finish of the event long settled) and no torn serial
    // line waiting to be dropped.
    if (!board().alertHeld() ||
        (Links->Conn_mode() == LinkController::Mode::COM && !Links->Rx_text.isEmpty()))
        return false;
    // A link that still says records come in says otherwise at one of its next looks, by
    // time: asleep before that, the page would say so for good.
    if (Links->status().state == link::State::Live)
        return false;
    // No notice in the switch line's place, or the link's own that can change only with an
    // event (which wakes the tick that shows it): the refresh runs on for a few seconds after
    // the last record, byte, datagram or notice, while the link's state still follows by time.
    if (board().linkNotice().isEmpty())
        return true;
    return m_toneNotice.isEmpty() && Links->settled() &&
           m_tickClock.elapsed() - m_wokenAt >= kLinkSettleMs;
}

void TForm1::refreshTicked() {
    m_refreshAt = m_tickClock.elapsed();
    if (refreshCanSleep()) {
        Timer1->stop();
        m_refreshAsleep = true;
        return;
    }
    // The timer keeps its own schedule from here; a wake-up started it for the rest of a
    // period.
    if (!Timer1->isActive() || Timer1->interval() != kRefreshIntervalMs)
        Timer1->start(kRefreshIntervalMs);
}

void TForm1::wakeRefresh() {
    m_wokenAt = m_tickClock.elapsed();
    if (!m_refreshAsleep)
        return;
    m_refreshAsleep = false;
    Timer1->start(restOfPeriod(m_refreshAt, m_tickClock.elapsed(), kRefreshIntervalMs));
}

// Follows the refresh timer, whoever starts or stops it.
void TForm1::readLanAtTick(bool running) {
    // Where the system does not stamp arrivals, a datagram's time is the time it is read: the
    // event loop reads each at once, and the tick finds none waiting.
    LUDP->SetWatched(!running || !LUDP->StampsArrivals());
}

void TForm1::startAlertTimer() {
    m_alertAsleep = false;
    m_alertArmedAt = m_tickClock.elapsed();
    Timer2->start(kAlertIntervalMs);
}

void TForm1::sleepAlert() {
    m_alertAsleep = true;
    Timer2->start(kAsleepMs);
}

void TForm1::wakeAlert() {
    if (!m_alertAsleep || board().alertHeld())
        return;
    m_alertAsleep = false;
    Timer2->start(restOfPeriod(m_alertArmedAt, m_tickClock.elapsed(), kAlertIntervalMs));
}

} // namespace tavrena
