/*
 * Computes sine samples and plays tones on a worker thread that can be cut short. Start hands the
 * blocking play call to the worker, which then queues a closure to m_receiver, so the flags and
 * the callback change only on the receiver's thread. The worker shares the ToneCut, guarded by its
 * mutex, and the generation number exposes a closure from an earlier tone.
 */
#include "platform/tone.h"

#include "platform/tone_device.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

namespace tavrena {

std::unique_ptr<short[]> toneSamples(int frequency, int milliseconds, int rate, long& count) {
    count = static_cast<long>(rate) * milliseconds / 1000;
    auto samples = std::make_unique<short[]>(count > 0 ? count : 1);
    const long fade = static_cast<long>(rate) * kToneFadeMs / 1000;
    const double step = 2.0 * std::numbers::pi * frequency / rate;
    for (long i = 0; i < count; ++i) {
        double gain = 0.8;
        // At 48000 samples a second the fade is 240 samples: sample 0 has gain 0, sample 120 has
        // 0.4.
        if (fade > 0 && i < fade)
            gain *= static_cast<double>(i) / fade;
        else if (fade > 0 && count - 1 - i < fade)
            gain *= static_cast<double>(count - 1 - i) / fade;
        samples[i] = static_cast<short>(std::lround(32767.0 * gain * std::sin(step * i)));
    }
    return samples;
}

namespace tone_device {

bool cutRequested(ToneCut* cut) {
    if (!cut)
        return false;
    std::lock_guard lock(cut->mutex);
    return cut->requested;
}

void waitUntil(Clock::time_point end, ToneCut* cut) {
    if (!cut) {
        std::this_thread::sleep_until(end);
        return;
    }
    std::unique_lock lock(cut->mutex);
    // The predicate covers spurious wake-ups and a cut requested before the wait began.
    cut->wake.wait_until(lock, end, [cut] { return cut->requested; });
}

} // namespace tone_device

void SystemTone::Beep(int frequency, int milliseconds) {
    if (frequency <= 0 || milliseconds <= 0)
        return;
    tone_device::play(frequency, milliseconds, nullptr);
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
    m_cut = std::make_shared<ToneCut>();
    m_worker = std::thread([this, cut = m_cut, frequency, milliseconds, generation] {
        // A tone without pitch or length counts as sounded, and its end still arrives through the
        // event loop.
        const bool sounded = frequency <= 0 || milliseconds <= 0 ||
                             tone_device::play(frequency, milliseconds, cut.get());
        // The last thing the worker does; the receiver delivers it on the starting thread.
        QMetaObject::invokeMethod(
            &m_receiver,
            [this, generation, sounded] {
                if (generation != m_generation || !m_sounding)
                    return;
                join();
                m_sounding = false;
                m_silent = !sounded;
                // Moved out first, since the callback may call Start, which replaces m_ended.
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
    // Joined only after the lock is released: a waiting worker needs the mutex to wake.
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
