#pragma once
// The tone: a sine of a given frequency and length. A tone is started and sounds on its
// own while the caller goes on; the caller is told on its own thread when it has ended. It
// is abstract so tests can record the calls and end the tones themselves.

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrena {

// Set to cut a tone short while a worker plays it.
struct ToneCut {
    std::mutex mutex;
    std::condition_variable wake;
    bool requested = false;
};

class Tone {
public:
    virtual ~Tone() = default;
    // Starts a tone and returns at once. `ended` runs on the calling thread's event loop when
    // the tone has ended (at once, later, when nothing could sound). A tone still sounding is
    // cut first, and its own `ended` never runs.
    virtual void Start(int frequency, int milliseconds, std::function<void()> ended) = 0;
    // True from Start until the tone has ended or been stopped.
    virtual bool Sounding() const = 0;
    // Silences the tone at once; its `ended` never runs.
    virtual void Stop() = 0;
    // True when the last tone that ended could not sound (no sound device, or a busy one);
    // read in its `ended`.
    virtual bool Silent() const { return false; }
};

// The machine's own tone: ALSA's "default" device on Linux, the system's Beep on Windows,
// played on a worker thread. The device is opened without waiting: where none can be
// opened, or it is busy, the tone ends at once, silently.
class SystemTone : public Tone {
public:
    SystemTone();
    ~SystemTone() override;
    void Start(int frequency, int milliseconds, std::function<void()> ended) override;
    bool Sounding() const override { return m_sounding; }
    void Stop() override;
    bool Silent() const override { return m_silent; }

    // Plays one tone on the calling thread, returning when it has ended (or at once, without
    // a device). Each call lasts the tone even on devices that take samples at once.
    static void Beep(int frequency, int milliseconds);

private:
    void join();

    QObject m_receiver; // lives on the starting thread: `ended` is delivered through it
    std::thread m_worker;
    std::function<void()> m_ended;
    unsigned m_generation = 0;
    bool m_sounding = false;
    bool m_silent = false;
    std::shared_ptr<ToneCut> m_cut; // shared with the worker
};

// 16-bit mono samples of a sine at `rate` samples a second, with a short fade at both
// ends so that the tone starts and stops without a click.
std::unique_ptr<short[]> toneSamples(int frequency, int milliseconds, int rate, long& count);

inline constexpr int kToneSampleRate = 48000;
inline constexpr int kToneFadeMs = 5;

} // namespace tavrena
