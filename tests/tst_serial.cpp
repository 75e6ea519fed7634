// The serial link end to end on a pseudo-terminal: the user types the port, clicks
// "Připojit přes COM!", and the device's lines reach the scoreboard.

#include "core/start_options.h"
#include "platform/serial_line_posix.h"
#include "platform/tsdposerial.h"
#include "testsupport/fake_serial_device.h"
#include "testsupport/promised.h"
#include "testsupport/testsupport.h"
#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <termios.h>

Q_DECLARE_METATYPE(tavrena::SerialAdapter)
Q_DECLARE_METATYPE(tavrena::serial::LineSettings)

namespace tavrena::serial {
// How a failed comparison shows a line: "9600 8N1, no flow control".
char* toString(const LineSettings& line) {
    const QByteArray text = QByteArray::number(line.baudRate) + ' ' +
                            QByteArray::number(line.dataBits) + line.parity +
                            QByteArray::number(line.stopBits) + (line.rtsCts ? ", RTS/CTS" : "") +
                            (line.xonXoff ? ", XON/XOFF" : "") +
                            (line.rtsCts || line.xonXoff ? "" : ", no flow control");
    return qstrdup(text.constData());
}
} // namespace tavrena::serial

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

using Connected = SerialWindow;

// How the terminal's settings differ from 9600 baud, 8 data bits, no parity, one stop bit
// and no flow control; empty when they do not.
QString lineSettingsDiffer(const FakeSerialDevice& device) {
    termios t{};
    if (!device.readSettings(&t))
        return u"settings unreadable"_s;
    QStringList differ;
    if (cfgetispeed(&t) != B9600 || cfgetospeed(&t) != B9600)
        differ << u"speed"_s;
    if ((t.c_cflag & CSIZE) != CS8)
        differ << u"data bits"_s;
    if (t.c_cflag & PARENB)
        differ << u"parity"_s;
    if (t.c_cflag & CSTOPB)
        differ << u"stop bits"_s;
    if (t.c_cflag & CRTSCTS)
        differ << u"hardware flow control"_s;
    if (t.c_iflag & (IXON | IXOFF))
        differ << u"software flow control"_s;
    return differ.join(u", "_s);
}

} // namespace

class TstSerial : public QObject {
    Q_OBJECT
private slots:
    void records_data();
    void records();
    void unfinishedLineIsBounded();
    void missingPortThenGoodPort();
    void connectedDisablesControls();
    void lineTermios_data();
    void lineTermios();
    void openedAt9600_8N1();
    void unplugAndReplug();
    void reopenDropsTornRecords_data();
    void reopenDropsTornRecords();
    void pulledCableNeverGlues_data();
    void pulledCableNeverGlues();
    void terminalNumberNotReopened();
    void returnedAdapter_data();
    void returnedAdapter();
    void deviceLockedUnderAnyName_data();
    void deviceLockedUnderAnyName();
    void longPortNameWrapsInDialog();
    void closeReleasesPortOnce();
    void notices_data();
    void notices();
    void wrongPortCorrectedInPlace();
    void serialAtStartWaitsForDevice();
};

void TstSerial::records_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("dataA");
    QTest::addColumn<QByteArray>("dataB");
    QTest::addColumn<bool>("taken"); // whether any record reset the staleness count

    using L = QList<QByteArray>;
    QTest::newRow("two records in one write")
        << L{"APL_00'01\"000\nBPL_00'02\"000\n"} << QByteArray("APL_00'01\"000")
        << QByteArray("BPL_00'02\"000") << true;
    QTest::newRow("one record in three pieces")
        << L{"APL_0", "0'03\"0", "00\n"} << QByteArray("APL_00'03\"000") << promised::startB
        << true;
    QTest::newRow("two line feeds in a row: empty line dropped")
        << L{"\n\n"} << promised::startA << promised::startB << false;
    QTest::newRow("CR LF lines keep the CR")
        << L{"APL_00'04\"000\r\nBPL_00'05\"000\r\n"} << QByteArray("APL_00'04\"000\r")
        << QByteArray("BPL_00'05\"000\r") << true;
    QTest::newRow("a line starting with X")
        << L{"XPL_00'06\"000\n"} << promised::startA << promised::startB << true;
    QTest::newRow("NUL and 0xFF inside a record")
        << L{QByteArray("AP\0_\xff\xff'07\"000\n", 14)} << QByteArray("AP\0_\xff\xff'07\"000", 13)
        << promised::startB << true;
    QTest::newRow("no line feed yet")
        << L{"APL_00'08\"000"} << promised::startA << promised::startB << false;
}

