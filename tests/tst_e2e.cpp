// The real program in a real X session, used as a person would: clicks at the controls'
// places, typed text, keys, and the screen read back to check what a person would see.

#include "core/sim_scenarios.h"
#include "core/status_record.h"
#include "testsupport/program_in_x.h"
#include "testsupport/promised.h"
#include "testsupport/testsupport.h"
#include "testsupport/tone_capture.h"
#include "testsupport/udp_sender.h"
#include "testsupport/x_session.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <cmath>
#include <memory>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

QString binary(const char* name) {
    const QString scoreboard = qEnvironmentVariable("TAVRENA_BINARY");
    return QFileInfo(scoreboard).dir().filePath(QString::fromLatin1(name));
}

QPoint centre(const QRect& r) {
    return r.center();
}

// Dark text on a light dialog: plenty of both, so the message can be read.
bool readableText(const QImage& dialog) {
    const int light = countColour(dialog, dialog.rect(), QColor(239, 239, 239), 30);
    const int dark = countColour(dialog, dialog.rect(), promised::black, 60);
    return light > dialog.width() * dialog.height() / 2 && dark > 200;
}

} // namespace

class TstE2E : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void startsGreyAndEndsWithKonec();
    void lanRaceColoursThenGreyThenAltF4();
    void alertBlinksRed();
    void serialOverPty();
    void hiddenLaneAndFittedDigits();
    void missingPortDialog();
    void takenUdpPortDialog();
    void altF4WithoutLink();

private:
    // Starts tavrena-sim with `args`; for --pty, `ptyPath` receives the printed path.
    std::unique_ptr<QProcess> startSim(const QStringList& args, QString* ptyPath = nullptr);
    void clickControl(const QRect& designed) { m_program.click(designed.center()); }
    // Screen area of the switch line, wherever its label has grown to.
    QRect switchLineArea() const { return onScreen(QRect(8, 660, 1000, 40)); }
    // Waits for the dialog titled `title`, keeps its picture as `shot`, checks that its
    // text can be read, and answers it with Return (its default button).
    void answerDialog(const QString& title, const QString& shot);
    QRect onScreen(const QRect& clientRect) const {
        return clientRect.translated(m_x.clientOrigin(m_program.window()));
    }

    XSession m_x;
    ProgramInX m_program{m_x};
};

void TstE2E::initTestCase() {
    QString why;
    QVERIFY2(m_x.start(&why), qPrintable(why));
}

void TstE2E::cleanup() {
    // A test that failed half-way leaves no window behind for the next one to find.
    m_program.end();
}

void TstE2E::startsGreyAndEndsWithKonec() {
    QVERIFY(m_program.start());
    // The title is exactly the caption, nothing appended.
    const QByteArray names = m_x.run(u"xprop"_s, {u"-id"_s, QString::number(m_program.window()),
                                                  u"WM_NAME"_s, u"_NET_WM_NAME"_s});
    QVERIFY2(names.contains("WM_NAME(STRING) = \"Tavrena verze 1.03\"") ||
                 names.contains("WM_NAME(UTF8_STRING) = \"Tavrena verze 1.03\""),
             names.constData());
    QVERIFY2(names.contains("_NET_WM_NAME(UTF8_STRING) = \"Tavrena verze 1.03\""),
             names.constData());
    const QByteArray size = m_x.run(u"xwininfo"_s, {u"-id"_s, QString::number(m_program.window())});
    QVERIFY2(size.contains("Width: 1029") && size.contains("Height: 700"), size.constData());

    QTest::qWait(300);
    const QImage shot = m_x.grab();
    m_x.keep(shot, u"start"_s);
    const QRect laneA = onScreen(promised::Label1);
    const QRect laneB = onScreen(promised::Label2);
    QVERIFY(countColour(shot, laneA, promised::grey, 10) > 5000);
    QVERIFY(countColour(shot, laneB, promised::grey, 10) > 5000);
    QCOMPARE(countColour(shot, laneA, promised::yellow, 60), 0);
    QCOMPARE(countColour(shot, laneB, promised::lime, 60), 0);
    // The buttons are drawn where they were designed.
    QVERIFY(countColour(shot, onScreen(promised::BitBtn_close), promised::black, 30) <
            promised::BitBtn_close.width() * promised::BitBtn_close.height() / 2);

    m_x.click(m_program.window(), centre(promised::BitBtn_close));
    QCOMPARE(m_program.waitForEnd(3000), 0);
}

void TstE2E::answerDialog(const QString& title, const QString& shot) {
    const quint64 dialog = m_x.waitForWindow(title, 5000);
    QVERIFY(dialog);
    QTest::qWait(300);
    const QImage box = m_x.grab(dialog);
    m_x.keep(box, shot);
    QVERIFY(readableText(box));
    m_x.activate(dialog);
    m_x.key(u"Return"_s);
    QTest::qWait(300);
}

