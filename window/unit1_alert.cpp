// The alert tick, the tone test and the lane display switches.

#include "core/alert.h"
#include "platform/tone.h"
#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QTimer>

namespace tavrena {

namespace {
// One lane's step: the background first, then the tone, which holds the thread.
void alertLane(TLabel* label, const QByteArray& rec, char letter, bool& beepReady, Tone& tone,
               int frequency) {
    const alert::LaneStep step =
        alert::laneStep(rec, letter, label->color() != kBlack, beepReady, !label->isHidden());
    label->setColor(step.red ? kRed : kBlack);
    beepReady = step.beepReady;
    if (step.sound)
        tone.Beep(frequency, kAlertToneMs);
}
} // namespace

void TForm1::Timer2Timer(QObject* /*Sender*/) {
    Timer2->stop();
    alertLane(Label1, Data_A, 'A', Beep_ready, *m_tone, Beep_freq);
    alertLane(Label2, Data_B, 'B', Beep_ready, *m_tone, Beep_freq);
    publishPicture();
    Timer2->start();
}

void TForm1::Button2Click(QObject* /*Sender*/) {
    m_tone->Beep(Beep_freq, kTestToneMs);
}

void TForm1::AstopkyEnableClick(QObject* /*Sender*/) {
    Label1->setVisible(Label1->isHidden());
}

void TForm1::BstopkyEnableClick(QObject* /*Sender*/) {
    Label2->setVisible(Label2->isHidden());
}

} // namespace tavrena
