// Floods and abuse: a LAN sender as fast as loopback goes, a serial line full of garbage,
// and a device unplugged and plugged back again and again. The scoreboard must keep its
// rhythm, keep its memory, and show the latest good record afterwards.

#include "core/status_record.h"
#include "platform/tludpcomponent.h"
#include "platform/tsdposerial.h"
#include "testsupport/fake_serial_device.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"
#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <random>
#include <thread>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray recordA(int n) {
    const QByteArray t = QByteArray::number(n % 100000).rightJustified(5, '0');
    return status::wholeRecord('A', false, "00'" + t.left(2) + '"' + t.mid(2), "A-----A", '0');
}

} // namespace

class TstStress : public QObject {
    Q_OBJECT
private slots:
    void udpFlood();
    void serialGarbage();
    void unplugReplugTwentyTimes();
};

void TstStress::udpFlood() {
    TForm1 form;
    RecordingTone tone;
    form.setTone(&tone);
    form.show();
    const quint16 port = freeUdpPort();
    form.LUDP->Port = port;
    form.Button_connect_Eth->click();
    QVERIFY(form.LUDP->Connected());
    int ticks = 0;
    int alertTicks = 0;
    connect(form.Timer1, &QTimer::timeout, [&] { ++ticks; });
    connect(form.Timer2, &QTimer::timeout, [&] { ++alertTicks; });

    // The machine's floor in this run: the refresh rhythm with nothing coming in.
    spin(500);
    QElapsedTimer quiet;
    quiet.start();
    const int ticksBeforeQuiet = ticks;
    spin(2000);
    const double quietRate = (ticks - ticksBeforeQuiet) / (quiet.elapsed() / 1000.0);

    std::atomic<bool> flooding{true};
    std::atomic<long> sent{0};
    std::atomic<bool> senderDone{false};
    const QByteArray last = "APL_59'59\"999A-----Axx0";
    std::thread sender([&] {
        UdpSender s;
        for (long i = 0; flooding && i < 20'000'000; ++i)
            if (s.send(port, recordA(int(i))))
                ++sent;
        // Once the flood is over, one last record: that is what must stay on the screen.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        s.send(port, last);
        senderDone = true;
    });

    spin(2000);
    const double rssEarly = residentMb();
    const int ticksEarly = ticks;
    const int alertEarly = alertTicks;
    QElapsedTimer clock;
    clock.start();
    spin(8000);
    const double seconds = clock.elapsed() / 1000.0;
    const double tickRate = (ticks - ticksEarly) / seconds;
    const double alertRate = (alertTicks - alertEarly) / seconds;
    const double rssLate = residentMb();
    flooding = false;
    // Keep reading while the sender finishes: a blocked thread would let the socket's
    // queue fill up and the kernel drop the last record.
    const bool senderFinished = spinUntil([&] { return senderDone.load(); }, 5000);
    sender.join();
    QVERIFY(senderFinished);
    qInfo("flood: %.0f datagrams/s sent, %.1f refresh ticks/s (%.1f without the flood), "
          "%.2f alert ticks/s, resident %.1f MB -> %.1f MB",
          sent / (seconds + 2), tickRate, quietRate, alertRate, rssEarly, rssLate);

    // A flood that held the thread away from its timers would leave a fraction of the
    // refresh ticks (a frozen board none); a busy machine slows both about alike.
    QVERIFY2(tickRate >= quietRate / 2,
             qPrintable(u"%1 ticks/s, %2 without the flood"_s.arg(tickRate).arg(quietRate)));
    // The alert tick restarts from each tick, so a busy machine's late wake-ups take a few tens
    // of milliseconds from each of its 500 ms; a starved tick, or one a whole interval late
    // every other time (1.33 a second), is a fault.
    QVERIFY2(alertRate >= 1.5 && alertRate <= 2.1, qPrintable(QString::number(alertRate)));
    if (kMemoryMeaningful)
        QVERIFY2(rssLate - rssEarly < 8, qPrintable(u"%1 -> %2"_s.arg(rssEarly).arg(rssLate)));
    QTRY_COMPARE_WITH_TIMEOUT(form.Label1->caption(), u"A 59'59\"999"_s, 3000);
    QCOMPARE(form.board().recordA(), last);
}

