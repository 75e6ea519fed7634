// The alert tick, the tone test and the lane display switches on the window, with a tone
// that records its calls instead of sounding.

#include "testsupport/promised.h"
#include "testsupport/testsupport.h"
#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

struct AlertWindow {
    TForm1 form;
    RecordingTone tone;
    AlertWindow() {
        form.Timer1->stop();
        form.Timer2->stop();
        form.setTone(&tone);
    }
};

} // namespace

class TstAlert : public QObject {
    Q_OBJECT
private slots:
    void redBeforeTone();
    void tickRearmsAfterTone();
    void staleAlertStops();
    void toneTest();
    void toneLeavesWindowFree();
    void laneSwitches();
    void silentToneSaidOnce_data();
    void silentToneSaidOnce();
};

void TstAlert::redBeforeTone() {
    AlertWindow w;
    w.form.Intake_record("APO_00'01\"000");
    QColor atTone;
    w.tone.onBeep = [&] { atTone = w.form.Label1->color(); };
    w.form.Timer2Timer(&w.form);
    QCOMPARE(w.tone.calls.size(), size_t(1));
    QCOMPARE(atTone, promised::red);
    QCOMPARE(w.form.Label2->color(), promised::black);
}

void TstAlert::tickRearmsAfterTone() {
    // The alert timer is stopped for the whole tick, tone included, and re-armed with a
    // whole interval when the tick ends.
    AlertWindow w;
    w.form.Timer2->start();
    w.form.Intake_record("APO_00'01\"000");
    bool activeDuringTone = true;
    w.tone.onBeep = [&] {
        activeDuringTone = w.form.Timer2->isActive();
        QTest::qSleep(300);
    };
    w.form.Timer2Timer(&w.form);
    QVERIFY(!activeDuringTone);
    QVERIFY(w.form.Timer2->isActive());
    QVERIFY(w.form.Timer2->remainingTime() > 450);
}

void TstAlert::staleAlertStops() {
    // While records arrive, the alert keeps its rhythm whatever the count of refresh ticks;
    // once the lanes have turned grey (no record for about a second: a pulled cable), the
    // lane stops blinking and sounding until a record brings the alert back.
    AlertWindow w;
    TForm1& form = w.form;
    for (int round = 0; round < 3; ++round) {
        for (int tick = 0; tick < 60; ++tick) {
            form.Intake_record("APO_00'01\"000");
            form.Intake_record("BPL_00'01\"000");
            form.Timer1Timer(&form);
        }
        form.Timer2Timer(&form);
        form.Timer2Timer(&form);
    }
    QCOMPARE(w.tone.calls.size(), size_t(3));
    form.Timer2Timer(&form); // red, with its tone
    QCOMPARE(form.Label1->color(), promised::red);

    for (int tick = 0; tick < 102; ++tick)
        form.Timer1Timer(&form);
    QCOMPARE(form.Label1->fontColor(), promised::grey);
    QCOMPARE(form.Label1->color(), promised::black); // at once, not at the next alert tick
    const size_t tones = w.tone.calls.size();
    for (int tick = 0; tick < 6; ++tick) {
        form.Timer2Timer(&form);
        QCOMPARE(form.Label1->color(), promised::black);
        QCOMPARE(form.Label2->color(), promised::black);
        QVERIFY(form.Timer2->isActive());
    }
    QCOMPARE(w.tone.calls.size(), tones);
    QCOMPARE(form.picture().current().a.background, 0x000000u);

    // A record with the mark brings it back: red with the tone at the next alert tick.
    form.Intake_record("APO_00'02\"000");
    form.Timer2Timer(&form);
    QCOMPARE(form.Label1->color(), promised::red);
    QCOMPARE(w.tone.calls.size(), tones + 1);
}

void TstAlert::toneTest() {
    AlertWindow w;
    w.form.Intake_record("APO_00'01\"000");
    w.form.Intake_record("BPO_00'01\"000");
    w.form.Timer2Timer(&w.form); // both red, flag cleared
    w.tone.calls.clear();
    w.form.Button2->click();
    QCOMPARE(w.tone.calls.size(), size_t(1));
    QCOMPARE(w.tone.calls[0].frequency, 2500);
    QCOMPARE(w.tone.calls[0].milliseconds, 500);
    QVERIFY(!w.form.board().toneReady());
    QCOMPARE(w.form.Label1->color(), promised::red);
    QCOMPARE(w.form.Label1->fontColor(), promised::yellow);
    // With the flag set (by a tick without marks), the test leaves it set.
    w.form.Intake_record("APL_00'01\"000");
    w.form.Intake_record("BPL_00'01\"000");
    w.form.Timer2Timer(&w.form);
    QVERIFY(w.form.board().toneReady());
    w.form.Button2->click();
    QVERIFY(w.form.board().toneReady());
}

