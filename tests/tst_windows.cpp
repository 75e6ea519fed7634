// The Windows halves of the platform, run under Windows (here: Wine): COM port names, a
// refused port with the system's reason and the line settings handed to SetCommState, the tone
// through Beep cut within a slice and lasting its length, the recording file written byte for byte,
// synced and locked against a second board, requests to end the program while a dialog is open, the
// display check, the captions drawn whole, the program file's version, icon and manifest, the web
// feed served, and the simulator sending over UDP and down a line.

#include "core/recording_format.h"
#include "platform/com_port_win32.h"
#include "platform/platform_error.h"
#include "platform/tludpcomponent.h"
#include "platform/tone.h"
#include "platform/tsdposerial.h"
#include "record/recorder.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"
#include "window/designed_look.h"
#include "window/display_check.h"
#include "window/termination.h"
#include "window/unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <windows.h>
#undef GetMessage // windows.h's name for GetMessageW, not TLSocket's GetMessage

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

// Runs a program to its end: exit code and all it printed.
struct Run {
    int exitCode = -1;
    QByteArray output;
};
Run runProgram(const QString& program, const QStringList& args, int timeoutMs = 20000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    tieToTest(p);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.output = "did not end: " + p.readAll();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.output = p.readAll();
    return r;
}

// Datagrams that reach a UDP component listening on a free port.
struct Receiver {
    TLUDPComponent udp;
    quint16 port = freeUdpPort();
    QList<QByteArray> datagrams;
    QStringList errors;
    Receiver() {
        QObject::connect(&udp, &TLUDPComponent::OnReceive, &udp, [this](TLSocket* s) {
            QByteArray text;
            if (s->GetMessage(text) > 0)
                datagrams << text;
        });
        QObject::connect(&udp, &TLUDPComponent::OnError, &udp,
                         [this](const QString& msg, TLSocket*) { errors << msg; });
    }
    bool listen() { return udp.Listen(port, u"127.0.0.1"_s); }
};

} // namespace

class TstWindows : public QObject {
    Q_OBJECT
private slots:
    void comPortPaths_data();
    void comPortPaths();
    void refusedPortSaysWhy_data();
    void refusedPortSaysWhy();
    void lineDcb_data();
    void lineDcb();
    void toneIsCutWithinASlice();
    void toneLastsItsLength();
    void recordingIsWrittenByteForByte();
    void recordingToADeviceThatCannotSync();
    void recordingFileTakesOneBoard();
    void displayIsNeverMissing();
    void captionsFitTheirButtons();
    void webFeedServes();
    void programResources();
    void endRequests_data();
    void endRequests();
    void simulatorSendsOverUdp();
    void simulatorReplaysToUdp();
    void simulatorWritesLines();
    void simulatorHasNoPseudoTerminal();
};

void TstWindows::comPortPaths_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("COM1") << u"COM1"_s << u"\\\\.\\COM1"_s;
    QTest::newRow("com12, any case, past nine") << u"com12"_s << u"\\\\.\\COM12"_s;
    QTest::newRow("COM0 is no port number") << u"COM0"_s << u"COM0"_s;
    QTest::newRow("a device path as typed") << u"\\\\.\\COM3"_s << u"\\\\.\\COM3"_s;
}

void TstWindows::comPortPaths() {
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(serialDevicePath(name), path);
}

void TstWindows::refusedPortSaysWhy_data() {
    QTest::addColumn<QString>("name"); // "FILE": a regular file's path, made for the row
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<int>>("codes"); // the errors whose text may be the reason
    // The test's Wine prefix has no COM7; the error names the port by its Win32 path.
    QTest::newRow("COM7, not there")
        << u"COM7"_s << u"\\\\.\\COM7"_s << QList<int>{ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND};
    // Opens, and refuses the line settings.
    QTest::newRow("a file that is no port")
        << u"FILE"_s << QString()
        << QList<int>{ERROR_INVALID_FUNCTION, ERROR_INVALID_PARAMETER, ERROR_INVALID_HANDLE,
                      ERROR_NOT_SUPPORTED};
}

