#pragma once
// An ALSA "default" device that writes what is played to a file, and the measures of the
// tone found in that file: for checking the real tone on a machine without a sound card.

#include <QString>
#include <QTemporaryDir>

namespace tavrena::test {

class ToneCapture {
public:
    ToneCapture();
    bool isValid() const { return m_ok; }
    // The file for ALSA_CONFIG_PATH.
    QString configPath() const { return m_dir.filePath(QStringLiteral("asound.conf")); }
    QString rawPath() const { return m_dir.filePath(QStringLiteral("capture.raw")); }

    struct Measured {
        double seconds = 0;   // length of what was played
        double frequency = 0; // from the rising zero crossings, away from the fades
        double peak = 0;
    };
    // Measures what has been played so far (16-bit mono at the tone's sample rate).
    Measured measure() const;

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

} // namespace tavrena::test
