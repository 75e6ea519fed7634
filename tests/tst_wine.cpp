// The Windows program, as shipped, under Wine in a real X session with a window manager:
// its window and captions, records over UDP from this machine's simulator and over COM9 (a
// pseudo-terminal behind Wine's COM name), "Konec", a missing COM7, and the requests to end
// it from outside while its error dialog is open. Built with TAVRENA_WINE_EXE set (see
// tools/windows.sh test); WINEPREFIX names a prefix made beforehand.

#include "testsupport/fake_serial_device.h"
#include "testsupport/testsupport.h"
#include "testsupport/x_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

const QString kTitle = u"Tavrena verze 1.03"_s;
const QColor kYellow(255, 255, 0);
const QColor kLime(0, 255, 0);
const QColor kGrey(128, 128, 128);
// Designed places in the 1029 x 700 client area.
const QRect kLaneA(8, 56, 1011, 306);
const QRect kLaneB(8, 368, 1011, 306);
const QPoint kKonec(952 + 33, 7 + 12);
const QPoint kPortBox(880 + 25, 8 + 11);
const QPoint kConnectCom(744 + 53, 7 + 12);

QString wineExe() {
    return qEnvironmentVariable("TAVRENA_WINE_EXE");
}
QString probeExe() {
    return qEnvironmentVariable("TAVRENA_WINE_PROBE");
}
QString dosDevice(const QString& name) {
    return QDir(qEnvironmentVariable("WINEPREFIX")).filePath(u"dosdevices/"_s + name);
}

} // namespace

class TstWine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowAndCaptions();
    void lanRecordsFromTheSimulator();
    void serialRecordsOnCom9();
    void missingCom7();
    void endRequestsWithDialogOpen_data();
    void endRequestsWithDialogOpen();

private:
    struct Board {
        std::unique_ptr<QProcess> process;
        quint64 window = 0;
    };
    // The program started under Wine with `args`, its window shown.
    Board start(const QStringList& args);
    // The client area on the screen, as Windows reports it.
    QRect clientArea();
    // The client area's pixels now.
    QImage clientShot();
    // Opens the error dialog for COM7 through the port box and the button; its X window.
    quint64 openCom7Dialog(const Board& board);
    bool ends(Board& board, int* exitCode);

    XSession m_x;
    QProcess m_wineserver;
};

void TstWine::initTestCase() {
    if (wineExe().isEmpty() || !QFileInfo::exists(wineExe()))
        QSKIP("no Windows build to test (TAVRENA_WINE_EXE)");
    QVERIFY2(QFileInfo::exists(dosDevice(QString())), "WINEPREFIX names no prefix");
    QString why;
    QVERIFY2(m_x.start(&why), qPrintable(why));
    // One Wine server for the whole test, so each program starts in about a second.
    m_x.run(u"wineserver"_s, {u"-p"_s, u"-w"_s}, nullptr, 1000);
}

void TstWine::cleanupTestCase() {
    if (!wineExe().isEmpty())
        m_x.run(u"wineserver"_s, {u"-k"_s});
    QFile::remove(dosDevice(u"com9"_s));
}

TstWine::Board TstWine::start(const QStringList& args) {
    Board b;
    b.process = m_x.launch(u"wine"_s, QStringList{wineExe()} + args, {u"WINEDEBUG=-all"_s});
    // Under load a Wine program may take a while to show its window.
    b.window = m_x.waitForWindow(kTitle, 60000);
    return b;
}

QRect TstWine::clientArea() {
    const QList<QByteArray> v =
        m_x.run(u"wine"_s, {probeExe(), u"client"_s, kTitle}).trimmed().split(' ');
    return v.size() == 4 ? QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()) : QRect();
}

QImage TstWine::clientShot() {
    const QRect area = clientArea();
    return m_x.grab().copy(area);
}

bool TstWine::ends(Board& board, int* exitCode) {
    if (!board.process->waitForFinished(30000))
        return false;
    *exitCode =
        board.process->exitStatus() == QProcess::NormalExit ? board.process->exitCode() : -1;
    return true;
}

void TstWine::windowAndCaptions() {
    Board board = start({});
    QVERIFY2(board.window, "no window titled 'Tavrena verze 1.03'");
    QTRY_COMPARE_WITH_TIMEOUT(clientArea().size(), QSize(1029, 700), 10000);
    QTest::qWait(1000); // painted
    const QImage shot = clientShot();
    m_x.keep(shot, u"wine-window"_s);
    // Both lanes grey until records come, on black.
    QVERIFY(countColour(shot, kLaneA, kGrey, 20) > 2000);
    QVERIFY(countColour(shot, kLaneB, kGrey, 20) > 2000);
    QVERIFY(countColour(shot, kLaneA, Qt::black, 10) > 100000);
    // "Konec" ends the program with exit code 0.
    m_x.click(board.window, kKonec);
    int code = -1;
    QVERIFY2(ends(board, &code), "Konec did not end the program");
    QCOMPARE(code, 0);
}

