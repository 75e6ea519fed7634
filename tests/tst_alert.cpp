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
    void sequence_data();
    void sequence();
    void redBeforeTone();
    void tickRearmsAfterTone();
    void staleAlertStops();
    void toneTest();
    void toneLeavesWindowFree();
    void laneSwitches();
};

// Each tick is "<A><B>": 'm' the lane's record carries the alert mark, '-' it does not,
// 'h' hidden and marked, 'x' hidden without a mark. Expected per tick:
// "<A bg><B bg><flag><tone>", r/b red or black, 1/0 the shared flag, A/B/- whose red
// phase sounded the tone.
void TstAlert::sequence_data() {
    QTest::addColumn<QString>("tickText");
    QTest::addColumn<QString>("expectedText");

    QTest::newRow("A alone, B without: tone every red phase")
        << u"m- m- m- m-"_s << u"rb1A bb1- rb1A bb1-"_s;
    QTest::newRow("A loses its mark while red: black, no tone")
        << u"m- -- --"_s << u"rb1A bb1- bb1-"_s;
    QTest::newRow("both marks together: one tone at A, blink in step")
        << u"mm mm mm mm"_s << u"rr0A bb0- rr0- bb0-"_s;
    QTest::newRow("A blinking, B's mark on A's red tick: A's tone then silence")
        << u"m- m- mm mm mm mm"_s << u"rb1A bb1- rr0A bb0- rr0- bb0-"_s;
    QTest::newRow("A blinking, B's mark on A's black tick: B's tone then silence")
        << u"m- mm mm mm"_s << u"rb1A br0B rb0- br0-"_s;
    QTest::newRow("B blinking, A's mark on B's red tick: A takes the tone")
        << u"-m -m mm mm"_s << u"br0B bb1- rr0A bb0-"_s;
    QTest::newRow("B blinking, A's mark on B's black tick: no more tones")
        << u"-m mm mm mm mm"_s << u"br0B rb0- br0- rb0- br0-"_s;
    QTest::newRow("one of two loses its mark: the other sounds again")
        << u"mm mm m- m- m-"_s << u"rr0A bb0- rb1- bb1- rb1A"_s;
    QTest::newRow("hidden lane alone: blinks, never sounds")
        << u"h- h- h-"_s << u"rb1- bb1- rb1-"_s;
    QTest::newRow("both marks, A hidden: A's silent red phase takes the tone")
        << u"hm hm hm hm"_s << u"rr0- bb0- rr0- bb0-"_s;
    QTest::newRow("hidden without mark still arms the flag")
        << u"mx mx mx"_s << u"rb1A bb1- rb1A"_s;
    QTest::newRow("hidden lane shown again shows its phase")
        << u"h- m- m-"_s << u"rb1- bb1- rb1A"_s;
}

void TstAlert::sequence() {
    QFETCH(QString, tickText);
    QFETCH(QString, expectedText);
    const QStringList ticks = tickText.split(u' ');
    const QStringList expected = expectedText.split(u' ');
    QCOMPARE(ticks.size(), expected.size());

    AlertWindow w;
    TForm1& form = w.form;
    for (qsizetype t = 0; t < ticks.size(); ++t) {
        TLabel* lanes[2] = {form.Label1, form.Label2};
        for (int lane = 0; lane < 2; ++lane) {
            const QChar c = ticks[t][lane];
            const bool marked = c == u'm' || c == u'h';
            const bool visible = c == u'm' || c == u'-';
            const char letter = lane == 0 ? 'A' : 'B';
            form.Intake_record(QByteArray(1, letter) + (marked ? "PO_" : "PL_") + "00'01\"000");
            if (lanes[lane]->isHidden() == visible)
                (lane == 0 ? form.AstopkyEnable : form.BstopkyEnable)->click();
            QCOMPARE(!lanes[lane]->isHidden(), visible);
        }
        // Lane A's step runs before lane B's: a tone sounded while lane B still has the
        // background of the tick before is lane A's.
        const QColor bBefore = form.Label2->color();
        QChar toneLane = u'-';
        w.tone.onBeep = [&] {
            QCOMPARE(w.tone.calls.back().frequency, 2500);
            QCOMPARE(w.tone.calls.back().milliseconds, 1000);
            QVERIFY(toneLane == u'-'); // at most one tone a tick
            toneLane = form.Label2->color() != bBefore ? u'B' : u'A';
        };
        form.Timer2Timer(&form);
        QString got;
        for (TLabel* l : lanes)
            got += l->color() == promised::red ? u'r' : l->color() == promised::black ? u'b' : u'?';
        got += form.Beep_ready ? u'1' : u'0';
        got += toneLane;
        QVERIFY2(got == expected[t],
                 qPrintable(u"tick %1: got %2, expected %3"_s.arg(t + 1).arg(got, expected[t])));
        QVERIFY(form.Timer2->isActive());
    }
}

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
    QVERIFY(!w.form.Beep_ready);
    QCOMPARE(w.form.Label1->color(), promised::red);
    QCOMPARE(w.form.Label1->fontColor(), promised::yellow);
    // With the flag set, the test leaves it set.
    w.form.Beep_ready = true;
    w.form.Button2->click();
    QVERIFY(w.form.Beep_ready);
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

    // Closing silences a sounding tone at once, and no tick follows its end.
    w.form.Label1->setColor(kBlack);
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
#include "tst_alert.moc"