void TstSerial::records() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, dataA);
    QFETCH(QByteArray, dataB);
    QFETCH(bool, taken);

    Connected c;
    QVERIFY(c.ok);
    // 50 refresh ticks without a record (each re-arms the timer, stopped again after): a record
    // taken in brings the count back to 0.
    for (int tick = 0; tick < 50; ++tick)
        c.form.Timer1Timer(&c.form);
    c.form.Timer1->stop();
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        QVERIFY(c.device.write(chunks[i]));
        // Each piece is read before the next is written; a record is not taken in
        // before its line feed.
        QVERIFY(spinUntil(
            [&] {
                return c.form.Links->Rx_text.endsWith(chunks[i]) ||
                       c.form.board().staleCount() == 0 || chunks[i].endsWith('\n');
            },
            2000));
        spin(30);
        if (i + 1 < chunks.size())
            QCOMPARE(c.form.board().recordA(), promised::startA);
    }
    QCOMPARE(c.form.board().recordA(), dataA);
    QCOMPARE(c.form.board().recordB(), dataB);
    QCOMPARE(c.form.board().staleCount(), taken ? 0 : 50);
    QVERIFY(!c.form.Links->Rx_text.contains('\n'));
}

void TstSerial::unfinishedLineIsBounded() {
    Connected c;
    QVERIFY(c.ok);
    qsizetype largest = 0;
    for (int i = 0; i < 20; ++i) {
        QVERIFY(c.device.write(QByteArray(8192, 'z')));
        spin(5);
        largest = qMax(largest, c.form.Links->Rx_text.size());
    }
    spin(100);
    largest = qMax(largest, c.form.Links->Rx_text.size());
    QVERIFY2(largest <= 65536, qPrintable(QString::number(largest)));
    QVERIFY(c.device.write("zzzz-end-of-the-long-line\nAPL_00'09\"000\n"));
    QVERIFY(spinUntil([&] { return c.form.board().recordA() == "APL_00'09\"000"; }, 2000));
    QVERIFY(c.form.Links->Rx_text.isEmpty());
}

void TstSerial::missingPortThenGoodPort() {
    FakeSerialDevice device;
    TForm1 form;
    const QString missing = u"/nonexistent/ttyTIMER"_s;
    form.ComboBox_port->setEditText(missing);
    {
        DialogAnswerer answer(u"OK"_s);
        form.Button_connect->click();
        QVERIFY(answer.seen().shown);
        QCOMPARE(answer.seen().title, u"Tavrena"_s);
        QVERIFY2(answer.seen().text.startsWith(
                     u"Could not open device /nonexistent/ttyTIMER\nno such device.\r\n"_s),
                 qPrintable(answer.seen().text));
    }
    QCOMPARE(form.Links->Conn_mode(), LinkController::Mode::None);
    QVERIFY(!form.SdpoSerial1->Active());
    for (QWidget* w :
         {static_cast<QWidget*>(form.ComboBox_port), static_cast<QWidget*>(form.ComboBox_ID),
          static_cast<QWidget*>(form.Button_connect),
          static_cast<QWidget*>(form.Button_connect_Eth)})
        QVERIFY(w->isEnabled());

    form.ComboBox_port->setEditText(device.path());
    form.Button_connect->click();
    QCOMPARE(form.Links->Conn_mode(), LinkController::Mode::COM);
    QVERIFY(device.write("BPL_00'10\"000\n"));
    QVERIFY(spinUntil([&] { return form.board().recordB() == "BPL_00'10\"000"; }, 2000));
}

