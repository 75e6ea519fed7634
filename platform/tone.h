#pragma once
// The tone: a sine of a given frequency and length. Beep returns only when the tone has
// ended. It is abstract so tests can record the calls instead of sounding.

#include <memory>

namespace tavrena {

class Tone {
public:
    virtual ~Tone() = default;
    virtual void Beep(int frequency, int milliseconds) = 0;
};

// The machine's own tone: ALSA's "default" device on Linux, the system's Beep on Windows.
// Where no audio device can be opened it returns at once, silently.
class SystemTone : public Tone {
public:
    void Beep(int frequency, int milliseconds) override;
};

// 16-bit mono samples of a sine at `rate` samples a second, with a short fade at both
// ends so that the tone starts and stops without a click.
std::unique_ptr<short[]> toneSamples(int frequency, int milliseconds, int rate, long& count);

inline constexpr int kToneSampleRate = 48000;
inline constexpr int kToneFadeMs = 5;

} // namespace tavrena