void TstWine::lanRecordsFromTheSimulator() {
    Board board = start({u"--lan"_s});
    QVERIFY(board.window);
    QProcess sim;
    tieToTest(sim);
    sim.start(qEnvironmentVariable("TAVRENA_SIM"), {u"--udp"_s, u"127.0.0.1:8654"_s, u"race"_s});
    QVERIFY(sim.waitForStarted(5000));
    QImage shot;
    const auto coloured = [&] {
        shot = clientShot();
        return countColour(shot, kLaneA, kYellow, 20) > 2000 &&
               countColour(shot, kLaneB, kLime, 20) > 2000;
    };
    QVERIFY2(spinUntil(coloured, 20000), "the lanes did not turn yellow and lime");
    m_x.keep(shot, u"wine-lan"_s);
    sim.kill();
    sim.waitForFinished(3000);
    board.process->kill();
    board.process->waitForFinished(10000);
}

void TstWine::serialRecordsOnCom9() {
    FakeSerialDevice device;
    QVERIFY(device.isValid());
    QFile::remove(dosDevice(u"com9"_s));
    QVERIFY(QFile::link(device.path(), dosDevice(u"com9"_s)));
    Board board = start({u"--serial"_s, u"COM9"_s});
    QVERIFY(board.window);
    const auto laneAShows = [&](const QByteArray& record) {
        return spinUntil(
            [&] {
                device.write(record + '\n');
                return countColour(clientShot(), kLaneA, kYellow, 20) > 2000;
            },
            20000);
    };
    QVERIFY2(laneAShows("APL_00'01\"234AAAAAAAxx0"), "a record on COM9 did not show");
    m_x.keep(clientShot(), u"wine-com9"_s);
    // The device goes away and comes back under the same name: records show again.
    device.unplug();
    QVERIFY(spinUntil([&] { return countColour(clientShot(), kLaneA, kGrey, 20) > 2000; }, 20000));
    QVERIFY(device.plugIn());
    QVERIFY2(laneAShows("APL_00'05\"000AAAAAAAxx0"), "no record after the device came back");
    board.process->kill();
    board.process->waitForFinished(10000);
    QFile::remove(dosDevice(u"com9"_s));
}

quint64 TstWine::openCom7Dialog(const Board& board) {
    m_x.click(board.window, kPortBox);
    m_x.key(u"ctrl+a"_s);
    m_x.typeText(u"COM7"_s);
    m_x.click(board.window, kConnectCom);
    return m_x.waitForWindow(u"Tavrena"_s, 20000);
}

void TstWine::missingCom7() {
    QVERIFY(!QFileInfo::exists(dosDevice(u"com7"_s)) ||
            !QFileInfo::exists(QFileInfo(dosDevice(u"com7"_s)).symLinkTarget()));
    Board board = start({});
    QVERIFY(board.window);
    const quint64 dialog = openCom7Dialog(board);
    QVERIFY2(dialog, "no error dialog");
    m_x.keep(m_x.grab(dialog), u"wine-com7-dialog"_s);
    // The message box copies its text with Ctrl+C; Windows' clipboard shows it.
    m_x.activate(dialog);
    m_x.key(u"ctrl+c"_s);
    QByteArray text;
    QVERIFY(spinUntil(
        [&] {
            text = m_x.run(u"wine"_s, {probeExe(), u"clipboard"_s});
            return text.contains("Could not open device");
        },
        10000));
    text.replace('\r', QByteArray()); // the message box's line ends, and the console's
    QVERIFY2(text.contains("\nCould not open device \\\\.\\COM7.\n"), text.constData());
    // OK: back to the window, which goes on.
    m_x.key(u"Return"_s);
    QVERIFY(spinUntil([&] { return !m_x.windowExists(dialog); }, 10000));
    QVERIFY(board.process->state() == QProcess::Running);
    m_x.click(board.window, kKonec);
    int code = -1;
    QVERIFY(ends(board, &code));
    QCOMPARE(code, 0);
}

void TstWine::endRequestsWithDialogOpen_data() {
    QTest::addColumn<QString>("request");
    QTest::newRow("taskkill (WM_CLOSE)") << u"taskkill"_s;
    QTest::newRow("end of the session") << u"end-session"_s;
}

void TstWine::endRequestsWithDialogOpen() {
    QFETCH(QString, request);
    Board board = start({});
    QVERIFY(board.window);
    const quint64 dialog = openCom7Dialog(board);
    QVERIFY2(dialog, "no error dialog");
    if (request == u"taskkill"_s)
        m_x.run(u"wine"_s, {u"taskkill"_s, u"/im"_s, QFileInfo(wineExe()).fileName()});
    else
        m_x.run(u"wine"_s, {probeExe(), u"end-session"_s, kTitle}, nullptr, 30000);
    int code = -1;
    QVERIFY2(ends(board, &code), "the request did not end the program");
    QCOMPARE(code, 0);
}

QTEST_GUILESS_MAIN(TstWine)
#include "tst_wine.moc"
