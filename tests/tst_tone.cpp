// The real tone through ALSA, captured by a file device instead of a sound card: its
// frequency and length are measured from the samples.

#include "platform/tone.h"
#include "testsupport/testsupport.h"
#include "testsupport/tone_capture.h"
#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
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
    void windowGoesOnWhileToneSounds();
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
    if (!underEmulator()) // not much later: an emulator does not keep the program's timing
        QVERIFY2(m.callMs < ms + 400, qPrintable(QString::number(m.callMs)));
}

void TstTone::noDeviceReturnsAtOnce() {
    QTemporaryDir dir;
    const QString conf = dir.filePath(u"empty.conf"_s);
    QFile f(conf);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("# no devices at all\n");
    f.close();
    const ChildResult r =
        runChild(u"tone 2500 1000"_s, scaledMs(15000), {u"ALSA_CONFIG_PATH="_s + conf});
    QCOMPARE(r.exitCode, 0);
    const int at = r.output.indexOf("call ms ");
    QVERIFY(at >= 0);
    // At once: well within a tick of the alert's rhythm, on this machine's (or emulator's) speed.
    QVERIFY2(r.output.mid(at + 8).split('\n').first().toInt() < scaledMs(100),
             r.output.constData());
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

void TstTone::windowGoesOnWhileToneSounds() {
    if (underEmulator())
        QSKIP("times the window's refresh, which an emulator does not keep");
    // The real window with the real tone: lane A in alert, ten quick "Píp test" clicks while
    // the alert tone sounds, then a test tone cut short by closing the window.
    ToneCapture capture;
    QVERIFY(capture.isValid());
    const ChildResult r =
        runChild(u"window"_s, 15000, {u"ALSA_CONFIG_PATH="_s + capture.configPath()});
    QVERIFY2(r.exitCode == 0, r.output.constData());
    const auto value = [&](const char* name) {
        const int at = r.output.indexOf(QByteArray(name) + ' ');
        return at < 0 ? -1 : r.output.mid(at + int(qstrlen(name)) + 1).split('\n').first().toInt();
    };
    qInfo("%s", r.output.constData());
    // The refresh never stood still for the tone: a window held by the tone stands for all of
    // it (1000 ms), a busy machine for a few hundred at most.
    QVERIFY2(value("refresh gap ms") >= 0 && value("refresh gap ms") < kAlertToneMs * 3 / 4,
             r.output.constData());
    // Clicks while a tone sounds, and a close that cuts the test tone with 400 ms of it left,
    // return without waiting for a tone (which takes at least that 400 ms).
    QVERIFY2(value("clicks ms") >= 0 && value("clicks ms") < kTestToneMs / 2, r.output.constData());
    QVERIFY2(value("close ms") >= 0 && value("close ms") < kTestToneMs / 2, r.output.constData());
    // First alert tick at 500 ms sounds 1000 ms; the next tick comes 500 ms after its end.
    const int first = value("tick 1 ms");
    const int second = value("tick 2 ms");
    QVERIFY2(first >= 450 && first < 800, r.output.constData());
    QVERIFY2(second - first >= 1450 && second - first < 1800, r.output.constData());
    // The tones went to the device (which takes a tone's samples at once, so its length
    // says nothing here).
    const ToneCapture::Measured m = capture.measure();
    QVERIFY2(std::abs(m.frequency - 2500) <= 25, qPrintable(QString::number(m.frequency)));
}

namespace {
// The window with its own tone: lane A in alert from the start.
int windowChild() {
    TForm1 form;
    form.show();
    QElapsedTimer clock;
    clock.start();
    qint64 lastRefresh = 0;
    qint64 refreshGap = 0;
    QList<qint64> ticks;
    QObject::connect(form.Timer1, &QTimer::timeout, [&] {
        refreshGap = std::max(refreshGap, clock.elapsed() - lastRefresh);
        lastRefresh = clock.elapsed();
    });
    QObject::connect(form.Timer2, &QTimer::timeout, [&] { ticks << clock.elapsed(); });
    form.Intake_record("APO_00'01\"000");
    form.Timer2->start(); // its first tick 500 ms from now
    clock.restart();
    spin(800); // the alert tone sounds from 500 ms
    QElapsedTimer clicks;
    clicks.start();
    for (int i = 0; i < 10; ++i)
        form.Button2->click();
    const qint64 clicksMs = clicks.elapsed();
    spinUntil([&] { return ticks.size() >= 2; }, 3000);
    spinUntil([&] { return form.Label1->color() == kBlack; }, 1000);
    form.Timer2->stop();
    form.Button2->click(); // a test tone, cut by closing
    spin(100);
    QElapsedTimer closing;
    closing.start();
    form.close();
    const qint64 closeMs = closing.elapsed();
    std::printf("refresh gap ms %lld\nclicks ms %lld\nclose ms %lld\n",
                static_cast<long long>(refreshGap), static_cast<long long>(clicksMs),
                static_cast<long long>(closeMs));
    for (qsizetype i = 0; i < ticks.size(); ++i)
        std::printf("tick %lld ms %lld\n", static_cast<long long>(i + 1),
                    static_cast<long long>(ticks[i]));
    return 0;
}

int child(const QString& scenario) {
    if (scenario == u"window"_s)
        return windowChild();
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
