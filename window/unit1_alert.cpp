// The alert tick, the tone test and the lane display switches.

#include "platform/tone.h"
#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QTimer>
#include <cstdio>
#include <functional>

namespace tavrena {

void TForm1::Timer2Timer(QObject* /*Sender*/) {
    // Held since the lanes turned grey: neither lane blinks nor sounds until a record comes,
    // and the timer keeps its rhythm.
    if (m_board.alertHeld()) {
        paint(m_board.alertTick().changed);
        publishPicture();
        return;
    }
    // The next tick comes a whole interval after this one, or after the tone it sounds has
    // ended; meanwhile the refresh, the links and the other lane go on.
    Timer2->stop();
    const std::function<void()> rearm = [this] {
        toneEnded();
        Timer2->start();
    };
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
        Timer2->start();
}

void TForm1::Button2Click(QObject* /*Sender*/) {
    // A click while a tone sounds adds nothing: clicks do not queue up tones.
    if (!m_tone->Sounding())
        m_tone->Start(Beep_freq, kTestToneMs, [this] { toneEnded(); });
}

void TForm1::toneEnded() {
    if (m_toneSaid || !m_tone->Silent())
        return;
    m_toneSaid = true;
    std::fprintf(stderr, "tavrena: the tone cannot sound: no sound device, or it is busy; the "
                         "lanes blink as they should\n");
    m_toneNotice = QStringLiteral("Zvuk nelze přehrát (chybí zvukové zařízení)");
    paint(m_board.setLinkNotice(m_toneNotice));
    QTimer::singleShot(kToneNoticeMs, this, [this] {
        m_toneNotice.clear();
        paint(m_board.setLinkNotice(m_linkNotice));
    });
}

void TForm1::AstopkyEnableClick(QObject* /*Sender*/) {
    paint(m_board.toggleLane('A'));
}

void TForm1::BstopkyEnableClick(QObject* /*Sender*/) {
    paint(m_board.toggleLane('B'));
}

} // namespace tavrena