void TstWindows::refusedPortSaysWhy() {
    // The dialog's first sentence names the port; the system's own text for the call that
    // failed follows on a line of its own.
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QList<int>, codes);
    QTemporaryDir dir;
    if (name == u"FILE"_s) {
        name = path = QDir::toNativeSeparators(dir.filePath(u"not-a-port"_s));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    }
    TSdpoSerial serial;
    serial.Device = name;
    QString message;
    try {
        serial.SetActive(true);
        QFAIL("the port opened");
    } catch (const PlatformError& e) {
        message = e.message();
    }
    const QString head = u"Could not open device "_s + path + u'\n';
    QVERIFY2(message.startsWith(head), qPrintable(message));
    const QString reason = message.mid(head.size());
    QStringList allowed;
    for (const int code : codes)
        allowed << windowsErrorText(DWORD(code));
    QVERIFY2(allowed.contains(reason),
             qPrintable(reason + u" not one of: "_s + allowed.join(u" | "_s)));
    QVERIFY(!serial.Active());
    QVERIFY(!serial.portOpen());
}

void TstWindows::lineDcb_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<char>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<bool>("rtsCts");
    QTest::addColumn<bool>("xonXoff");
    QTest::addColumn<bool>("clean"); // the port's DCB before: nothing set, or the opposite line
    QTest::addColumn<int>("winParity");
    QTest::addColumn<int>("winStopBits");
    QTest::newRow("the device's 8N1")
        << 9600 << 8 << 'N' << 1 << false << false << true << int(NOPARITY) << int(ONESTOPBIT);
    QTest::newRow("8N1 over a port set 7O2 with both flow controls")
        << 9600 << 8 << 'N' << 1 << false << false << false << int(NOPARITY) << int(ONESTOPBIT);
    QTest::newRow("8E1") << 9600 << 8 << 'E' << 1 << false << false << true << int(EVENPARITY)
                         << int(ONESTOPBIT);
    QTest::newRow("7O2") << 19200 << 7 << 'O' << 2 << false << false << false << int(ODDPARITY)
                         << int(TWOSTOPBITS);
    QTest::newRow("RTS/CTS") << 115200 << 8 << 'N' << 1 << true << false << true << int(NOPARITY)
                             << int(ONESTOPBIT);
    QTest::newRow("XON/XOFF") << 9600 << 8 << 'M' << 1 << false << true << false << int(MARKPARITY)
                              << int(ONESTOPBIT);
}

void TstWindows::lineDcb() {
    // What the port hands to SetCommState, worked out without a COM port (the test's Wine
    // prefix has none): the line as asked, whatever the port had before.
    QFETCH(int, baud);
    QFETCH(int, dataBits);
    QFETCH(char, parity);
    QFETCH(int, stopBits);
    QFETCH(bool, rtsCts);
    QFETCH(bool, xonXoff);
    QFETCH(bool, clean);
    QFETCH(int, winParity);
    QFETCH(int, winStopBits);
    const serial::LineSettings wanted{baud, dataBits, parity, stopBits, rtsCts, xonXoff};
    DCB base{};
    if (!clean) {
        base.BaudRate = 300;
        base.ByteSize = 7;
        base.Parity = ODDPARITY;
        base.fParity = TRUE;
        base.StopBits = TWOSTOPBITS;
        base.fOutxCtsFlow = TRUE;
        base.fOutxDsrFlow = TRUE;
        base.fDtrControl = DTR_CONTROL_HANDSHAKE;
        base.fRtsControl = RTS_CONTROL_HANDSHAKE;
        base.fOutX = TRUE;
        base.fInX = TRUE;
    }
    base.XonChar = 0x11;
    const DCB dcb = com_port::lineDcb(base, wanted);
    QVERIFY(com_port::lineOf(dcb) == wanted);
    QCOMPARE(int(dcb.BaudRate), baud);
    QCOMPARE(int(dcb.ByteSize), dataBits);
    QCOMPARE(int(dcb.Parity), winParity);
    QCOMPARE(bool(dcb.fParity), parity != 'N');
    QCOMPARE(int(dcb.StopBits), winStopBits);
    QCOMPARE(bool(dcb.fOutxCtsFlow), rtsCts);
    QCOMPARE(bool(dcb.fOutxDsrFlow), rtsCts);
    QCOMPARE(int(dcb.fRtsControl), int(rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE));
    QCOMPARE(int(dcb.fDtrControl), int(rtsCts ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE));
    QCOMPARE(bool(dcb.fOutX), xonXoff);
    QCOMPARE(bool(dcb.fInX), xonXoff);
    QCOMPARE(bool(dcb.fBinary), true);
    QCOMPARE(int(dcb.DCBlength), int(sizeof(DCB)));
    QCOMPARE(int(dcb.XonChar), 0x11);
    // The board's port asks for the device's line.
    QVERIFY(com_port::lineOf(com_port::lineDcb(base, serial::kDeviceLine)) ==
            (serial::LineSettings{9600, 8, 'N', 1, false, false}));
    // Before any open the port has handed nothing over.
    QVERIFY(SerialPort().appliedLine() == serial::LineSettings{});
}

