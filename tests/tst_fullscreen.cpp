// The board as a presentation: the real program full screen in a real X session with a
// window manager, on the screen the command line picks, connected without a click; its
// window on a desktop whose panel takes a band of the screen; and what the command line
// prints: the help, the reasons it refuses, and the web page's address.

#include "core/status_record.h"
#include "testsupport/fake_serial_device.h"
#include "testsupport/program_in_x.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"
#include "testsupport/x_probe.h"
#include "testsupport/x_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>

using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

const QColor kYellowDigits(255, 255, 0);
// Designed places in the 1029 x 700 window.
const QRect kButtonRow(8, 7, 1011, 26);
const QRect kLaneA(8, 56, 1011, 306);

// The window's client area on the screen.
QRect clientRect(const XSession& x, quint64 window) {
    const QByteArray out = x.run(u"xwininfo"_s, {u"-id"_s, QString::number(window)});
    QRect r(x.clientOrigin(window), QSize());
    for (const QByteArray& line : out.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.startsWith("Width:"))
            r.setWidth(l.mid(6).trimmed().toInt());
        else if (l.startsWith("Height:"))
            r.setHeight(l.mid(7).trimmed().toInt());
    }
    return r;
}

// The window with its frame (title bar and borders) as the window manager announces it; the
// client area alone while it announces none.
QRect frameRect(const XSession& x, quint64 window) {
    const QByteArray out =
        x.run(u"xprop"_s, {u"-id"_s, QString::number(window), u"_NET_FRAME_EXTENTS"_s});
    const QList<QByteArray> v = out.mid(out.indexOf('=') + 1).split(',');
    const QRect client = clientRect(x, window);
    if (!out.contains('=') || v.size() != 4)
        return client;
    return client.adjusted(-v[0].trimmed().toInt(), -v[2].trimmed().toInt(), v[1].trimmed().toInt(),
                           v[3].trimmed().toInt());
}

bool waitForClientRect(const XSession& x, quint64 window, const QRect& wanted) {
    for (int i = 0; i < 100; ++i) {
        if (clientRect(x, window) == wanted)
            return true;
        QTest::qWait(50);
    }
    return false;
}

} // namespace

class TstFullScreen : public QObject {
    Q_OBJECT
private slots:
    void onAndOff();
    void endsAtOnce_data();
    void endsAtOnce();
    void webPageLine_data();
    void webPageLine();
    void chosenScreen_data();
    void chosenScreen();
    void insideTheFreeArea_data();
    void insideTheFreeArea();
    void lanAtStartShowsRecordsWithoutClick();
    void serialAtStartWaitsWithoutDialog();

private:
    void startSession(const QStringList& screens);
    std::unique_ptr<XSession> m_x;
    QStringList m_screens;
};

void TstFullScreen::startSession(const QStringList& screens) {
    if (m_x && m_screens == screens)
        return; // the session of the last test, with nothing of ours left in it
    // A second try: on a busy machine the window manager may not come up in time.
    QString why;
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_x = std::make_unique<XSession>();
        m_x->setScreens(screens);
        if (m_x->start(&why)) {
            m_screens = screens;
            return;
        }
    }
    m_x.reset();
    QFAIL(qPrintable(why));
}