void TstSerial::connectedDisablesControls() {
    Connected c;
    QVERIFY(c.ok);
    QVERIFY(c.form.SdpoSerial1->Active());
    QCOMPARE(c.form.SdpoSerial1->Device, c.device.path());
    // Until the first record the port's box and button stay usable, to correct the port.
    const QList<QWidget*> controls = {c.form.ComboBox_port, c.form.Button_connect,
                                      c.form.ComboBox_ID, c.form.Button_connect_Eth};
    for (QWidget* w : controls)
        QCOMPARE(w->isEnabled(), w == c.form.ComboBox_port || w == c.form.Button_connect);
    QVERIFY(c.form.Button1->isEnabled());
    const QString differ = lineSettingsDiffer(c.device);
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
    // With the refresh running, a record reaches the caption in colour.
    c.form.Timer1->start();
    QVERIFY(c.device.write("APL_00'11\"000\n"));
    QTRY_COMPARE(c.form.Label1->caption(), u"A 00'11\"000"_s);
    QCOMPARE(c.form.Label1->fontColor(), promised::yellow);
    for (QWidget* w : controls)
        QVERIFY(!w->isEnabled());
}

void TstSerial::lineTermios_data() {
    QTest::addColumn<serial::LineSettings>("wanted");
    QTest::addColumn<bool>("clean"); // `base` starts with nothing set, or with all the rest set
    QTest::addColumn<tcflag_t>("cflags"); // the line's own flags the result has
    QTest::addColumn<tcflag_t>("iflags");
    QTest::newRow("the device's 8N1")
        << serial::kDeviceLine << true << tcflag_t(CS8) << tcflag_t(0);
    QTest::newRow("8N1 over a terminal set 7O2 with both flow controls")
        << serial::kDeviceLine << false << tcflag_t(CS8) << tcflag_t(0);
    QTest::newRow("8E1") << serial::LineSettings{9600, 8, 'E', 1, false, false} << true
                         << tcflag_t(CS8 | PARENB) << tcflag_t(0);
    QTest::newRow("7O2 at 19200") << serial::LineSettings{19200, 7, 'O', 2, false, false} << false
                                  << tcflag_t(CS7 | PARENB | PARODD | CSTOPB) << tcflag_t(0);
    QTest::newRow("mark parity") << serial::LineSettings{9600, 8, 'M', 1, false, false} << true
                                 << tcflag_t(CS8 | PARENB | PARODD | CMSPAR) << tcflag_t(0);
    QTest::newRow("space parity, 5 bits")
        << serial::LineSettings{4800, 5, 'S', 1, false, false} << false
        << tcflag_t(CS5 | PARENB | CMSPAR) << tcflag_t(0);
    QTest::newRow("RTS/CTS") << serial::LineSettings{115200, 8, 'N', 1, true, false} << true
                             << tcflag_t(CS8 | CRTSCTS) << tcflag_t(0);
    QTest::newRow("XON/XOFF") << serial::LineSettings{9600, 6, 'N', 1, false, true} << false
                              << tcflag_t(CS6) << tcflag_t(IXON | IXOFF);
}