void TstWindows::toneIsCutWithinASlice() {
    SystemTone tone;
    bool ended = false;
    tone.Start(2500, 10000, [&] { ended = true; });
    QVERIFY(tone.Sounding());
    spin(50);
    QElapsedTimer clock;
    clock.start();
    tone.Stop();
    // A tone that is not cut would hold Stop for ten seconds.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!tone.Sounding());
    spin(100);
    QVERIFY(!ended); // a stopped tone's end is never delivered
}

void TstWindows::toneLastsItsLength() {
    // Under Wine a Beep returns at once; the tone still ends no earlier than its length.
    SystemTone tone;
    QElapsedTimer clock;
    clock.start();
    qint64 endedAt = -1;
    tone.Start(2500, 500, [&] { endedAt = clock.elapsed(); });
    QVERIFY(spinUntil([&] { return endedAt >= 0; }, 10000));
    QVERIFY2(endedAt >= 490, qPrintable(QString::number(endedAt)));
    QVERIFY(!tone.Sounding());
}

void TstWindows::recordingIsWrittenByteForByte() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"day.rec"_s);
    QString error;
    // A record may carry CR, LF and bytes above 127: the file keeps them as the format
    // escapes them, with no CR added before a line feed.
    const QByteArray record = "APL_00'01\"234AAAAAAAxx0\r\n\xff";
    {
        auto recorder = Recorder::open(path, error);
        QVERIFY2(recorder, qPrintable(error));
        recorder->begin("LAN:8654,id=0");
        recorder->take(record);
        recorder->flush();
    }
    {
        // Appended, never truncated.
        auto recorder = Recorder::open(path, error);
        QVERIFY2(recorder, qPrintable(error));
        recorder->take("BPL_00'02\"000-------xx0");
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY2(!bytes.contains("\r\n"), bytes.constData());
    f.seek(0);
    recording::Reader reader(f);
    recording::Reader::Item item;
    QList<QByteArray> records;
    int headers = 0;
    while (reader.next(item)) {
        QVERIFY2(item.line, qPrintable(item.error));
        if (item.line->kind == recording::Line::Kind::Header)
            ++headers;
        else
            records << item.line->bytes;
    }
    QCOMPARE(headers, 2);
    QCOMPARE(records, (QList<QByteArray>{record, "BPL_00'02\"000-------xx0"}));
}

void TstWindows::recordingToADeviceThatCannotSync() {
    // NUL takes every write and cannot be flushed to a disk: the recording goes on.
    QString error;
    auto recorder = Recorder::open(u"NUL"_s, error);
    QVERIFY2(recorder, qPrintable(error));
    QString stopped;
    QObject::connect(recorder.get(), &Recorder::stopped, [&](const QString& r) { stopped = r; });
    for (int i = 0; i < 3; ++i) {
        recorder->take("APL_00'01\"234AAAAAAAxx0");
        spin(600); // past a sync interval
    }
    recorder->flush();
    spin(50);
    QVERIFY2(!recorder->failed(), qPrintable(stopped));
}

