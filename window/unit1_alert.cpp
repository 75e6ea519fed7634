// The alert tick, the tone test and the lane display switches.

#include "core/alert.h"
#include "platform/tone.h"
#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QTimer>
#include <functional>

namespace tavrena {

namespace {
// One lane's step: the background first, then the tone, which sounds on its own while the
// tick goes on. Returns whether this lane started the tone.
bool alertLane(TLabel* label, const QByteArray& rec, char letter, bool& beepReady, Tone& tone,
               int frequency, const std::function<void()>& ended) {
    const alert::LaneStep step =
        alert::laneStep(rec, letter, label->color() != kBlack, beepReady, !label->isHidden());
    label->setColor(step.red ? kRed : kBlack);
    beepReady = step.beepReady;
    if (step.sound)
        tone.Start(frequency, kAlertToneMs, ended);
    return step.sound;
}
} // namespace

void TForm1::holdAlert() {
    m_alertHeld = true;
    Label1->setColor(kBlack);
    Label2->setColor(kBlack);
}

void TForm1::Timer2Timer(QObject* /*Sender*/) {
    // No record for as long as the lanes took to turn grey: an alert from the last record
    // is stale, so neither lane blinks nor sounds until a record comes. The shared tone
    // flag is kept, so the alert goes on as before once records arrive.
    if (m_alertHeld) {
        holdAlert();
        publishPicture();
        return;
    }
    // The next tick comes a whole interval after this one, or after the tone it sounds has
    // ended; meanwhile the refresh, the links and the other lane go on.
    Timer2->stop();
    const std::function<void()> rearm = [this] { Timer2->start(); };
    bool sounding = alertLane(Label1, Data_A, 'A', Beep_ready, *m_tone, Beep_freq, rearm);
    sounding = alertLane(Label2, Data_B, 'B', Beep_ready, *m_tone, Beep_freq, rearm) || sounding;
    publishPicture();
    if (!sounding)
        Timer2->start();
}

void TForm1::Button2Click(QObject* /*Sender*/) {
    // A click while a tone sounds adds nothing: clicks do not queue up tones.
    if (!m_tone->Sounding())
        m_tone->Start(Beep_freq, kTestToneMs, {});
}

void TForm1::AstopkyEnableClick(QObject* /*Sender*/) {
    Label1->setVisible(Label1->isHidden());
}

void TForm1::BstopkyEnableClick(QObject* /*Sender*/) {
    Label2->setVisible(Label2->isHidden());
}

} // namespace tavrena
