// The serial link end to end on a pseudo-terminal: the user types the port, clicks
// "Připojit přes COM!", and the device's lines reach the scoreboard.

#include "platform/tsdposerial.h"
#include "testsupport/fake_serial_device.h"
#include "testsupport/testsupport.h"
#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <sys/resource.h>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

using Connected = SerialWindow;

} // namespace

class TstSerial : public QObject {
    Q_OBJECT
private slots:
    void records_data();
    void records();
    void unfinishedLineIsBounded();
    void missingPortThenGoodPort();
    void connectedDisablesControls();
    void unplugAndReplug();
    void closeReleasesPortOnce();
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
        << L{"APL_0", "0'03\"0", "00\n"} << QByteArray("APL_00'03\"000")
        << QByteArray(kInitialDataB) << true;
    QTest::newRow("two line feeds in a row: empty line dropped")
        << L{"\n\n"} << QByteArray(kInitialDataA) << QByteArray(kInitialDataB) << false;
    QTest::newRow("CR LF lines keep the CR")
        << L{"APL_00'04\"000\r\nBPL_00'05\"000\r\n"} << QByteArray("APL_00'04\"000\r")
        << QByteArray("BPL_00'05\"000\r") << true;
    QTest::newRow("a line starting with X")
        << L{"XPL_00'06\"000\n"} << QByteArray(kInitialDataA) << QByteArray(kInitialDataB) << true;
    QTest::newRow("NUL and 0xFF inside a record")
        << L{QByteArray("AP\0_\xff\xff'07\"000\n", 14)} << QByteArray("AP\0_\xff\xff'07\"000", 13)
        << QByteArray(kInitialDataB) << true;
    QTest::newRow("no line feed yet")
        << L{"APL_00'08\"000"} << QByteArray(kInitialDataA) << QByteArray(kInitialDataB) << false;
}

void TstSerial::records() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, dataA);
    QFETCH(QByteArray, dataB);
    QFETCH(bool, taken);

    Connected c;
    QVERIFY(c.ok);
    c.form.Stale_count = 50;
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        QVERIFY(c.device.write(chunks[i]));
        // Each piece is read before the next is written; a record is not taken in
        // before its line feed.
        QVERIFY(spinUntil(
            [&] {
                return c.form.Rx_text.endsWith(chunks[i]) || c.form.Stale_count == 0 ||
                       chunks[i].endsWith('\n');
            },
            2000));
        spin(30);
        if (i + 1 < chunks.size())
            QCOMPARE(c.form.Data_A, QByteArray(kInitialDataA));
    }
    QCOMPARE(c.form.Data_A, dataA);
    QCOMPARE(c.form.Data_B, dataB);
    QCOMPARE(c.form.Stale_count, taken ? 0 : 50);
    QVERIFY(!c.form.Rx_text.contains('\n'));
}

void TstSerial::unfinishedLineIsBounded() {
    Connected c;
    QVERIFY(c.ok);
    qsizetype largest = 0;
    for (int i = 0; i < 20; ++i) {
        QVERIFY(c.device.write(QByteArray(8192, 'z')));
        spin(5);
        largest = qMax(largest, c.form.Rx_text.size());
    }
    spin(100);
    largest = qMax(largest, c.form.Rx_text.size());
    QVERIFY2(largest <= kMaxUnfinishedLine, qPrintable(QString::number(largest)));
    QVERIFY(c.device.write("zzzz-end-of-the-long-line\nAPL_00'09\"000\n"));
    QVERIFY(spinUntil([&] { return c.form.Data_A == "APL_00'09\"000"; }, 2000));
    QVERIFY(c.form.Rx_text.isEmpty());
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
        QVERIFY2(
            answer.seen().text.startsWith(u"Could not open device /nonexistent/ttyTIMER.\r\n"_s),
            qPrintable(answer.seen().text));
    }
    QVERIFY(form.Conn_mode.isEmpty());
    QVERIFY(!form.SdpoSerial1->Active());
    for (QWidget* w :
         {static_cast<QWidget*>(form.ComboBox_port), static_cast<QWidget*>(form.ComboBox_ID),
          static_cast<QWidget*>(form.Button_connect),
          static_cast<QWidget*>(form.Button_connect_Eth)})
        QVERIFY(w->isEnabled());

    form.ComboBox_port->setEditText(device.path());
    form.Button_connect->click();
    QCOMPARE(form.Conn_mode, QByteArray("COM"));
    QVERIFY(device.write("BPL_00'10\"000\n"));
    QVERIFY(spinUntil([&] { return form.Data_B == "BPL_00'10\"000"; }, 2000));
}

void TstSerial::connectedDisablesControls() {
    Connected c;
    QVERIFY(c.ok);
    QVERIFY(c.form.SdpoSerial1->Active());
    QCOMPARE(c.form.SdpoSerial1->Device, c.device.path());
    for (QWidget* w :
         {static_cast<QWidget*>(c.form.ComboBox_port), static_cast<QWidget*>(c.form.ComboBox_ID),
          static_cast<QWidget*>(c.form.Button_connect),
          static_cast<QWidget*>(c.form.Button_connect_Eth)})
        QVERIFY(!w->isEnabled());
    QVERIFY(c.form.Button1->isEnabled());
    // With the refresh running, a record reaches the caption in colour.
    c.form.Timer1->start();
    QVERIFY(c.device.write("APL_00'11\"000\n"));
    QTRY_COMPARE(c.form.Label1->caption(), u"A 00'11\"000"_s);
    QCOMPARE(c.form.Label1->fontColor(), kYellow);
}

void TstSerial::unplugAndReplug() {
    Connected c;
    QVERIFY(c.ok);
    QVERIFY(c.device.write("APL_00'12\"000\n"));
    QVERIFY(spinUntil([&] { return c.form.Data_A == "APL_00'12\"000"; }, 2000));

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
    QCOMPARE(c.form.Conn_mode, QByteArray("COM"));
    QVERIFY(c.form.SdpoSerial1->Active());
    QCOMPARE(c.form.Label1->fontColor(), kGrey); // silence turns the lanes grey

    // The same device comes back and is read again, without a click.
    QVERIFY(c.device.plugIn());
    QVERIFY(spinUntil([&] { return c.form.SdpoSerial1->reopenCount() == 1; }, 4000));
    QVERIFY(c.device.write("APL_00'13\"000\n"));
    QVERIFY(spinUntil([&] { return c.form.Data_A == "APL_00'13\"000"; }, 2000));
    QCOMPARE(c.form.Label1->fontColor(), kYellow);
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
#include "tst_serial.moc"