void TstWindows::recordingFileTakesOneBoard() {
    // A file being recorded to refuses a second recording, whose lines would interleave with
    // the first's, yet is read as it grows; once the first has closed, it may be recorded to
    // again. NUL, a device, takes both.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"day.rec"_s);
    QString error;
    auto first = Recorder::open(path, error);
    QVERIFY2(first, qPrintable(error));
    first->begin("LAN:8654,id=0");
    first->take("APL_00'01\"234AAAAAAAxx0");
    first->flush();
    QVERIFY(!Recorder::open(path, error));
    QVERIFY2(error.startsWith(u"another program is recording to it"_s), qPrintable(error));
    QFile read(path);
    QVERIFY(read.open(QIODevice::ReadOnly));
    QVERIFY2(read.readAll().endsWith(" APL_00'01\"234AAAAAAAxx0\n"), "the file could not be read");
    read.close();
    first.reset();
    auto again = Recorder::open(path, error);
    QVERIFY2(again, qPrintable(error));
    auto device = Recorder::open(u"NUL"_s, error);
    QVERIFY2(device, qPrintable(error));
    auto secondDevice = Recorder::open(u"NUL"_s, error);
    QVERIFY2(secondDevice, qPrintable(error));
}

void TstWindows::displayIsNeverMissing() {
    // Neither DISPLAY nor WAYLAND_DISPLAY means anything on Windows.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    const QString message = missingDisplayMessage(StartOptions{});
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    QCOMPARE(message, QString());
}

void TstWindows::captionsFitTheirButtons() {
    // Drawn as the program draws them: every caption inside its button, and drawn to its
    // last letter (the ink reaches where the text's advance ends).
    const ChildResult r = runChild(
        u"captions"_s, 30000, {u"QT_QPA_PLATFORM="_s + QString::fromLatin1(designedPlatform())});
    QCOMPARE(r.exitCode, 0);
    int buttons = 0;
    for (const QByteArray& line : r.output.split('\n')) {
        const QList<QByteArray> w = line.trimmed().split('|');
        if (w.size() != 5)
            continue; // the platform's own messages
        ++buttons;
        const int need = w[1].toInt(), room = w[2].toInt(), ink = w[3].toInt(), end = w[4].toInt();
        QVERIFY2(need > 0 && need <= room, line.constData());
        QVERIFY2(ink >= end - 3, line.constData());
    }
    QCOMPARE(buttons, 6);
}

