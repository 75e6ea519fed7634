#include "platform/tone.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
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

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the thread that cuts a tone and the worker that plays it.
bool cutRequested(std::mutex& mutex, const bool& requested) {
    std::lock_guard lock(mutex);
    return requested;
}

#ifndef _WIN32
// ALSA prints its own complaints (no card, no configuration) to stderr; a scoreboard
// without a sound card is normal, so they are dropped.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif

} // namespace

// Plays on the calling thread until the tone has ended or `cut` says to stop; returns false
// when no device could be opened (nothing sounded).
template <class Cut> static bool playTone(int frequency, int milliseconds, Cut* cut) {
    const auto cutNow = [cut] { return cut && cutRequested(cut->mutex, cut->requested); };
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    // Some devices (files, null) take every sample at once: the tone still lasts its length.
    const auto waitOut = [&] {
        if (!cut) {
            std::this_thread::sleep_until(end);
            return;
        }
        std::unique_lock lock(cut->mutex);
        cut->wake.wait_until(lock, end, [cut] { return cut->requested; });
    };
#ifdef _WIN32
    ::Beep(static_cast<DWORD>(frequency), static_cast<DWORD>(milliseconds));
    (void)cutNow;
    (void)waitOut;
    return true;
#else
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
    while (done < count && !cutNow()) {
        snd_pcm_sframes_t written =
            snd_pcm_writei(pcm, samples.get() + done, std::min(piece, count - done));
        if (written < 0)
            written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
        if (written < 0)
            break;
        done += written;
    }
    waitOut();
    if (cutNow())
        snd_pcm_drop(pcm);
    else
        snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
    return true;
#endif
}

void SystemTone::Beep(int frequency, int milliseconds) {
    if (frequency <= 0 || milliseconds <= 0)
        return;
    playTone<Cut>(frequency, milliseconds, nullptr);
}

SystemTone::SystemTone() = default;

SystemTone::~SystemTone() {
    Stop();
}

void SystemTone::Start(int frequency, int milliseconds, std::function<void()> ended) {
    Stop();
    const unsigned generation = ++m_generation;
    m_sounding = true;
    m_ended = std::move(ended);
    m_cut = std::make_shared<Cut>();
    m_worker = std::thread([this, cut = m_cut, frequency, milliseconds, generation] {
        if (frequency > 0 && milliseconds > 0)
            playTone(frequency, milliseconds, cut.get());
        // The last thing the worker does; the receiver delivers it on the starting thread.
        QMetaObject::invokeMethod(
            &m_receiver,
            [this, generation] {
                if (generation != m_generation || !m_sounding)
                    return;
                join();
                m_sounding = false;
                const std::function<void()> ended = std::move(m_ended);
                m_ended = nullptr;
                if (ended)
                    ended();
            },
            Qt::QueuedConnection);
    });
}

void SystemTone::Stop() {
    if (m_cut) {
        std::lock_guard lock(m_cut->mutex);
        m_cut->requested = true;
        m_cut->wake.notify_all();
    }
    join();
    ++m_generation; // an end already on its way is not delivered
    m_sounding = false;
    m_ended = nullptr;
}

void SystemTone::join() {
    if (m_worker.joinable())
        m_worker.join();
}

} // namespace tavrena
