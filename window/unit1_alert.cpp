// The alert tick, the tone test and the lane display switches.

#include "platform/tone.h"
#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QTimer>
#include <functional>

namespace tavrena {

void TForm1::Timer2Timer(QObject* /*Sender*/) {
    // Held since the lanes turned grey: neither lane blinks nor sounds until a record comes,
    // and the timer keeps its rhythm.
    if (m_board.alertHeld()) {
        paint(m_board.alertTick().changed);
        publishPicture();
        // Nothing blinks until a record comes, which wakes the timer at its rhythm.
        sleepAlert();
        return;
    }
    // The next tick comes a whole interval after this one, or after the tone it sounds has
    // ended; meanwhile the refresh, the links and the other lane go on.
    Timer2->stop();
    const std::function<void()> rearm = [this] { startAlertTimer(); };
    const AlertStep step = m_board.alertTick();
    // Each lane's background first, then its tone, which sounds on its own while the tick
    // goes on; lane A before lane B.
    paint(step.changed & kLaneAChanged);
    if (step.sound == 'A')
        m_tone->Start(Beep_freq, kAlertToneMs, rearm);
    paint(step.changed & kLaneBChanged);
    if (step.sound == 'B')
        m_tone->Start(Beep_freq, kAlertToneMs, rearm);
    publishPicture();
    if (!step.sound)
        startAlertTimer();
}

void TForm1::Button2Click(QObject* /*Sender*/) {
    // A click while a tone sounds adds nothing: clicks do not queue up tones.
    if (!m_tone->Sounding())
        m_tone->Start(Beep_freq, kTestToneMs, {});
}

void TForm1::AstopkyEnableClick(QObject* /*Sender*/) {
    paint(m_board.toggleLane('A'));
    wakeRefresh(); // which hands the picture on
}

void TForm1::BstopkyEnableClick(QObject* /*Sender*/) {
    paint(m_board.toggleLane('B'));
    wakeRefresh();
}

} // namespace tavrena
