// The tone on Linux: a faded sine written to ALSA's "default" device.

#include "platform/tone_device.h"

#include <algorithm>
#include <alsa/asoundlib.h>

namespace tavrena::tone_device {

namespace {

// ALSA prints its own complaints (no card, no configuration) to stderr; a scoreboard
// without a sound card is normal, so they are dropped.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

bool play(int frequency, int milliseconds, ToneCut* cut) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    snd_lib_error_set_handler(quietAlsa);
    snd_pcm_t* pcm = nullptr;
    // Opened without waiting: a device held by another program means no tone, not a wait.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return false;
    // Writes then wait for room in the device's buffer, on this worker thread only.
    if (snd_pcm_nonblock(pcm, 0) < 0 ||
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                           kToneSampleRate, 1, 100000) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    long count = 0;
    const auto samples = toneSamples(frequency, milliseconds, kToneSampleRate, count);
    // In pieces of 20 ms, so that a cut is heard at once.
    const long piece = kToneSampleRate / 50;
    long done = 0;
    while (done < count && !cutRequested(cut)) {
        snd_pcm_sframes_t written =
            snd_pcm_writei(pcm, samples.get() + done, std::min(piece, count - done));
        if (written < 0)
            written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
        if (written < 0)
            break;
        done += written;
    }
    waitUntil(end, cut);
    if (cutRequested(cut))
        snd_pcm_drop(pcm);
    else
        snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return true;
}

} // namespace tavrena::tone_device