void TstWindows::programResources() {
    // What Windows reads from the program file: its version, its icon and its manifest.
    const QString program = QDir::toNativeSeparators(qEnvironmentVariable("TAVRENA_BINARY"));
    const auto* path = reinterpret_cast<const wchar_t*>(program.utf16());
    DWORD ignored = 0;
    QByteArray version(int(::GetFileVersionInfoSizeW(path, &ignored)), '\0');
    QVERIFY(!version.isEmpty() &&
            ::GetFileVersionInfoW(path, 0, DWORD(version.size()), version.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    QVERIFY(::VerQueryValueW(version.constData(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    QCOMPARE(u"%1.%2.%3.%4"_s.arg(HIWORD(fixed->dwFileVersionMS))
                 .arg(LOWORD(fixed->dwFileVersionMS))
                 .arg(HIWORD(fixed->dwFileVersionLS))
                 .arg(LOWORD(fixed->dwFileVersionLS)),
             u"1.0.3.0"_s);

    const HMODULE module = ::LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    QVERIFY(module);
    const auto resource = [module](const wchar_t* name, const wchar_t* type) {
        const HRSRC found = ::FindResourceW(module, name, type);
        const HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
        return loaded ? QByteArray(static_cast<const char*>(::LockResource(loaded)),
                                   qsizetype(::SizeofResource(module, found)))
                      : QByteArray();
    };
    // The icon group: 16, 32, 48, 64 and 256 pixels.
    const QByteArray icons = resource(L"MAINICON", MAKEINTRESOURCEW(14));
    QVERIFY(icons.size() >= 6);
    QCOMPARE(int(quint8(icons[4]) | quint8(icons[5]) << 8), 5);
    const QByteArray manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ::FreeLibrary(module);
    QVERIFY2(manifest.contains("level=\"highestAvailable\""), manifest.constData());
    QVERIFY2(manifest.contains("PerMonitorV2"), manifest.constData());
    QVERIFY2(manifest.contains("Microsoft.Windows.Common-Controls"), manifest.constData());
}

// What one request on a new connection to the feed brings within `timeoutMs`: the answer up to
// `until` (or all of it when the feed closes first); empty when nothing listens.
QByteArray askFeed(quint16 port, const QByteArray& request, const QByteArray& until,
                   int timeoutMs) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (!answer.contains(until) && clock.elapsed() < timeoutMs) {
        if (!socket.waitForReadyRead(250) && socket.state() != QAbstractSocket::ConnectedState)
            break;
        answer += socket.readAll();
    }
    return answer + socket.readAll();
}

void TstWindows::webFeedServes() {
    // The feed's sockets on Winsock: the page with the picture of the moment, and the stream.
    QTcpServer free;
    QVERIFY(free.listen(QHostAddress::LocalHost, 0));
    const quint16 port = free.serverPort();
    free.close();
    QProcess board;
    board.setProcessChannelMode(QProcess::MergedChannels);
    // The program holds only the Windows platform, not the suites' offscreen one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"windows"_s);
    board.setProcessEnvironment(env);
    tieToTest(board);
    board.start(qEnvironmentVariable("TAVRENA_BINARY"), {u"--web"_s, u"127.0.0.1:%1"_s.arg(port)});
    QVERIFY(board.waitForStarted(20000));
    QByteArray page;
    QElapsedTimer clock;
    clock.start();
    while (page.isEmpty() && clock.elapsed() < 30000 && board.state() == QProcess::Running)
        page = askFeed(port, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "</html>",
                       2000);
    QVERIFY2(page.startsWith("HTTP/1.1 200"), (page.left(200) + board.readAll()).constData());
    // The picture of the moment, in the page's JSON.
    QVERIFY2(page.contains("\"text\":\"A 00'00\\\"000\""), page.constData());
    const QByteArray stream =
        askFeed(port, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n", "}\n\n", 10000);
    QVERIFY2(stream.contains("text/event-stream"), stream.constData());
    QVERIFY2(stream.contains("\ndata: {"), stream.constData());
    board.kill();
    QVERIFY(board.waitForFinished(20000));
}

void TstWindows::endRequests_data() {
    QTest::addColumn<QString>("scenario");
    QTest::newRow("WM_CLOSE while the error dialog is open") << u"close-with-dialog"_s;
    QTest::newRow("WM_CLOSE with no dialog") << u"close"_s;
    QTest::newRow("the end of the session while the error dialog is open")
        << u"endsession-with-dialog"_s;
}

void TstWindows::endRequests() {
    QFETCH(QString, scenario);
    // A request that is dropped leaves the child to its own deadline (exit code 7).
    const ChildResult r = runChild(scenario, 30000, {u"QT_QPA_PLATFORM=windows"_s});
    QVERIFY2(r.finished && !r.crashed, r.output.constData());
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.output.contains("window closed"), r.output.constData());
    if (scenario.endsWith(u"-with-dialog"_s))
        QVERIFY2(r.output.contains("dialog open"), r.output.constData());
}

void TstWindows::simulatorSendsOverUdp() {
    Receiver board;
    QVERIFY(board.listen());
    const Run r = runProgram(simBinary(), {u"--udp"_s, u"127.0.0.1:%1"_s.arg(board.port),
                                           u"--duration"_s, u"1"_s, u"--rate"_s, u"10"_s});
    QCOMPARE(r.exitCode, 0);
    QVERIFY(spinUntil([&] { return board.datagrams.size() >= 10; }, 5000));
    QVERIFY2(board.errors.isEmpty(), qPrintable(board.errors.join(u'\n')));
    for (const QByteArray& d : std::as_const(board.datagrams))
        QVERIFY2(d.size() >= 23 && (d[0] == 'A' || d[0] == 'B'), d.constData());
}

void TstWindows::simulatorReplaysToUdp() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"replay.rec"_s);
    const QList<QByteArray> records = {"APL_00'01\"000AAAAAAAxx0", "BPL_00'02\"000-------xx0",
                                       "APL_00'03\"000AAAAAAAxx0"};
    {
        QString error;
        auto recorder = Recorder::open(path, error);
        QVERIFY2(recorder, qPrintable(error));
        recorder->begin("LAN:8654,id=0");
        for (const QByteArray& r : records) {
            recorder->take(r);
            spin(30);
        }
    }
    Receiver board;
    QVERIFY(board.listen());
    const Run r =
        runProgram(simBinary(), {u"--udp"_s, u"127.0.0.1:%1"_s.arg(board.port), u"replay"_s, path});
    QVERIFY2(r.exitCode == 0, r.output.constData());
    QVERIFY(spinUntil([&] { return board.datagrams.size() >= records.size(); }, 5000));
    QCOMPARE(board.datagrams, records);
}

void TstWindows::simulatorWritesLines() {
    // --serial on what is no COM port (a file) writes the records as they are, each ended by
    // a line feed alone.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"line.txt"_s);
    QFile(path).open(QIODevice::WriteOnly);
    const Run r = runProgram(simBinary(), {u"--serial"_s, path, u"--duration"_s, u"1"_s,
                                           u"--rate"_s, u"10"_s, u"switches"_s});
    QVERIFY2(r.exitCode == 0, r.output.constData());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY2(!bytes.contains('\r'), bytes.constData());
    const QList<QByteArray> lines = bytes.split('\n');
    QVERIFY2(lines.size() > 10 && lines.last().isEmpty(), bytes.constData());
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        QVERIFY2(lines[i].size() >= 23, lines[i].constData());
}

void TstWindows::simulatorHasNoPseudoTerminal() {
    const Run r = runProgram(simBinary(), {u"--pty"_s, u"race"_s});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.output.contains("--pty needs pseudo-terminals, which Windows does not have"),
             r.output.constData());
}

