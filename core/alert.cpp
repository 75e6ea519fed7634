#include "core/alert.h"

#include "core/status_record.h"

namespace tavrena::alert {

LaneStep laneStep(QByteArrayView rec, char letter, bool red, bool beepReady, bool visible) {
    if (!status::hasAlertMark(rec, letter))
        return {false, true, false};
    if (red)
        return {false, beepReady, false};
    // Black phase turns red; the red phase takes the tone if the shared flag still allows it,
    // and clears the flag even when the lane is hidden and stays silent.
    if (!beepReady)
        return {true, false, false};
    return {true, false, visible};
}

} // namespace tavrena::alert