void TstAlert::toneLeavesWindowFree() {
    // The tone sounds on its own: the tick returns while it sounds, the other lane and the
    // refresh go on, and the next tick comes 500 ms after the tone has ended.
    AlertWindow w;
    w.tone.holdTones = true;
    w.form.Timer2->start();
    w.form.Intake_record("APO_00'01\"000");
    w.form.Intake_record("BPL_00'01\"000");
    w.form.Timer2Timer(&w.form);
    QCOMPARE(w.tone.calls.size(), size_t(1));
    QVERIFY(w.tone.Sounding());
    QVERIFY(!w.form.Timer2->isActive());
    w.form.Intake_record("BPL_00'02\"500");
    w.form.Timer1Timer(&w.form);
    QCOMPARE(w.form.Label2->caption(), u"B 00'02\"500"_s);

    // "Píp test" while a tone sounds adds no tone, now or later.
    for (int i = 0; i < 10; ++i)
        w.form.Button2->click();
    QCOMPARE(w.tone.calls.size(), size_t(1));

    w.tone.endTone();
    QVERIFY(w.form.Timer2->isActive());
    QCOMPARE(w.form.Timer2->interval(), 500);
    QVERIFY(w.form.Timer2->remainingTime() > 450);
    QCOMPARE(w.tone.calls.size(), size_t(1));

    // Closing silences a sounding tone at once, and no tick follows its end. Lane A's black
    // phase first, then its red one with the tone.
    w.form.Timer2Timer(&w.form);
    QVERIFY(!w.tone.Sounding());
    w.form.Timer2Timer(&w.form);
    QVERIFY(w.tone.Sounding());
    w.form.close();
    QVERIFY(!w.tone.Sounding());
    QCOMPARE(w.tone.cuts, 1);
    QVERIFY(!w.form.Timer2->isActive());
}

void TstAlert::laneSwitches() {
    AlertWindow w;
    TForm1& f = w.form;
    f.AstopkyEnable->click();
    QVERIFY(f.Label1->isHidden());
    QVERIFY(!f.Label2->isHidden());
    f.Intake_record("APL_00'02\"000");
    f.Timer1Timer(&f); // the refresh keeps writing the hidden lane
    QCOMPARE(f.Label1->caption(), u"A 00'02\"000"_s);
    f.AstopkyEnable->click();
    QVERIFY(!f.Label1->isHidden());
    f.BstopkyEnable->click();
    QVERIFY(f.Label2->isHidden());
    f.BstopkyEnable->click();
    QVERIFY(!f.Label2->isHidden());
}

TAVRENA_TEST_MAIN(TstAlert, noChild)
void TstAlert::silentToneSaidOnce_data() {
    QTest::addColumn<bool>("alert"); // the alert tone first, else the tone test
    QTest::newRow("tone test") << false;
    QTest::newRow("alert tone") << true;
}

void TstAlert::silentToneSaidOnce() {
    // A machine without a sound device: the first tone that cannot sound says so in the
    // switch line's place for a few seconds, once a run; the lane blinks on.
    QFETCH(bool, alert);
    AlertWindow w;
    w.tone.silent = true;
    const QString notice = u"Zvuk nelze přehrát (chybí zvukové zařízení)"_s;
    w.form.Intake_record("APO_00'01\"000");
    if (alert)
        w.form.Timer2Timer(&w.form);
    else
        w.form.Button2->click();
    QCOMPARE(w.tone.calls.size(), size_t(1));
    w.form.Timer1Timer(&w.form);
    QCOMPARE(w.form.picture().current().info.text, notice);
    QCOMPARE(w.form.picture().current().info.color, colour::red);
    if (alert)
        QCOMPARE(w.form.Label1->color(), promised::red);
    // Gone after its few seconds, and not said again.
    QVERIFY(spinUntil(
        [&] {
            w.form.Timer1Timer(&w.form);
            return w.form.picture().current().info.text != notice;
        },
        scaledMs(kToneNoticeMs + 3000)));
    w.form.Button2->click();
    w.form.Timer1Timer(&w.form);
    QVERIFY(w.form.picture().current().info.text != notice);
}

#include "tst_alert.moc"