void TstStress::serialGarbage() {
    SerialWindow w(true);
    QVERIFY(w.ok);
    FakeSerialDevice& device = w.device;
    TForm1& form = w.form;

    // About what ten minutes at 9600 baud carry, as fast as the terminal takes it: lines of
    // 0 to 100 000 bytes, NUL and 0xFF bytes, lone carriage returns.
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> lineLength(0, 100000);
    std::uniform_int_distribution<int> kind(0, 9);
    qint64 written = 0;
    qsizetype largest = 0;
    const double rssBefore = residentMb();
    while (written < 600 * 1000) {
        QByteArray chunk;
        switch (kind(random)) {
        case 0:
            chunk = "\r\n";
            break;
        case 1:
            chunk = QByteArray(lineLength(random), '\0') + '\n';
            break;
        case 2:
            chunk = QByteArray(lineLength(random), char(0xFF)) + '\n';
            break;
        case 3:
            chunk = recordA(byte(random)) + "\r\n";
            break;
        default:
            chunk.resize(lineLength(random) / 10);
            for (char& c : chunk)
                c = char(byte(random));
            break;
        }
        QVERIFY(device.write(chunk));
        written += chunk.size();
        QCoreApplication::processEvents();
        largest = qMax(largest, form.Links->Rx_text.size());
    }
    QVERIFY(device.write("\nAPL_00'42\"000A-----Axx0\n"));
    QVERIFY(spinUntil([&] { return form.board().recordA() == "APL_00'42\"000A-----Axx0"; }, 5000));
    QTRY_COMPARE(form.Label1->caption(), u"A 00'42\"000"_s);
    qInfo("serial garbage: %lld bytes, largest unfinished line kept %lld bytes, resident "
          "%.1f MB -> %.1f MB",
          written, qint64(largest), rssBefore, residentMb());
    QVERIFY(largest <= 65536); // 64 KiB
    if (kMemoryMeaningful)
        QVERIFY(residentMb() - rssBefore < 16);
    QVERIFY(form.SdpoSerial1->Active());
}

void TstStress::unplugReplugTwentyTimes() {
    SerialWindow w(true);
    QVERIFY(w.ok);
    FakeSerialDevice& device = w.device;
    TForm1& form = w.form;
    form.SdpoSerial1->setReopenInterval(50); // no round sits out a real second
    const double rssBefore = residentMb();
    double unpluggedCpu = 0;
    double unpluggedWall = 0;
    for (int round = 1; round <= 20; ++round) {
        device.unplug();
        const double cpu = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        spin(300);
        unpluggedCpu += cpuSeconds() - cpu;
        unpluggedWall += wall.elapsed() / 1000.0;
        QVERIFY(device.plugIn());
        QVERIFY2(spinUntil([&] { return form.SdpoSerial1->reopenCount() == round; }, 3000),
                 qPrintable(u"round %1"_s.arg(round)));
        const QByteArray rec = recordA(round);
        // The first line after a reopen is taken for the torn end of a record.
        QVERIFY(device.write("0'99\"000\n" + rec + '\n'));
        QVERIFY2(spinUntil([&] { return form.board().recordA() == rec; }, 2000),
                 qPrintable(u"round %1"_s.arg(round)));
    }
    qInfo("unplugged: %.1f%% CPU; %d port errors reported in 20 unplugs; resident %.1f MB -> "
          "%.1f MB",
          100 * unpluggedCpu / unpluggedWall, form.SdpoSerial1->errorReports(), rssBefore,
          residentMb());
    QVERIFY(unpluggedCpu / unpluggedWall < 0.2);
    QVERIFY(form.SdpoSerial1->errorReports() < 20 * 20);
    if (kMemoryMeaningful)
        QVERIFY(residentMb() - rssBefore < 8);
    TCloseAction action = caFree;
    form.FormClose(&form, action);
    QCOMPARE(form.SdpoSerial1->closeCount(), 1);
}

TAVRENA_TEST_MAIN(TstStress, noChild)
#include "tst_stress.moc"
