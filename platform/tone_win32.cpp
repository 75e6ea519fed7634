// The tone on Windows: the system's Beep. A Beep cannot be stopped once it sounds, so the
// tone is played as Beeps of at most kSliceMs one after the other, and a cut is heard
// within one slice. A Beep that returns before its time (no speaker; Wine) is waited out,
// so the tone lasts its length either way.

#include "platform/tone_device.h"

#include <algorithm>
#include <windows.h>

namespace tavrena::tone_device {

namespace {
constexpr int kSliceMs = 100;
}

bool play(int frequency, int milliseconds, ToneCut* cut) {
    using Ms = std::chrono::milliseconds;
    const auto start = Clock::now();
    const auto end = start + Ms(milliseconds);
    for (auto sliceStart = start; sliceStart < end && !cutRequested(cut);
         sliceStart = Clock::now()) {
        const auto left = std::chrono::duration_cast<Ms>(end - sliceStart).count();
        const int slice = int(std::clamp<long long>(left, 1, kSliceMs));
        if (!::Beep(DWORD(frequency), DWORD(slice)) && sliceStart == start)
            return false; // nothing can sound: the tone ends at once
        waitUntil(std::min(end, sliceStart + Ms(slice)), cut);
    }
    return true;
}

} // namespace tavrena::tone_device
