// The picture of what the board shows, kept by the window: after every tick it holds what
// the labels hold, and it notifies only when something shown changed, once per tick at most.

#include "core/board_picture.h"
#include "core/sim_scenarios.h"
#include "core/status_record.h"
#include "feed/feed_json.h"
#include "testsupport/testsupport.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

// What a label shows, as a lane's picture; the lane's state is for the feed, and no label
// shows it, so it is taken as `status`.
LanePicture labelPicture(const TLabel* label, const LaneStatus& status) {
    return {label->caption(), label->fontColor().rgb() & 0xFFFFFFu,
            label->color().rgb() & 0xFFFFFFu, !label->isHidden(), status};
}

struct PictureWindow {
    TForm1 form;
    RecordingTone tone;
    QSignalSpy spy{&form.picture(), &BoardPicture::changed};
    PictureWindow() {
        form.Timer1->stop();
        form.Timer2->stop();
        form.setTone(&tone);
    }
    // Checks the picture against the labels themselves.
    void checkEqualsLabels() const {
        const Picture& p = form.picture().current();
        QCOMPARE(p.a, labelPicture(form.Label1, p.a.status));
        QCOMPARE(p.b, labelPicture(form.Label2, p.b.status));
        QCOMPARE(p.info.text, form.Label_info->caption());
        QCOMPARE(p.info.color, form.Label_info->fontColor().rgb() & 0xFFFFFFu);
    }
};

} // namespace

namespace QTest {
template <> char* toString(const LanePicture& lane) {
    return qstrdup(QStringLiteral("%1 #%2 on #%3 %4")
                       .arg(lane.text)
                       .arg(lane.color, 6, 16, QLatin1Char('0'))
                       .arg(lane.background, 6, 16, QLatin1Char('0'))
                       .arg(lane.visible ? u"shown"_s : u"hidden"_s)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TstPicture : public QObject {
    Q_OBJECT
private slots:
    void startsAsTheWindowShows();
    void followsRaceAlertHiddenAndStale();
    void notifiesOnlyOnChange();
    void centralEuropeanText();
};

void TstPicture::startsAsTheWindowShows() {
    PictureWindow w;
    w.checkEqualsLabels();
    const Picture& p = w.form.picture().current();
    QCOMPARE(p.a.text, u"A 00'00\"000"_s);
    QCOMPARE(p.a.color, 0x808080u); // grey until lane A's first record
    QCOMPARE(p.b.color, 0x808080u);
    QCOMPARE(p.a.background, 0x000000u);
    QCOMPARE(p.info.text, QString());
}

void TstPicture::followsRaceAlertHiddenAndStale() {
    PictureWindow w;
    TForm1& f = w.form;
    // A race: both lanes running, switches changing.
    for (int ms = 0; ms < 300; ms += 10) {
        const QByteArray flags = ms < 150 ? "A-----A" : "AA---A-";
        f.Intake_record(status::wholeRecord('A', false, sim::timeText(10000 + ms), flags, '0'));
        f.Intake_record(status::wholeRecord('B', false, sim::timeText(20000 + ms), flags, '0'));
        f.Timer1Timer(&f);
        w.checkEqualsLabels();
    }
    const Picture& p = f.picture().current();
    QCOMPARE(p.a.text, u"A 00'10\"290"_s);
    QCOMPARE(p.b.text, u"B 00'20\"290"_s);
    QCOMPARE(p.a.color, 0xFFFF00u);
    QCOMPARE(p.b.color, 0x00FF00u);
    QCOMPARE(p.info.text, u"A dole sepnut|B dole sepnut|Resert sepnut|"_s);
    QCOMPARE(p.info.color, 0xFF0000u); // the mode switch is open

    // Lane A in alert: red and black in turn, each phase in the picture.
    f.Intake_record(status::wholeRecord('A', true, "00'05\"000", "A-----A", '0'));
    for (int tick = 0; tick < 4; ++tick) {
        f.Timer2Timer(&f);
        w.checkEqualsLabels();
        QCOMPARE(f.picture().current().a.background, tick % 2 == 0 ? 0xFF0000u : 0x000000u);
    }

    // Lane B hidden, then shown again.
    f.BstopkyEnableClick(&f);
    f.Timer1Timer(&f);
    w.checkEqualsLabels();
    QVERIFY(!f.picture().current().b.visible);
    f.BstopkyEnableClick(&f);
    f.Timer1Timer(&f);
    QVERIFY(f.picture().current().b.visible);

    // Records stop: both lanes grey on the 102nd tick.
    f.Intake_record(status::wholeRecord('A', false, "00'06\"000", "A-----A", '0'));
    for (int tick = 1; tick <= 102; ++tick) {
        f.Timer1Timer(&f);
        w.checkEqualsLabels();
        QCOMPARE(f.picture().current().a.color, tick < 102 ? 0xFFFF00u : 0x808080u);
    }
    QCOMPARE(f.picture().current().b.color, 0x808080u);
}

void TstPicture::notifiesOnlyOnChange() {
    PictureWindow w;
    TForm1& f = w.form;
    const QByteArray rec = status::wholeRecord('A', false, "00'01\"000", "A-----A", '0');
    f.Intake_record(rec);
    QCOMPARE(w.spy.count(), 0); // nothing before the tick shows it
    f.Timer1Timer(&f);
    QCOMPARE(w.spy.count(), 1);
    QCOMPARE(w.spy.at(0).at(0).value<Picture>().a.text, u"A 00'01\"000"_s);
    // The same record again: nothing shown changes, no notice.
    for (int tick = 0; tick < 5; ++tick) {
        f.Intake_record(rec);
        f.Timer1Timer(&f);
    }
    QCOMPARE(w.spy.count(), 1);
    // Two records between ticks: one notice, for the newest.
    f.Intake_record(status::wholeRecord('A', false, "00'02\"000", "A-----A", '0'));
    f.Intake_record(status::wholeRecord('A', false, "00'03\"000", "A-----A", '0'));
    f.Timer1Timer(&f);
    QCOMPARE(w.spy.count(), 2);
    QCOMPARE(f.picture().current().a.text, u"A 00'03\"000"_s);
    // An alert tick that changes nothing (no mark) notifies nothing.
    f.Timer2Timer(&f);
    QCOMPARE(w.spy.count(), 2);
}

void TstPicture::centralEuropeanText() {
    // A device's Czech text in its 8-bit character set, Windows-1250, is shown as those
    // letters in the window, the picture and the feed's JSON (as Unicode characters).
    PictureWindow w;
    w.form.Intake_record("APL_\xe8\x9a\x9e\xf8\xec\xf9\xc8\x8a\x8e");
    w.form.Timer1Timer(&w.form);
    const QString czech =
        QStringLiteral("A \u010d\u0161\u017e\u0159\u011b\u016f\u010c\u0160\u017d");
    QCOMPARE(w.form.Label1->caption(), czech);
    QCOMPARE(w.form.picture().current().a.text, czech);
    QVERIFY(pictureJson(w.form.picture().current())
                .contains("\"text\":\"A \u010d\u0161\u017e\u0159\u011b\u016f\u010c\u0160\u017d\""));
    // The record itself stays the bytes that came.
    QCOMPARE(w.form.board().recordA(), QByteArray("APL_\xe8\x9a\x9e\xf8\xec\xf9\xc8\x8a\x8e"));
}

QTEST_MAIN(TstPicture)
#include "tst_picture.moc"