void TstSerial::lineTermios() {
    // What the port hands to tcsetattr, worked out without a terminal: exactly the line's
    // flags, whatever the terminal had; the rest of the terminal's settings left alone.
    QFETCH(serial::LineSettings, wanted);
    QFETCH(bool, clean);
    QFETCH(tcflag_t, cflags);
    QFETCH(tcflag_t, iflags);
    termios base{};
    if (!clean) {
        base.c_cflag = CS7 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
        base.c_iflag = IXON | IXOFF | IXANY;
        cfsetispeed(&base, B300);
        cfsetospeed(&base, B300);
    }
    base.c_cflag |= CLOCAL | CREAD;
    base.c_iflag |= IGNBRK;
    base.c_cc[VMIN] = 1;
    const termios t = serial::lineTermios(base, wanted);
    QCOMPARE(serial::lineOf(t), wanted);
    const tcflag_t line = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    QCOMPARE(t.c_cflag & line, cflags);
    QCOMPARE(t.c_iflag & (IXON | IXOFF | IXANY), iflags);
    QCOMPARE(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    QCOMPARE(t.c_iflag & IGNBRK, tcflag_t(IGNBRK));
    QCOMPARE(t.c_cc[VMIN], cc_t(1));
}

void TstSerial::openedAt9600_8N1() {
    // The port is set up with exactly what it hands to the system. A pseudo-terminal keeps no
    // parity and always 8 data bits, so what was handed over is read from the port's own
    // record; what the terminal does keep (speed, stop bits, flow control) must agree with it.
    Connected c;
    QVERIFY(c.ok);
    const SerialPort& port = c.form.SdpoSerial1->port();
    QCOMPARE(port.appliedLine(), (serial::LineSettings{9600, 8, 'N', 1, false, false}));
    const serial::LineSettings now = port.currentLine();
    QCOMPARE(now.baudRate, 9600);
    QCOMPARE(now.stopBits, 1);
    QCOMPARE(now.rtsCts, false);
    QCOMPARE(now.xonXoff, false);
    const QString differ = lineSettingsDiffer(c.device);
    QVERIFY2(differ.isEmpty(), qPrintable(differ));
}

void TstSerial::unplugAndReplug() {
    Connected c;
    QVERIFY(c.ok);
    QVERIFY(c.device.write("APL_00'12\"000\n"));
    QVERIFY(spinUntil([&] { return c.form.board().recordA() == "APL_00'12\"000"; }, 2000));

    c.form.Timer1->start();
    c.form.SdpoSerial1->setReopenInterval(50);
    c.device.unplug();
    const double cpuBefore = cpuSeconds();
    spin(1500);
    const double cpuUsed = cpuSeconds() - cpuBefore;
    // The port's error is noticed, not re-reported in a loop, and nothing spins.
    QVERIFY2(c.form.SdpoSerial1->errorReports() >= 1, "the unplug went unnoticed");
    QVERIFY2(c.form.SdpoSerial1->errorReports() < 50,
             qPrintable(QString::number(c.form.SdpoSerial1->errorReports())));
    QVERIFY2(cpuUsed < 0.5, qPrintable(QString::number(cpuUsed)));
    QCOMPARE(c.form.Links->Conn_mode(), LinkController::Mode::COM);
    QVERIFY(c.form.SdpoSerial1->Active());
    // Silence turns the lanes grey (after 102 refresh ticks, later on a busy machine).
    QVERIFY(spinUntil([&] { return c.form.Label1->fontColor() == promised::grey; }, 3000));

    // The same device comes back and is read again, without a click; its first line may be
    // the torn end of a record and is dropped.
    QVERIFY(c.device.plugIn());
    QVERIFY(spinUntil([&] { return c.form.SdpoSerial1->reopenCount() == 1; }, 4000));
    QVERIFY(c.device.write("0'99\"000\nAPL_00'13\"000\n"));
    QVERIFY(spinUntil([&] { return c.form.board().recordA() == "APL_00'13\"000"; }, 2000));
    QCOMPARE(c.form.Label1->fontColor(), promised::yellow);
    // The new terminal is set up as the first one was.
    const QString differ = lineSettingsDiffer(c.device);
    QVERIFY2(differ.isEmpty(), qPrintable(differ));

    // Once open again, the link stops trying.
    const int attempts = c.form.SdpoSerial1->reopenAttempts();
    spin(250); // five reopen intervals
    QCOMPARE(c.form.SdpoSerial1->reopenAttempts(), attempts);
    QCOMPARE(c.form.SdpoSerial1->reopenCount(), 1);
    QVERIFY(c.form.SdpoSerial1->portOpen());
}

void TstSerial::reopenDropsTornRecords_data() {
    QTest::addColumn<QByteArray>("beforeUnplug"); // after a good lane-A record
    QTest::addColumn<QByteArray>("afterReplug");
    QTest::addColumn<QByteArray>("dataA");
    QTest::addColumn<QByteArray>("dataB");

    const QByteArray good = "APL_00'01\"000";
    QTest::newRow("half a record left: not glued to the new device's bytes")
        << QByteArray("APL_00'0") << QByteArray("BPL_00'02\"000\nBPL_00'03\"000\n") << good
        << QByteArray("BPL_00'03\"000");
    QTest::newRow("nothing left: the first line is still a torn record")
        << QByteArray() << QByteArray("APL_00'04\"000\nBPL_00'05\"000\n") << good
        << QByteArray("BPL_00'05\"000");
    QTest::newRow("an overlong line being skipped: skipping ends at the first line feed")
        << QByteArray(70000, 'z') << QByteArray("zz\nAPL_00'06\"000\n")
        << QByteArray("APL_00'06\"000") << promised::startB;
}

void TstSerial::reopenDropsTornRecords() {
    QFETCH(QByteArray, beforeUnplug);
    QFETCH(QByteArray, afterReplug);
    QFETCH(QByteArray, dataA);
    QFETCH(QByteArray, dataB);

    Connected c;
    QVERIFY(c.ok);
    c.form.SdpoSerial1->setReopenInterval(20);
    QVERIFY(c.device.write("APL_00'01\"000\n" + beforeUnplug));
    QVERIFY(spinUntil([&] { return c.form.board().recordA() == "APL_00'01\"000"; }, 2000));
    spin(30); // the rest is read too
    c.device.unplug();
    QVERIFY(spinUntil([&] { return !c.form.SdpoSerial1->portOpen(); }, 2000));
    QVERIFY(c.device.plugIn());
    QVERIFY(spinUntil([&] { return c.form.SdpoSerial1->reopenCount() == 1; }, 2000));
    QVERIFY(c.device.write(afterReplug));
    QVERIFY(spinUntil(
        [&] { return c.form.Links->Rx_text.isEmpty() && c.form.board().recordB() == dataB; },
        2000));
    spin(30);
    QCOMPARE(c.form.board().recordA(), dataA);
    QCOMPARE(c.form.board().recordB(), dataB);
}

void TstSerial::pulledCableNeverGlues_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("silenceMs");
    QTest::addColumn<bool>("dropped"); // the first piece is gone before the rest comes
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<QByteArray>("dataA");
    QTest::newRow("half a record, 1.2 s of silence, a whole record: only the whole one")
        << QByteArray("APL_00'0") << 1200 << true << QByteArray("APL_00'21\"000\n")
        << QByteArray("APL_00'21\"000");
    QTest::newRow("a record in two pieces 0.3 s apart: whole")
        << QByteArray("APL_00'2") << 300 << false << QByteArray("2\"000\n")
        << QByteArray("APL_00'22\"000");
}

