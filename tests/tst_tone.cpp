// The real tone through ALSA, captured by a file device instead of a sound card: its
// frequency and length are measured from the samples.

#include "platform/tone.h"
#include "testsupport/testsupport.h"
#include "testsupport/tone_capture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

struct Measured : ToneCapture::Measured {
    qint64 callMs = 0;
};

// Plays one tone through an ALSA configuration that writes the stream to a file, in a
// child process so that every tone starts from a freshly read configuration.
Measured playAndMeasure(int frequency, int ms) {
    Measured m;
    ToneCapture capture;
    if (!capture.isValid())
        return m;
    const ChildResult r = runChild(u"tone %1 %2"_s.arg(frequency).arg(ms), 15000,
                                   {u"ALSA_CONFIG_PATH="_s + capture.configPath()});
    const int at = r.output.indexOf("call ms ");
    if (r.exitCode != 0 || at < 0)
        return m;
    m.callMs = r.output.mid(at + 8).split('\n').first().toLongLong();
    static_cast<ToneCapture::Measured&>(m) = capture.measure();
    return m;
}

} // namespace

class TstTone : public QObject {
    Q_OBJECT
private slots:
    void captured_data();
    void captured();
    void noDeviceReturnsAtOnce();
    void fadesAtBothEnds();
};

void TstTone::captured_data() {
    QTest::addColumn<int>("ms");
    QTest::newRow("alert tone, 1000 ms") << 1000;
    QTest::newRow("tone test, 500 ms") << 500;
}

void TstTone::captured() {
    QFETCH(int, ms);
    const Measured m = playAndMeasure(2500, ms);
    QVERIFY2(std::abs(m.frequency - 2500) <= 25, qPrintable(QString::number(m.frequency)));
    QVERIFY2(std::abs(m.seconds * 1000 - ms) <= ms * 0.01, qPrintable(QString::number(m.seconds)));
    QVERIFY(m.peak > 10000); // audible, not silence
    // The call returns only when the tone has ended, even on a device that drains at once.
    QVERIFY2(m.callMs >= ms, qPrintable(QString::number(m.callMs)));
    QVERIFY2(m.callMs < ms + 400, qPrintable(QString::number(m.callMs)));
}

void TstTone::noDeviceReturnsAtOnce() {
    QTemporaryDir dir;
    const QString conf = dir.filePath(u"empty.conf"_s);
    QFile f(conf);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("# no devices at all\n");
    f.close();
    const ChildResult r = runChild(u"tone 2500 1000"_s, 15000, {u"ALSA_CONFIG_PATH="_s + conf});
    QCOMPARE(r.exitCode, 0);
    const int at = r.output.indexOf("call ms ");
    QVERIFY(at >= 0);
    QVERIFY2(r.output.mid(at + 8).split('\n').first().toInt() < 100, r.output.constData());
    // ALSA's own complaints are kept off the terminal.
    QVERIFY2(!r.output.contains("ALSA"), r.output.constData());
}

void TstTone::fadesAtBothEnds() {
    long count = 0;
    const auto s = toneSamples(2500, 100, kToneSampleRate, count);
    QCOMPARE(count, 4800L);
    QVERIFY(std::abs(s[0]) < 100);
    QVERIFY(std::abs(s[count - 1]) < 100);
    int peakEarly = 0;
    for (int i = 0; i < 20; ++i)
        peakEarly = std::max(peakEarly, std::abs(int(s[i])));
    QVERIFY(peakEarly < 5000); // rises gently, no click
}

namespace {
int child(const QString& scenario) {
    const QStringList words = scenario.split(u' ');
    if (words.size() != 3 || words[0] != u"tone"_s)
        return 3;
    QElapsedTimer clock;
    clock.start();
    SystemTone::Beep(words[1].toInt(), words[2].toInt());
    std::printf("call ms %lld\n", static_cast<long long>(clock.elapsed()));
    return 0;
}
} // namespace

TAVRENA_TEST_MAIN(TstTone, child)
#include "tst_tone.moc"