void TstFullScreen::onAndOff() {
    startSession({u"1280x800x24"_s});
    QVERIFY(m_x);
    XSession& x = *m_x;
    ProgramInX app(x);
    QVERIFY(app.start());
    const quint64 w = app.window();
    const QRect windowed = clientRect(x, w);
    QCOMPARE(windowed.size(), QSize(1029, 700));
    const QImage before = x.grab();
    const QRect inkBefore = inkBox(before, kLaneA.translated(windowed.topLeft()));
    QVERIFY(inkBox(before, kButtonRow.translated(windowed.topLeft())).width() > 500);
    XProbe probe(x.display());
    QVERIFY(probe.ok());

    const QRect screen(0, 0, 1280, 800);
    for (const char* how : {"F11", "double click"}) {
        if (qstrcmp(how, "F11") == 0) {
            x.key(u"F11"_s);
        } else {
            const QPoint lane = windowed.topLeft() + kLaneA.center();
            x.run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, QString::number(lane.x()),
                                 QString::number(lane.y())});
            x.run(u"xdotool"_s, {u"click"_s, u"--repeat"_s, u"2"_s, u"--delay"_s, u"80"_s, u"1"_s});
        }
        QVERIFY2(waitForClientRect(x, w, screen), how);
        QTest::qWait(300);
        const QImage full = x.grab();
        x.keep(full, u"fullscreen"_s);
        // Nothing of the control row above the lanes; the digits fill the screen.
        const QRect top(0, 0, 1280, 60);
        QVERIFY2(inkBox(full, top).isEmpty(), how);
        const QRect a = inkBox(full, QRect(0, 0, 1280, 440));
        const QRect b = inkBox(full, QRect(0, 440, 1280, 320));
        QVERIFY2(a.width() > 1280 * 3 / 4 || a.height() > 400 * 3 / 4,
                 qPrintable(u"%1: lane A ink %2x%3"_s.arg(QLatin1StringView(how))
                                .arg(a.width())
                                .arg(a.height())));
        QVERIFY(a.height() > inkBefore.height() * 11 / 10);
        QVERIFY(qAbs(b.height() - a.height()) <= 2);
        QVERIFY(b.top() > a.bottom());
        // The pointer hides when it stays still for 2 s, and comes back when moved.
        x.run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, u"600"_s, u"300"_s});
        QTest::qWait(1000);
        QVERIFY2(!probe.pointerHidden(), how);
        QTRY_VERIFY_WITH_TIMEOUT(probe.pointerHidden(), 3000);
        x.run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, u"640"_s, u"320"_s});
        QTRY_VERIFY_WITH_TIMEOUT(!probe.pointerHidden(), 1000);

        x.key(qstrcmp(how, "F11") == 0 ? u"Escape"_s : u"F11"_s);
        QVERIFY2(waitForClientRect(x, w, windowed), how);
        QTest::qWait(300);
        const QImage after = x.grab();
        x.keep(after, u"fullscreen-left"_s);
        QVERIFY(inkBox(after, kButtonRow.translated(windowed.topLeft())).width() > 500);
        QCOMPARE(inkBox(after, kLaneA.translated(windowed.topLeft())).size(), inkBefore.size());
        // The window keeps its pointer.
        x.run(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, u"600"_s, u"300"_s});
        QTest::qWait(2500);
        QVERIFY(!probe.pointerHidden());
    }
    QVERIFY(app.terminate());
}

void TstFullScreen::endsAtOnce_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("stdoutHas");
    QTest::addColumn<QStringList>("stderrHas");
    const QStringList bothScreens{u"1280x800"_s, u"1024x768"_s, u"  1: "_s, u"  2: "_s};
    // Where to look: the page's options in its query, its JSON, and the simulator for rehearsals.
    QTest::newRow("help") << QStringList{u"--help"_s} << 0
                          << QStringList{u"--web"_s,         u"bg=transparent"_s, u"lane=A"_s,
                                         u"delay=SECONDS"_s, u"GET /state"_s,     u"tavrena-sim"_s}
                          << QStringList{};
    QTest::newRow("unknown option") << QStringList{u"--fulscreen"_s} << 2 << QStringList{}
                                    << QStringList{u"fulscreen"_s, u"Usage: tavrena"_s};
    QTest::newRow("device ID of two characters")
        << QStringList{u"--lan"_s, u"--id"_s, u"12"_s} << 2 << QStringList{}
        << QStringList{u"--id"_s, u"Usage: tavrena"_s};
    QTest::newRow("screen past the last")
        << QStringList{u"--screen"_s, u"3"_s} << 2 << QStringList{} << bothScreens;
    QTest::newRow("screen zero") << QStringList{u"--screen"_s, u"0"_s} << 2 << QStringList{}
                                 << bothScreens;
    QTest::newRow("unknown screen name")
        << QStringList{u"--screen"_s, u"HDMI-9"_s, u"--fullscreen"_s} << 2 << QStringList{}
        << (QStringList{u"HDMI-9"_s} + bothScreens);
}