void TstSerial::pulledCableNeverGlues() {
    // A cable pulled from a port that stays present raises no error: the torn half of a
    // record waits in the line buffer. Once it has had no byte for as long as the lanes take
    // to turn grey, it is dropped, and the first record after the cable is back is shown
    // alone, never glued to it.
    QFETCH(QByteArray, first);
    QFETCH(int, silenceMs);
    QFETCH(bool, dropped);
    QFETCH(QByteArray, rest);
    QFETCH(QByteArray, dataA);
    Connected c(true);
    QVERIFY(c.ok);
    QStringList shownA;
    QObject::connect(&c.form.picture(), &BoardPicture::changed,
                     [&](const Picture& p) { shownA << p.a.text; });
    QVERIFY(c.device.write(first));
    QVERIFY(spinUntil([&] { return c.form.Links->Rx_text == first; }, 2000));
    spin(silenceMs);
    if (dropped) // 102 refresh ticks: later than 1.2 s on a busy machine
        QVERIFY2(spinUntil([&] { return c.form.Links->Rx_text.isEmpty(); }, 10000),
                 c.form.Links->Rx_text.constData());
    else
        QCOMPARE(c.form.Links->Rx_text, first);
    QVERIFY(c.device.write(rest));
    QVERIFY2(spinUntil([&] { return c.form.board().recordA() == dataA; }, 3000),
             c.form.board().recordA().constData());
    const QString caption = u"A "_s + QString::fromLatin1(dataA.mid(4, 9));
    QTRY_COMPARE(c.form.Label1->caption(), caption);
    for (const QString& text : shownA)
        QVERIFY2(text == u"A 00'00\"000"_s || text == caption, qPrintable(text));
}

void TstSerial::terminalNumberNotReopened() {
    // A pseudo-terminal typed by its own name: once its other side has closed, the number
    // goes to the next terminal opened on the system, which is not the device.
    FakeSerialDevice device;
    TForm1 form;
    form.Timer1->stop();
    form.Timer2->stop();
    const QString number = device.slavePath();
    form.ComboBox_port->setEditText(number);
    form.Button_connect->click();
    QCOMPARE(form.Links->Conn_mode(), LinkController::Mode::COM);
    form.SdpoSerial1->setReopenInterval(20);
    QVERIFY(device.write("APL_00'01\"000\n"));
    QVERIFY(spinUntil([&] { return form.board().recordA() == "APL_00'01\"000"; }, 2000));

    device.unplug();
    QVERIFY(spinUntil([&] { return !form.SdpoSerial1->portOpen(); }, 2000));
    QVERIFY(device.plugIn()); // another terminal, most likely under the same number
    if (device.slavePath() != number)
        qWarning("the new terminal got %s, not %s", qPrintable(device.slavePath()),
                 qPrintable(number));
    spin(200); // ten reopen intervals
    QCOMPARE(form.SdpoSerial1->reopenAttempts(), 0);
    QVERIFY(!form.SdpoSerial1->portOpen());
    QVERIFY(device.write("APL_00'02\"000\nAPL_00'03\"000\n"));
    spin(50);
    QCOMPARE(form.board().recordA(), QByteArray("APL_00'01\"000"));
    QVERIFY(form.SdpoSerial1->Active()); // the lanes go grey; the link stays as it was
    QCOMPARE(form.Links->Conn_mode(), LinkController::Mode::COM);
}