std::unique_ptr<QProcess> TstE2E::startSim(const QStringList& args, QString* ptyPath) {
    auto sim = std::make_unique<QProcess>();
    tieToTest(*sim);
    sim->start(binary("sim/tavrena-sim"), args);
    sim->waitForStarted(5000);
    if (ptyPath) {
        const QByteArray line = waitForLine(*sim, 5000).trimmed();
        *ptyPath = QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1));
    }
    return sim;
}

void TstE2E::lanRaceColoursThenGreyThenAltF4() {
    QVERIFY(m_program.start());
    clickControl(promised::Button_connect_Eth);
    auto sim = startSim({u"race"_s, u"--rate"_s, u"50"_s, u"--duration"_s, u"2.5"_s});
    QTest::qWait(1500);
    QImage shot = m_x.grab();
    m_x.keep(shot, u"lan-race"_s);
    QVERIFY(countColour(shot, onScreen(promised::Label1), promised::yellow, 30) > 5000);
    QVERIFY(countColour(shot, onScreen(promised::Label2), promised::lime, 30) > 5000);
    QCOMPARE(countColour(shot, onScreen(promised::Label1), promised::grey, 10), 0);
    // The device is in competition mode: the switch line is silver.
    QVERIFY(countColour(shot, switchLineArea(), promised::silver, 20) > 100);

    QVERIFY(sim->waitForFinished(5000));
    QTest::qWait(1500); // records have stopped for more than a second
    shot = m_x.grab();
    m_x.keep(shot, u"lan-silence"_s);
    QVERIFY(countColour(shot, onScreen(promised::Label1), promised::grey, 10) > 5000);
    QVERIFY(countColour(shot, onScreen(promised::Label2), promised::grey, 10) > 5000);
    QCOMPARE(countColour(shot, onScreen(promised::Label1), promised::yellow, 30), 0);

    // Alt+F4 in LAN mode: the socket goes first, the program ends one quit interval later.
    m_x.activate(m_program.window());
    QElapsedTimer clock;
    clock.start();
    m_x.key(u"alt+F4"_s);
    QCOMPARE(m_program.waitForEnd(3000), 0);
    QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));
}

void TstE2E::alertBlinksRed() {
    // The tone goes to a file instead of a sound card, to be measured afterwards.
    ToneCapture tone;
    QVERIFY(tone.isValid());
    QVERIFY(m_program.start({}, {u"ALSA_CONFIG_PATH="_s + tone.configPath()}));
    clickControl(promised::Button_connect_Eth);
    // A heat in which lane A's climber starts early: lane A carries the alert mark from the
    // start signal, 2 s into the heat.
    // The search is bounded: a device model that never starts lane A early fails here.
    quint32 seed = 1;
    while (seed <= 1000 && !status::hasAlertMark(
                               sim::Device(sim::Scenario::FalseStart, '0', seed).at(2500)[0], 'A'))
        ++seed;
    QVERIFY2(seed <= 1000, "no seed among 1..1000 gives lane A a false start at 2.5 s");
    auto sim = startSim({u"false-start"_s, u"--rate"_s, u"50"_s, u"--duration"_s, u"7"_s,
                         u"--seed"_s, QString::number(seed)});
    QTest::qWait(2300);
    int redShots = 0;
    int blackShots = 0;
    for (int i = 0; i < 16; ++i) {
        const QImage shot = m_x.grab();
        QCOMPARE(countColour(shot, onScreen(promised::Label2), promised::red, 30),
                 0); // lane B is calm
        if (countColour(shot, onScreen(promised::Label1), promised::red, 30) > 100000) {
            if (redShots++ == 0)
                m_x.keep(shot, u"alert-red"_s);
        } else {
            ++blackShots;
        }
        QTest::qWait(250);
    }
    QVERIFY2(redShots > 0 && blackShots > 0,
             qPrintable(u"%1 red, %2 black"_s.arg(redShots).arg(blackShots)));
    sim->kill();
    sim->waitForFinished();
    clickControl(promised::BitBtn_close);
    QCOMPARE(m_program.waitForEnd(5000), 0);
    // Each red phase sounded the 2500 Hz tone for a second.
    const ToneCapture::Measured m = tone.measure();
    QVERIFY2(std::abs(m.frequency - 2500) <= 25, qPrintable(QString::number(m.frequency)));
    const double tones = m.seconds / 1.0;
    qInfo("alert: %d red and %d black screens, %.3f s of tone at %.1f Hz", redShots, blackShots,
          m.seconds, m.frequency);
    QVERIFY2(tones >= 0.99 && std::abs(tones - std::round(tones)) <= 0.01 * std::round(tones),
             qPrintable(QString::number(m.seconds)));
}