void TstFullScreen::endsAtOnce() {
    // Command lines the program answers on its standard streams and ends for, with no window.
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, stdoutHas);
    QFETCH(QStringList, stderrHas);
    startSession({u"1280x800x24"_s, u"1024x768x24"_s});
    QVERIFY(m_x);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, m_x->display());
    env.remove(u"QT_QPA_PLATFORM"_s);
    p.setProcessEnvironment(env);
    tieToTest(p);
    p.start(ProgramInX::binary(), args);
    QVERIFY(p.waitForFinished(10000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    for (const QString& part : stdoutHas)
        QVERIFY2(out.contains(part), qPrintable(part + u" not in:\n"_s + out));
    for (const QString& part : stderrHas)
        QVERIFY2(err.contains(part), qPrintable(part + u" not in:\n"_s + err));
    // No window came up on the way out.
    QCOMPARE(m_x->waitForWindow(ProgramInX::title(), 200), quint64(0));
}

void TstFullScreen::webPageLine_data() {
    QTest::addColumn<QString>("web");  // --web's value, %1 the port
    QTest::addColumn<QString>("url");  // the address printed, %1 the port
    QTest::addColumn<QString>("host"); // where the test asks for the board's /state
    QTest::newRow("a port alone: loopback")
        << u"%1"_s << u"http://127.0.0.1:%1/"_s << u"127.0.0.1"_s;
    QTest::newRow("localhost") << u"localhost:%1"_s << u"http://127.0.0.1:%1/"_s << u"127.0.0.1"_s;
    QTest::newRow("IPv6 in brackets, written long")
        << u"[0:0:0:0:0:0:0:1]:%1"_s << u"http://[::1]:%1/"_s << u"::1"_s;
    QTest::newRow("every address") << u"0.0.0.0:%1"_s << u"http://0.0.0.0:%1/"_s << u"127.0.0.1"_s;
}

void TstFullScreen::webPageLine() {
    // With --web the first line on standard output is the page's address, as a browser takes
    // it, and the board's JSON is served there.
    QFETCH(QString, web);
    QFETCH(QString, url);
    QFETCH(QString, host);
    const quint16 port = freeTcpPort();
    QVERIFY(port != 0);
    QProcess board;
    tieToTest(board);
    startProgram(board, boardBinary(), {u"--lan"_s, u"--web"_s, web.arg(port)});
    QVERIFY(board.waitForStarted(scaledMs(10000)));
    const QByteArray line = waitForLine(board, scaledMs(20000));
    QVERIFY2(line == u"web page: %1\n"_s.arg(url.arg(port)).toLatin1(),
             (line + board.readAllStandardError()).constData());
    const QJsonObject state = feedState(port, scaledMs(5000), host);
    QVERIFY2(state[u"A"_s][u"text"_s].toString() == u"A 00'00\"000"_s,
             QJsonDocument(state).toJson().constData());
    board.terminate();
    QVERIFY(board.waitForFinished(scaledMs(10000)));
}

void TstFullScreen::chosenScreen_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QSize>("size");
    QTest::newRow("second by number, full screen")
        << QStringList{u"--screen"_s, u"2"_s, u"--fullscreen"_s} << QSize(1024, 768);
    QTest::newRow("first by number, full screen")
        << QStringList{u"--screen"_s, u"1"_s, u"--fullscreen"_s} << QSize(1280, 800);
    QTest::newRow("second by number, window")
        << QStringList{u"--screen"_s, u"2"_s} << QSize(1029, 700);
}

void TstFullScreen::chosenScreen() {
    QFETCH(QStringList, args);
    QFETCH(QSize, size);
    startSession({u"1280x800x24"_s, u"1024x768x24"_s});
    QVERIFY(m_x);
    ProgramInX app(*m_x);
    QVERIFY(app.launch(args));
    const quint64 w = app.window();
    for (int i = 0; i < 60 && clientRect(*m_x, w).size() != size; ++i)
        QTest::qWait(50);
    QCOMPARE(clientRect(*m_x, w).size(), size);
    // The window's root is the chosen X screen's.
    const int wanted = args[1].toInt() - 1;
    const QByteArray roots =
        m_x->run(u"xdotool"_s, {u"search"_s, u"--screen"_s, QString::number(wanted),
                                u"--onlyvisible"_s, u"--name"_s, u"^Tavrena verze 1.03$"_s});
    QVERIFY2(roots.contains(QByteArray::number(w)), roots.constData());
    QVERIFY(app.terminate());
}

void TstFullScreen::insideTheFreeArea_data() {
    QTest::addColumn<Qt::Edge>("edge");
    QTest::addColumn<int>("thickness");
    QTest::addColumn<QSize>("client");
    QTest::newRow("dock on the left, 200 px: centred in the rest")
        << Qt::LeftEdge << 200 << QSize(1029, 700);
    QTest::newRow("panel at the top, 150 px: smaller, below it")
        << Qt::TopEdge << 150 << QSize(1029, 650 - 40);
    QTest::newRow("task bar at the bottom, 100 px: smaller, above it")
        << Qt::BottomEdge << 100 << QSize(1029, 700 - 40);
}