void TstSerial::returnedAdapter_data() {
    QTest::addColumn<QList<SerialAdapter>>("present");
    QTest::addColumn<QStringList>("alike");
    QTest::addColumn<QString>("found");

    // The lost adapter: /dev/ttyUSB0, serial "A1", vendor 0x0403, product 0x6001.
    using P = QList<SerialAdapter>;
    const SerialAdapter ours1{u"/dev/ttyUSB1"_s, u"A1"_s, 0x0403, 0x6001};
    const SerialAdapter ours0{u"/dev/ttyUSB0"_s, u"A1"_s, 0x0403, 0x6001};
    const SerialAdapter otherSerial0{u"/dev/ttyUSB0"_s, u"B2"_s, 0x0403, 0x6001};
    const SerialAdapter otherProduct1{u"/dev/ttyUSB1"_s, u"A1"_s, 0x0403, 0x6015};
    const SerialAdapter builtIn{u"/dev/ttyS0"_s, QString(), std::nullopt, std::nullopt};
    QTest::newRow("not back yet") << P{builtIn} << QStringList() << QString();
    QTest::newRow("back under its old name")
        << P{builtIn, ours0} << QStringList() << u"/dev/ttyUSB0"_s;
    QTest::newRow("back under a new name") << P{ours1} << QStringList() << u"/dev/ttyUSB1"_s;
    QTest::newRow("its old name now another adapter's")
        << P{otherSerial0} << QStringList() << QString();
    QTest::newRow("old name taken by another, ours under a new one")
        << P{otherSerial0, ours1} << QStringList() << u"/dev/ttyUSB1"_s;
    QTest::newRow("same serial, other product") << P{otherProduct1} << QStringList() << QString();
    QTest::newRow("listed twice") << P{ours1, ours1} << QStringList() << u"/dev/ttyUSB1"_s;
    const SerialAdapter ours2{u"/dev/ttyUSB2"_s, u"A1"_s, 0x0403, 0x6001};
    QTest::newRow("two alike, neither there before: cannot tell")
        << P{ours1, ours2} << QStringList() << QString();
    QTest::newRow("two alike, one there before: the other")
        << P{ours1, ours2} << QStringList{u"/dev/ttyUSB2"_s} << u"/dev/ttyUSB1"_s;
    QTest::newRow("the only alike one was there before")
        << P{ours2} << QStringList{u"/dev/ttyUSB2"_s} << QString();
}

void TstSerial::returnedAdapter() {
    QFETCH(QList<SerialAdapter>, present);
    QFETCH(QStringList, alike);
    QFETCH(QString, found);
    const SerialAdapter lost{u"/dev/ttyUSB0"_s, u"A1"_s, 0x0403, 0x6001};
    QCOMPARE(findReturnedAdapter(lost, present, alike), found);
}

void TstSerial::deviceLockedUnderAnyName_data() {
    QTest::addColumn<bool>("linkFirst");
    QTest::newRow("the link open, then the terminal's own name") << true;
    QTest::newRow("the terminal's own name open, then the link") << false;
}

void TstSerial::deviceLockedUnderAnyName() {
    QFETCH(bool, linkFirst);
    FakeSerialDevice device;
    const QString first = linkFirst ? device.path() : device.slavePath();
    const QString second = linkFirst ? device.slavePath() : device.path();
    TForm1 holder;
    holder.ComboBox_port->setEditText(first);
    holder.Button_connect->click();
    QCOMPARE(holder.Links->Conn_mode(), LinkController::Mode::COM);

    TForm1 form;
    form.ComboBox_port->setEditText(second);
    {
        DialogAnswerer answer(u"OK"_s);
        form.Button_connect->click();
        QVERIFY(answer.seen().shown);
        QVERIFY2(answer.seen().text.startsWith(u"Could not open device "_s + second +
                                               u"\nbusy: another program has it.\r\n"_s),
                 qPrintable(answer.seen().text));
    }
    QCOMPARE(form.Links->Conn_mode(), LinkController::Mode::None);
    QVERIFY(form.ComboBox_port->isEnabled());
    // The first holder goes on reading.
    QVERIFY(device.write("BPL_00'01\"000\n"));
    QVERIFY(spinUntil([&] { return holder.board().recordB() == "BPL_00'01\"000"; }, 2000));
    QCOMPARE(form.board().recordB(), promised::startB);
}

