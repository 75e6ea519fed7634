// The board asleep when no tick can change anything: no refresh or alert tick once the lanes
// are grey with nothing else to show, and the next record, click or notice waking them at
// the ticks they would have given.

#include "core/lan_senders.h"
#include "testsupport/fake_serial_device.h"
#include "testsupport/promised.h"
#include "testsupport/testsupport.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

// The window with its timers running, each tick counted and the last alert tick's time kept.
struct Ticking {
    TForm1 form;
    RecordingTone tone;
    int refreshTicks = 0;
    int alertTicks = 0;
    QElapsedTimer clock;
    qint64 lastAlertTick = -1;
    Ticking() {
        form.setTone(&tone);
        clock.start();
        QObject::connect(form.Timer1, &QTimer::timeout, [this] { ++refreshTicks; });
        QObject::connect(form.Timer2, &QTimer::timeout, [this] {
            ++alertTicks;
            lastAlertTick = clock.elapsed();
        });
    }
    // Waits for the lanes to turn grey with no record (the alert held), then for a spell
    // longer than the alert's interval; true when neither timer ticked in it.
    bool asleep() {
        if (!QTest::qWaitFor([this] { return form.board().alertHeld(); }, scaledMs(10000)))
            return false;
        QTest::qWait(600); // the tick that held the alert, and the alert's own held tick
        const int refresh = refreshTicks, alert = alertTicks;
        QTest::qWait(700);
        return refreshTicks == refresh && alertTicks == alert;
    }
    // The same once a link's notice has settled: a link's state still follows by time for a
    // few seconds after the last byte or notice, then neither timer ticks for a spell longer
    // than the alert's interval. False when they never stop.
    bool settlesAsleep() {
        if (!QTest::qWaitFor([this] { return form.board().alertHeld(); }, scaledMs(10000)))
            return false;
        return QTest::qWaitFor(
            [this] {
                const int refresh = refreshTicks, alert = alertTicks;
                QTest::qWait(700);
                return refreshTicks == refresh && alertTicks == alert;
            },
            scaledMs(15000));
    }
};

} // namespace

class TstIdle : public QObject {
    Q_OBJECT
private slots:
    void sleepsWhenNothingCanChange();
    void wakes_data();
    void wakes();
    void alertWakesAtItsRhythm();
    void noticeKeepsRefreshAwake();
    void linkNoticeSleepsAndFollowsTheDevice();
};

void TstIdle::sleepsWhenNothingCanChange() {
    // Lanes live keep both ticks going; grey with nothing else shown, neither ticks.
    Ticking t;
    t.form.Intake_record("APL_00'01\"000A-----Axx0");
    QTest::qWait(300);
    QVERIFY(t.refreshTicks > 0);
    QVERIFY(t.form.Timer1->isActive());
    QVERIFY(t.asleep());
    QCOMPARE(t.form.Label1->caption(), u"A 00'01\"000"_s);
    QCOMPARE(t.form.Label2->fontColor(), promised::grey);
}

void TstIdle::wakes_data() {
    QTest::addColumn<QString>("by");
    QTest::newRow("a record") << u"record"_s;
    QTest::newRow("serial bytes of a torn line") << u"serial"_s;
    QTest::newRow("a lane's display switch") << u"switch"_s;
}

void TstIdle::wakes() {
    // Whatever wakes the board is shown at the next refresh tick, no later than 10 ms on, as
    // while it was awake; the readers of the picture get it too.
    QFETCH(QString, by);
    Ticking t;
    FakeSerialDevice device;
    if (by == u"serial"_s) {
        QVERIFY(device.isValid());
        t.form.ComboBox_port->setEditText(device.path());
        t.form.Button_connect->click();
        QCOMPARE(t.form.Links->Conn_mode(), LinkController::Mode::COM);
        QVERIFY(t.settlesAsleep());
    } else {
        QVERIFY(t.asleep());
    }
    const int ticks = t.refreshTicks;
    if (by == u"record"_s) {
        t.form.Intake_record("APL_00'02\"500");
        QVERIFY(t.form.Timer1->isActive());
        QVERIFY(t.form.Timer1->remainingTime() <= 10);
        QTRY_COMPARE(t.form.Label1->caption(), u"A 00'02\"500"_s);
        QCOMPARE(t.form.Label1->fontColor(), promised::yellow);
        QCOMPARE(t.form.picture().current().a.text, u"A 00'02\"500"_s);
        // Live again: the lanes turn grey after as many ticks as ever, then it sleeps.
        QVERIFY(t.asleep());
    } else if (by == u"serial"_s) {
        // A torn line is dropped by the refresh tick as the lanes' staleness would be: the
        // tick runs until it is gone, then sleeps again.
        QVERIFY(device.write("APL_00'0"));
        QTRY_VERIFY(t.form.Timer1->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!t.form.Links->Rx_text.isEmpty(), scaledMs(5000));
        QTRY_VERIFY_WITH_TIMEOUT(t.form.Links->Rx_text.isEmpty(), scaledMs(10000));
        QVERIFY(t.settlesAsleep());
    } else {
        t.form.AstopkyEnable->click();
        QVERIFY(t.form.Timer1->isActive());
        QTRY_VERIFY(!t.form.picture().current().a.visible);
        QTRY_VERIFY(!t.form.Timer1->isActive());
    }
    QVERIFY(t.refreshTicks > ticks);
}