void TstFullScreen::insideTheFreeArea() {
    // A desktop whose panel takes a band of the 1280 x 800 screen: the window opens in what
    // the panel leaves free, never under it.
    QFETCH(Qt::Edge, edge);
    QFETCH(int, thickness);
    QFETCH(QSize, client);
    m_x.reset(); // a session of this row's own, not for the next test either
    startSession({u"1280x800x24"_s});
    QVERIFY(m_x);
    m_screens.clear();
    XProbe panel(m_x->display());
    QVERIFY(panel.addPanel(edge, thickness));
    const QRect screen(0, 0, 1280, 800);
    QRect free = screen;
    switch (edge) {
    case Qt::LeftEdge:
        free.setLeft(thickness);
        break;
    case Qt::TopEdge:
        free.setTop(thickness);
        break;
    case Qt::BottomEdge:
        free.setBottom(screen.bottom() - thickness);
        break;
    default:
        break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(panel.workArea(), free, 10000);

    ProgramInX app(*m_x);
    QVERIFY(app.launch());
    const quint64 w = app.window();
    for (int i = 0; i < 60 && clientRect(*m_x, w).size() != client; ++i)
        QTest::qWait(50);
    QTest::qWait(300);
    const QRect frame = frameRect(*m_x, w);
    QVERIFY2(free.contains(frame),
             qPrintable(u"window %1,%2 %3x%4 outside %5,%6 %7x%8"_s.arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(free.x())
                            .arg(free.y())
                            .arg(free.width())
                            .arg(free.height())));
    QVERIFY(app.terminate());
}

void TstFullScreen::lanAtStartShowsRecordsWithoutClick() {
    startSession({u"1280x800x24"_s});
    QVERIFY(m_x);
    ProgramInX app(*m_x);
    QVERIFY(app.launch({u"--lan"_s, u"--id"_s, u"3"_s}));
    const quint64 w = app.window();
    QTest::qWait(500);
    const QRect laneA = kLaneA.translated(clientRect(*m_x, w).topLeft());
    UdpSender sender;
    // Another device's records are left out, as with the ID chosen in the window.
    for (int i = 0; i < 5; ++i) {
        sender.send(8654, "APL_00'12\"345A-----Axx0");
        QTest::qWait(50);
    }
    QCOMPARE(countColour(m_x->grab(), laneA, kYellowDigits, 60), 0);
    bool yellow = false;
    for (int i = 0; i < 40 && !yellow; ++i) {
        sender.send(8654, "APL_00'12\"345A-----Axx3");
        QTest::qWait(100);
        yellow = countColour(m_x->grab(), laneA, kYellowDigits, 60) > 5000;
    }
    QVERIFY(yellow);
    QVERIFY(app.terminate());
}

void TstFullScreen::serialAtStartWaitsWithoutDialog() {
    // A kiosk board nobody watches, started before its adapter is plugged in: no dialog over
    // it while the port is missing, the notice in the switch line's place, the port tried
    // again all the while, and the records shown without a touch once the adapter comes 10 s
    // later.
    startSession({u"1280x800x24"_s});
    QVERIFY(m_x);
    FakeSerialDevice device;
    QVERIFY(device.isValid());
    device.unplug();
    const quint16 web = freeTcpPort();
    QVERIFY(web != 0);
    ProgramInX app(*m_x);
    QElapsedTimer sinceStart;
    sinceStart.start();
    QVERIFY(app.launch({u"--serial"_s, device.path(), u"--web"_s, u"127.0.0.1:%1"_s.arg(web)}));
    const QString waiting =
        u"Nelze otevřít port %1 (no such device), zkouším znovu každé 2 s"_s.arg(device.path());
    QJsonObject state;
    QVERIFY2(spinUntil(
                 [&] {
                     state = feedState(web);
                     return state[u"info"_s][u"text"_s].toString() == waiting &&
                            state[u"link"_s][u"state"_s].toString() == u"waiting"_s;
                 },
                 scaledMs(3000)),
             QJsonDocument(state).toJson().constData());
    QCOMPARE(m_x->waitForWindow(u"Tavrena"_s, int(qMax<qint64>(1, 10000 - sinceStart.elapsed()))),
             quint64(0));
    QCOMPARE(app.process().state(), QProcess::Running);
    QVERIFY(device.plugIn());
    const QByteArray record =
        tavrena::status::wholeRecord('A', false, "00'03\"000", "-------", '0');
    QTimer writing;
    QObject::connect(&writing, &QTimer::timeout, [&] { device.write(record + '\n'); });
    writing.start(100);
    // Tried again every 2 s: shown within one try and the time to show it.
    QVERIFY2(spinUntil(
                 [&] {
                     state = feedState(web);
                     return state[u"A"_s][u"text"_s].toString() == u"A 00'03\"000"_s;
                 },
                 scaledMs(2000 + 3000)),
             QJsonDocument(state).toJson().constData());
    QCOMPARE(state[u"link"_s][u"state"_s].toString(), u"live"_s);
    QCOMPARE(m_x->waitForWindow(u"Tavrena"_s, 100), quint64(0));
    QVERIFY(app.terminate());
}

TAVRENA_TEST_MAIN(TstFullScreen, noChild)
#include "tst_fullscreen.moc"
