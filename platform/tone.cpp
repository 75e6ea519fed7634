#include "platform/tone.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <alsa/asoundlib.h>
#endif

namespace tavrena {

std::unique_ptr<short[]> toneSamples(int frequency, int milliseconds, int rate, long& count) {
    count = static_cast<long>(rate) * milliseconds / 1000;
    auto samples = std::make_unique<short[]>(count > 0 ? count : 1);
    const long fade = static_cast<long>(rate) * kToneFadeMs / 1000;
    const double step = 2.0 * std::numbers::pi * frequency / rate;
    for (long i = 0; i < count; ++i) {
        double gain = 0.8;
        if (fade > 0 && i < fade)
            gain *= static_cast<double>(i) / fade;
        else if (fade > 0 && count - 1 - i < fade)
            gain *= static_cast<double>(count - 1 - i) / fade;
        samples[i] = static_cast<short>(std::lround(32767.0 * gain * std::sin(step * i)));
    }
    return samples;
}

#ifdef _WIN32

void SystemTone::Beep(int frequency, int milliseconds) {
    ::Beep(static_cast<DWORD>(frequency), static_cast<DWORD>(milliseconds));
}

#else

namespace {

// ALSA prints its own complaints (no card, no configuration) to stderr; a scoreboard
// without a sound card is normal, so they are dropped.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Returns false when no device could be opened.
bool playThroughAlsa(int frequency, int milliseconds) {
    snd_lib_error_set_handler(quietAlsa);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return false;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                           kToneSampleRate, 1, 100000) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    long count = 0;
    const auto samples = toneSamples(frequency, milliseconds, kToneSampleRate, count);
    long done = 0;
    while (done < count) {
        snd_pcm_sframes_t written = snd_pcm_writei(pcm, samples.get() + done, count - done);
        if (written < 0)
            written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
        if (written < 0)
            break;
        done += written;
    }
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return true;
}

} // namespace

void SystemTone::Beep(int frequency, int milliseconds) {
    if (frequency <= 0 || milliseconds <= 0)
        return;
    const auto start = std::chrono::steady_clock::now();
    // No device at all: return at once, the blink goes on silently.
    if (!playThroughAlsa(frequency, milliseconds))
        return;
    // Some devices (files, null) return from drain at once: the call still lasts the tone.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(milliseconds));
}

#endif

} // namespace tavrena
