// The alert tick, the tone test and the lane display switches.

#include "platform/tone.h"
#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QTimer>
#include <cstdio>

namespace tavrena {

void TForm1::Timer2Timer(QObject* /*Sender*/) {
    // Held since the lanes turned grey: neither lane blinks nor sounds until a record comes,
    // and the timer keeps its rhythm.
    if (m_document.board().alertHeld()) {
        m_document.alertTick();
        // Nothing blinks until a record comes, which wakes the timer at its rhythm.
        sleepAlert();
        return;
    }
    // The next tick comes a whole interval after this one, or after the tone it sounds has
    // ended (soundAlert); meanwhile the refresh, the links and the other lane go on.
    Timer2->stop();
    if (!m_document.alertTick())
        startAlertTimer();
}

// The lane's background is red by now; its tone sounds on its own while the tick goes on.
void TForm1::soundAlert() {
    m_tone->Start(Beep_freq, kAlertToneMs, [this] {
        toneEnded();
        startAlertTimer();
    });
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
    m_document.setLinkNotice(m_toneNotice);
    wakeRefresh();
    QTimer::singleShot(kToneNoticeMs, this, [this] {
        m_toneNotice.clear();
        m_document.setLinkNotice(m_linkNotice);
        wakeRefresh();
    });
}

void TForm1::AstopkyEnableClick(QObject* /*Sender*/) {
    m_document.toggleLane('A');
    wakeRefresh(); // which hands the picture on
}

void TForm1::BstopkyEnableClick(QObject* /*Sender*/) {
    m_document.toggleLane('B');
    wakeRefresh();
}

} // namespace tavrena