void TstSerial::longPortNameWrapsInDialog() {
    TForm1 form;
    const QString name = u"/nonexistent/"_s + QString(300, u'x') + u"/ttyTIMER"_s;
    form.ComboBox_port->setEditText(name);
    QRect screen;
    QRect box;
    QSize label;
    QSize labelNeeds;
    DialogAnswerer answer(u"OK"_s, 5000, [&] {
        auto* dialog = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        const auto* text = dialog ? dialog->findChild<QLabel*>(u"qt_msgbox_label"_s) : nullptr;
        if (!text)
            return;
        screen = dialog->screen()->availableGeometry();
        box = dialog->frameGeometry();
        label = text->size();
        labelNeeds = QSize(text->minimumSizeHint().width(), text->heightForWidth(label.width()));
    });
    form.Button_connect->click();
    QVERIFY(answer.seen().shown);
    QVERIFY(label.isValid());
    QVERIFY2(box.width() <= screen.width(), qPrintable(QString::number(box.width())));
    // Every line fits the label's width, and every wrapped line its height.
    QVERIFY2(labelNeeds.width() <= label.width() && labelNeeds.height() <= label.height(),
             qPrintable(u"label %1x%2 needs %3x%4"_s.arg(label.width())
                            .arg(label.height())
                            .arg(labelNeeds.width())
                            .arg(labelNeeds.height())));
    // The whole path is there, only with places to break it.
    QString shown = answer.seen().text;
    shown.remove(QChar(0x200B));
    QVERIFY(shown.startsWith(u"Could not open device "_s + name + u"\n"_s));
}

void TstSerial::closeReleasesPortOnce() {
    Connected c;
    QVERIFY(c.ok);
    TCloseAction action = caFree;
    c.form.FormClose(&c.form, action);
    QCOMPARE(action, caFree);
    QVERIFY(!c.form.SdpoSerial1->Active());
    QVERIFY(!c.form.SdpoSerial1->portOpen());
    action = caFree;
    c.form.FormClose(&c.form, action); // a second request while ending
    QCOMPARE(action, caFree);
    QCOMPARE(c.form.SdpoSerial1->closeCount(), 1);
}

TAVRENA_TEST_MAIN(TstSerial, noChild)
void TstSerial::notices_data() {
    QTest::addColumn<QByteArray>("written"); // written every 50 ms; empty: nothing
    QTest::addColumn<bool>("unplugged");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("notice");   // %1: the port
    QTest::addColumn<int>("holdsAfterMs"); // when the case holds, from the port's open
    QTest::newRow("open, no byte")
        << QByteArray() << false << u"silent"_s << u"Port %1 otevřen, nepřichází žádná data"_s << 0;
    // No record in 2 s of bytes.
    QTest::newRow("bytes of the wrong speed")
        << QByteArray("\xf0\x0f\xe6 x\n") << false << u"no-record"_s
        << u"Port %1: přicházejí data, ale žádný záznam (špatná rychlost nebo jiné zařízení?)"_s
        << 2000;
    QTest::newRow("cable pulled") << QByteArray() << true << u"gone"_s
                                  << u"Port %1 odpojen, čekám na jeho návrat"_s << 0;
}

