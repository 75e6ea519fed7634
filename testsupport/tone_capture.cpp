/*
 * Writes an ALSA configuration that diverts the default device into a raw file, then measures the
 * tone from that file's samples. The configuration must be in place before the player opens the
 * device, and measure() reads whatever the file holds at that moment.
 */
#include "testsupport/tone_capture.h"

#include "platform/tone.h"

#include <QFile>
#include <cmath>

namespace tavrena::test {

ToneCapture::ToneCapture() {
    QFile f(configPath());
    if (!f.open(QIODevice::WriteOnly))
        return;
    // The null slave discards the sound after the file plugin has copied it.
    f.write(QStringLiteral("pcm.!default {\n"
                           "  type file\n"
                           "  slave { pcm { type null } }\n"
                           "  file \"%1\"\n"
                           "  format \"raw\"\n"
                           "}\n")
                .arg(rawPath())
                .toUtf8());
    m_ok = true;
}

ToneCapture::Measured ToneCapture::measure() const {
    Measured m;
    QFile capture(rawPath());
    if (!capture.open(QIODevice::ReadOnly))
        return m;
    const QByteArray bytes = capture.readAll();
    const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
    const qsizetype count = bytes.size() / 2;
    m.seconds = double(count) / kToneSampleRate;
    // Skipped at both ends; at 44100 Hz a 5 ms fade would give 221 samples.
    const qsizetype fade = kToneSampleRate * kToneFadeMs / 1000 + 1;
    qsizetype first = -1;
    qsizetype last = -1;
    int crossings = 0;
    for (qsizetype i = fade + 1; i < count - fade; ++i) {
        m.peak = std::max(m.peak, std::abs(double(samples[i])));
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
    }
    // The first rising crossing only starts the count, so `crossings` is whole periods: 10 over
    // 441 samples at 44100 Hz is 1000 Hz.
    if (crossings > 0)
        m.frequency = crossings * double(kToneSampleRate) / double(last - first);
    return m;
}

} // namespace tavrena::test
