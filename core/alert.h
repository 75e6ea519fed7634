#pragma once
// The alert tick's step for one lane, without widgets: given the lane's record, its blink
// phase, its visibility and the one tone flag both lanes share, it says the new phase, the
// new flag and whether to sound the tone.

#include <QByteArrayView>

namespace tavrena::alert {

struct LaneStep {
    bool red;       // background after the step: red (true) or black
    bool beepReady; // the shared tone flag after the step
    bool sound;     // sound the alert tone now (after the background has been set)
};

LaneStep laneStep(QByteArrayView rec, char letter, bool red, bool beepReady, bool visible);

} // namespace tavrena::alert