void TstSerial::notices() {
    // An open port that gives no record: the switch line's place says why, in red, in the
    // picture, in /state's link and in the label's pixels, at the latest 3 s after the case
    // holds.
    QFETCH(QByteArray, written);
    QFETCH(bool, unplugged);
    QFETCH(QString, state);
    QFETCH(QString, notice);
    QFETCH(int, holdsAfterMs);
    Connected c(true);
    QVERIFY(c.ok);
    QElapsedTimer sinceOpen; // the port was opened last of all
    sinceOpen.start();
    if (unplugged)
        c.device.unplug();
    QTimer writing;
    QObject::connect(&writing, &QTimer::timeout, [&] { c.device.write(written); });
    if (!written.isEmpty())
        writing.start(50);
    const QString expected = notice.arg(c.device.path());
    QVERIFY2(spinUntil([&] { return c.form.picture().current().info.text == expected; },
                       int(scaledMs(holdsAfterMs + 3000) - sinceOpen.elapsed())),
             qPrintable(c.form.picture().current().info.text));
    QCOMPARE(c.form.picture().current().info.color, colour::red);
    QCOMPARE(c.form.picture().current().link.kind, u"serial"_s);
    QCOMPARE(c.form.picture().current().link.state, state);
    QCOMPARE(c.form.picture().current().link.detail, expected);
    QCOMPARE(c.form.Label_info->caption(), expected);
    const QImage shown = c.form.Label_info->grab().toImage();
    bool red = false;
    for (int y = 0; y < shown.height() && !red; ++y)
        for (int x = 0; x < shown.width() && !red; ++x)
            red = (shown.pixel(x, y) & 0xFFFFFFu) == 0xFF0000u;
    QVERIFY2(red, "no red ink in the switch line's place");
    if (unplugged)
        return;
    // The first record gives the place back to the switch line.
    writing.stop();
    QVERIFY(c.device.write("APL_00'01\"000\n"));
    QVERIFY(spinUntil([&] { return c.form.picture().current().link.state == u"live"_s; },
                      scaledMs(3000)));
    QVERIFY(spinUntil([&] { return c.form.picture().current().info.text != expected; },
                      scaledMs(1000)));
}

void TstSerial::wrongPortCorrectedInPlace() {
    // The wrong port opened and silent: the port typed next is opened instead by the same
    // button, without a restart, and its records are shown.
    Connected c(true);
    QVERIFY(c.ok);
    FakeSerialDevice right;
    QVERIFY(right.isValid());
    QVERIFY(c.form.Button_connect->isEnabled());
    c.form.ComboBox_port->setEditText(right.path());
    {
        DialogAnswerer answer(u"OK"_s, 500);
        c.form.Button_connect->click();
        QVERIFY(!answer.seen().shown);
    }
    QCOMPARE(c.form.SdpoSerial1->Device, right.path());
    QVERIFY(right.write("APL_00'07\"000\n"));
    QVERIFY(
        spinUntil([&] { return c.form.board().recordA() == "APL_00'07\"000"; }, scaledMs(3000)));
    QVERIFY(!c.form.Button_connect->isEnabled());
    QVERIFY(!c.form.ComboBox_port->isEnabled());
    // The first port was let go: another program may open it now.
    TSdpoSerial other;
    other.Device = c.device.path();
    other.SetActive(true);
    QVERIFY(other.Active());
}

void TstSerial::serialAtStartWaitsForDevice() {
    // --serial to a device not there yet: no dialog, the notice and one line on standard
    // error, and the records appear by themselves once it is plugged in.
    FakeSerialDevice device;
    QVERIFY(device.isValid());
    const QString path = device.path();
    device.unplug();
    TForm1 form;
    form.Timer2->stop();
    StartOptions options;
    options.serial = path;
    DialogAnswerer answer(u"OK"_s, 100000);
    QString problem;
    QVERIFY(form.startAsAsked(options, &problem));
    const QString waiting =
        u"Nelze otevřít port %1 (no such device), zkouším znovu každé 2 s"_s.arg(path);
    QVERIFY2(
        spinUntil([&] { return form.picture().current().info.text == waiting; }, scaledMs(3000)),
        qPrintable(form.picture().current().info.text));
    QCOMPARE(form.picture().current().link.state, u"waiting"_s);
    spin(2500); // one retry or more while it is missing
    QVERIFY(device.plugIn());
    QTimer writing;
    QObject::connect(&writing, &QTimer::timeout, [&] { device.write("BPL_00'03\"000\n"); });
    writing.start(100);
    QVERIFY(spinUntil([&] { return form.board().recordB() == "BPL_00'03\"000"; }, scaledMs(6000)));
    QVERIFY(spinUntil([&] { return form.picture().current().link.state == u"live"_s; },
                      scaledMs(2000)));
    QVERIFY(form.picture().current().info.text != waiting);
    QVERIFY(!answer.seen().shown);
}

#include "tst_serial.moc"