void TstIdle::alertWakesAtItsRhythm() {
    // The alert timer's rhythm goes on through the sleep: a record mid-way between two of
    // the ticks it would have given brings the next one half an interval on, not a whole
    // one and not at once; then the alert blinks and sounds as before.
    Ticking t;
    QVERIFY(t.asleep());
    QVERIFY(t.lastAlertTick >= 0);
    QVERIFY(
        QTest::qWaitFor([&] { return (t.clock.elapsed() - t.lastAlertTick) % 500 >= 240; }, 2000));
    const qint64 rest = 500 - (t.clock.elapsed() - t.lastAlertTick) % 500;
    t.form.Intake_record("APO_00'03\"000");
    QVERIFY(t.form.Timer2->isActive());
    // Bounds that a fresh interval (500) or a tick at once (0) would break, on a busy machine.
    QVERIFY2(
        qAbs(t.form.Timer2->remainingTime() - rest) < 120,
        qPrintable(u"%1 ms left, %2 expected"_s.arg(t.form.Timer2->remainingTime()).arg(rest)));
    QTRY_COMPARE_WITH_TIMEOUT(t.form.Label1->color(), promised::red, scaledMs(3000));
    QTRY_VERIFY(!t.tone.calls.empty());
    QCOMPARE(t.form.Timer2->interval(), 500);
}

void TstIdle::noticeKeepsRefreshAwake() {
    // A notice in the switch line's place keeps the refresh running while it shows: here
    // the LAN link's notice of a second sender's datagrams, dropped.
    Ticking t;
    const auto holder = lan::Address::parse(u"192.0.2.1"_s);
    const auto stranger = lan::Address::parse(u"192.0.2.2"_s);
    QVERIFY(holder && stranger);
    t.form.takeDatagram("APL_00'04\"000A-----Axx0", *holder);
    QVERIFY(t.asleep());
    t.form.takeDatagram("APL_00'05\"000A-----Axx0", *stranger);
    QTRY_VERIFY(t.form.Label_info->caption().contains(u"192.0.2.2"_s));
    const int ticks = t.refreshTicks;
    QTest::qWait(300);
    QVERIFY(t.refreshTicks > ticks);
    QVERIFY(t.form.Timer1->isActive());
    QCOMPARE(t.form.Label1->caption(), u"A 00'04\"000"_s);
}

void TstIdle::linkNoticeSleepsAndFollowsTheDevice() {
    // A silent serial port: its notice stays on screen while the board sleeps, and the device
    // going away and coming back wakes it to say so and to show the records.
    Ticking t;
    FakeSerialDevice device;
    QVERIFY(device.isValid());
    t.form.ComboBox_port->setEditText(device.path());
    t.form.Button_connect->click();
    QVERIFY(t.settlesAsleep());
    QVERIFY2(t.form.Label_info->caption().contains(u"nepřichází žádná data"_s),
             qPrintable(t.form.Label_info->caption()));
    device.unplug();
    // Said within 3 s of the unplug, asleep as the board was.
    QTRY_VERIFY2_WITH_TIMEOUT(t.form.Label_info->caption().contains(u"odpojen"_s),
                              qPrintable(t.form.Label_info->caption()), scaledMs(3000));
    QVERIFY(t.settlesAsleep());
    QVERIFY(t.form.Label_info->caption().contains(u"odpojen"_s));
    QVERIFY(device.plugIn());
    QTRY_VERIFY_WITH_TIMEOUT(t.form.Links->status().state != link::State::Gone, scaledMs(5000));
    // The first line after the device is back may be a torn end and is not taken.
    QVERIFY(device.write("APL_00'04\"100A-----Axx0\nAPL_00'04\"200A-----Axx0\n"));
    QTRY_COMPARE_WITH_TIMEOUT(t.form.Label1->caption(), u"A 00'04\"200"_s, scaledMs(5000));
}

QTEST_MAIN(TstIdle)
#include "tst_idle.moc"