namespace {

// A window like the program's, asked to end from outside: by a WM_CLOSE ("taskkill" without
// /F) or by the end of the session, with the serial error dialog open or none.
// Each text button's caption: "caption|width it needs|width its button gives it|the last
// column of its text's ink|the column where its text ends", in the button's coordinates.
int captions() {
    TForm1 form;
    form.show();
    QApplication::processEvents();
    for (QPushButton* b : form.findChildren<QPushButton*>()) {
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        option.icon = b->icon();
        option.iconSize = b->iconSize();
        const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
        if (!b->icon().isNull())
            continue; // "Konec", whose icon goes before its text
        QString text = b->text();
        text.remove(u'&');
        const int advance = b->fontMetrics().horizontalAdvance(text);
        // Centred in its room; a trailing blank leaves no ink.
        const int end = room.x() + (room.width() - advance) / 2 +
                        b->fontMetrics().horizontalAdvance(text.trimmed());
        const QImage shot = b->grab().toImage();
        int ink = -1;
        for (int x = 0; x < shot.width() - 3; ++x) // the frame's own dark edge left out
            for (int y = 3; y < shot.height() - 3; ++y)
                if (qGray(shot.pixel(x, y)) < 100)
                    ink = x;
        std::printf("%s|%d|%d|%d|%d\n", qPrintable(text), advance, room.width(), ink, end);
    }
    return 0;
}

int child(const QString& scenario) {
    if (scenario == u"captions"_s)
        return captions();
    auto* form = new TForm1;
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->Timer2->stop(); // no alert tone
    closeOnTermination(*form);
    form->show();
    QObject::connect(form, &QObject::destroyed, [] {
        std::puts("window closed");
        std::fflush(stdout);
    });
    const bool withDialog = scenario.endsWith(u"-with-dialog"_s);
    const UINT message = scenario.startsWith(u"endsession"_s) ? WM_ENDSESSION : WM_CLOSE;
    const WPARAM wParam = message == WM_ENDSESSION ? TRUE : 0;
    const auto hwnd = reinterpret_cast<HWND>(form->winId());
    QTimer::singleShot(200, form, [=] {
        if (!withDialog) {
            ::PostMessageW(hwnd, message, wParam, 0);
            return;
        }
        // Asked while the dialog waits for its answer.
        QTimer::singleShot(300, [=] {
            if (QApplication::activeModalWidget()) {
                std::puts("dialog open");
                std::fflush(stdout);
            }
            ::PostMessageW(hwnd, message, wParam, 0);
        });
        form->ComboBox_port->setEditText(u"COM7"_s);
        form->Button_connect->click(); // the error dialog, modal
    });
    QTimer::singleShot(15000, [] { std::exit(7); });
    return QApplication::exec();
}

} // namespace

TAVRENA_TEST_MAIN(TstWindows, child)
#include "tst_windows.moc"