void TstE2E::serialOverPty() {
    QVERIFY(m_program.start());
    QString path;
    auto sim = startSim({u"--pty"_s, u"switches"_s, u"--rate"_s, u"20"_s}, &path);
    QVERIFY2(path.startsWith(u"/dev/pts/"_s), qPrintable(path));
    // Type the device into the port box as a user would, then connect.
    m_program.typePort(path);
    clickControl(promised::Button_connect);
    QTest::qWait(800);
    const QImage shot = m_x.grab();
    m_x.keep(shot, u"serial-switches"_s);
    QVERIFY(countColour(shot, onScreen(promised::Label1), promised::yellow, 30) > 5000);
    QVERIFY(countColour(shot, onScreen(promised::Label2), promised::lime, 30) > 5000);
    // A switch is closed while the mode switch is open: the switch line is red.
    QVERIFY(countColour(shot, switchLineArea(), promised::red, 40) > 50);
    sim->kill();
    sim->waitForFinished();
    clickControl(promised::BitBtn_close);
    QCOMPARE(m_program.waitForEnd(3000), 0);
}

void TstE2E::hiddenLaneAndFittedDigits() {
    QVERIFY(m_program.start());
    clickControl(promised::AstopkyEnable);
    QTest::qWait(200);
    QImage shot = m_x.grab();
    m_x.keep(shot, u"lane-a-hidden"_s);
    QCOMPARE(countColour(shot, onScreen(promised::Label1), promised::grey, 10), 0);
    QVERIFY(countColour(shot, onScreen(promised::Label2), promised::grey, 10) > 5000);

    clickControl(promised::Button1); // "Adaptuj velikost" shows both lanes, fitted
    QTest::qWait(300);
    shot = m_x.grab();
    m_x.keep(shot, u"fitted"_s);
    const QRect client = onScreen(QRect(0, 0, 1029, 700));
    // Both lanes' digits lie within their halves below the top band, whole, one size.
    QRect digitsA;
    QRect digitsB;
    for (int y = client.top() + 36; y < client.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = client.left(); x < client.right(); ++x) {
            if (qAbs(qRed(line[x]) - 128) <= 10 && qAbs(qGreen(line[x]) - 128) <= 10 &&
                qAbs(qBlue(line[x]) - 128) <= 10)
                (y < client.top() + 370 ? digitsA : digitsB) |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY2(digitsA.height() > 140, qPrintable(QString::number(digitsA.height())));
    QVERIFY(digitsA.right() < client.left() + 1029 - 8);
    QVERIFY(digitsA.bottom() < client.top() + 370);
    QVERIFY(digitsB.top() >= client.top() + 370);
    QVERIFY(digitsB.bottom() < client.top() + 700);
    QVERIFY(qAbs(digitsB.height() - digitsA.height()) <= 2); // both lanes at one size
    clickControl(promised::BitBtn_close);
    QCOMPARE(m_program.waitForEnd(3000), 0);
}

void TstE2E::missingPortDialog() {
    QVERIFY(m_program.start());
    m_program.typePort(u"/dev/ttyMISSING"_s);
    clickControl(promised::Button_connect);
    answerDialog(u"Tavrena"_s, u"error-dialog"_s); // OK: back to the window, nothing changed
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_x.waitForWindow(u"Tavrena"_s, 300), quint64(0));
    QCOMPARE(m_program.process().state(), QProcess::Running);
    clickControl(promised::BitBtn_close);
    QCOMPARE(m_program.waitForEnd(3000), 0);
}

void TstE2E::takenUdpPortDialog() {
    PortHolder other(8654);
    if (!other.ok())
        QSKIP("UDP port 8654 is in use on this machine");
    QVERIFY(m_program.start());
    clickControl(promised::Button_connect_Eth);
    answerDialog(u"Information"_s, u"information-dialog"_s);
    if (QTest::currentTestFailed())
        return;
    // No socket: closing ends the program at once.
    QElapsedTimer clock;
    clock.start();
    clickControl(promised::BitBtn_close);
    QCOMPARE(m_program.waitForEnd(3000), 0);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
}

void TstE2E::altF4WithoutLink() {
    QVERIFY(m_program.start());
    m_x.activate(m_program.window());
    m_x.key(u"alt+F4"_s);
    QCOMPARE(m_program.waitForEnd(3000), 0);
}

TAVRENA_TEST_MAIN(TstE2E, noChild)
#include "tst_e2e.moc"
