#pragma once
// The system's half of the tone (tone_posix.cpp, tone_win32.cpp) and what both halves share.

#include "platform/tone.h"

#include <chrono>

namespace tavrena::tone_device {

using Clock = std::chrono::steady_clock;

// Plays one tone on the calling thread until it has ended or `cut` (may be null) says to
// stop; returns false when nothing could sound (no device), at once.
bool play(int frequency, int milliseconds, ToneCut* cut);

// Whether the tone has been cut.
bool cutRequested(ToneCut* cut);

// Waits until `end` or, with a `cut`, until the tone is cut, whichever comes first: a
// device that takes the samples at once (a file, a null device) still makes the tone last
// its length.
void waitUntil(Clock::time_point end, ToneCut* cut);

} // namespace tavrena::tone_device
