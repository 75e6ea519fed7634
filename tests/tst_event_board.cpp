// An event on the board as the operator and the hall see it: names under the digits, the
// heat in the control row, the winner's place and a false start written out, the page keys,
// a result in the results file as soon as the record that settles it is taken in, and the
// digits themselves untouched by all of it.

#include "core/competition.h"
#include "core/sim_scenarios.h"
#include "record/results_file.h"
#include "testsupport/testsupport.h"
#include "window/event_view.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

struct Window {
    TForm1 form;
    RecordingTone tone;
    Window() {
        form.Timer1->stop();
        form.Timer2->stop();
        form.setTone(&tone);
        form.show();
    }
    void tick() { form.Timer1Timer(&form); }
    // Both lanes' records with the switches given, then a refresh tick, a device's tick
    // (10 ms) at least after the last ones: a finish settles on the clock.
    void records(qint64 timeA, qint64 timeB, const sim::Switches& sw, bool alertA = false) {
        QTest::qSleep(11);
        form.Intake_record(sim::record('A', alertA, timeA, sw, '0'));
        form.Intake_record(sim::record('B', false, timeB, sw, '0'));
        tick();
    }
    QImage shot() { return form.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

QList<event::Heat> heats() {
    event::StartListProblem problem;
    return *event::readStartList("round;A;A team;B;B team\n"
                                 "Kvalifikace;Jana Nováková;TJ Brno;Eva Malá;Sokol\n"
                                 ";Petr Černý;;Karel Vlk;\n"
                                 ";Ota;;;\n",
                                 problem);
}

// How many pixels of `rect` in `image` have exactly `colour`.
int count(const QImage& image, const QRect& rect, QRgb colour) {
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (image.pixel(x, y) | 0xFF000000) == (colour | 0xFF000000);
    return n;
}

// The band under a lane's baseline, where its name stands.
QRect nameBand(const TLabel* lane) {
    const QRect g = lane->geometry();
    const int baseline = g.top() + QFontMetrics(lane->font()).ascent();
    return QRect(g.left(), baseline, g.width(), g.bottom() + 1 - baseline);
}

sim::Switches racing() {
    sim::Switches sw{};
    sw[sim::Mode] = true;
    return sw;
}

} // namespace

class TstEventBoard : public QObject {
    Q_OBJECT
private slots:
    void namesUnderTheDigitsLeaveThemAlone();
    void winnerAndResultsFile();
    void falseStartWrittenOut();
    void pageKeysAndResetMoveTheHeat();
};

void TstEventBoard::namesUnderTheDigitsLeaveThemAlone() {
    Window plain;
    Window shown;
    shown.form.startEvent(event::Competition(heats()), nullptr);
    for (Window* w : {&plain, &shown})
        w->records(6251, 7010, racing());
    const QImage a = plain.shot();
    const QImage b = shown.shot();
    // Every pixel the event changes lies under a lane's baseline or in the control row's gap
    // after the display switches: the digits are the same pixels, with or without names.
    const QRect heatGap(shown.form.BstopkyEnable->geometry().right() + 1, 0,
                        shown.form.Button_connect_Eth->geometry().left() -
                            shown.form.BstopkyEnable->geometry().right() - 1,
                        shown.form.Label1->y());
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++changed;
                const QPoint p(x, y);
                QVERIFY2(nameBand(shown.form.Label1).contains(p) ||
                             nameBand(shown.form.Label2).contains(p) || heatGap.contains(p),
                         qPrintable(u"%1,%2"_s.arg(x).arg(y)));
            }
    QVERIFY(changed > 1000);
    // Under the digits, each name in its lane's colour.
    const auto more = [&](const TLabel* plainLane, const TLabel* shownLane, QRgb colour) {
        return count(b, nameBand(shownLane), colour) - count(a, nameBand(plainLane), colour);
    };
    QVERIFY(more(plain.form.Label1, shown.form.Label1, qRgb(255, 255, 0)) > 200);
    QVERIFY(more(plain.form.Label2, shown.form.Label2, qRgb(0, 255, 0)) > 200);
    QCOMPARE(shown.form.eventView()->nameLine(0), u"Jana Nováková · TJ Brno"_s);
    QCOMPARE(shown.form.eventView()->heatLine(), u"Rozběh 1/3\nKvalifikace"_s);
    // A lane hidden by its display switch hides its name too.
    shown.form.AstopkyEnableClick(&shown.form);
    plain.form.AstopkyEnableClick(&plain.form);
    QCOMPARE(shown.shot().copy(nameBand(shown.form.Label1)),
             plain.shot().copy(nameBand(plain.form.Label1)));
}

void TstEventBoard::winnerAndResultsFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"results.csv"_s);
    QString error;
    auto file = ResultsFile::open(path, error);
    QVERIFY2(file, qPrintable(error));
    Window w;
    w.form.startEvent(event::Competition(heats()), std::move(file));
    sim::Switches sw = racing();
    sw[sim::Start] = true;
    w.records(0, 0, sw);
    sw[sim::Start] = false;
    w.records(3000, 3000, sw);
    sw[sim::BTop] = true;
    for (int i = 0; i < 3; ++i)
        w.records(3010 + 10 * i, 5432, sw);
    // Lane B's result is in the file as soon as the record that settled it was taken in.
    const auto lines = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll().split('\n') : QByteArrayList{};
    };
    QCOMPARE(lines().size(), 3); // column names, B's line, the empty rest
    QVERIFY2(lines()[1].endsWith(",Kvalifikace,1,B,Eva Malá,Sokol,\"00'05\"\"432\",5432,finished"),
             lines()[1].constData());
    QCOMPARE(w.form.eventView()->nameLine(1), u"Eva Malá · Sokol"_s); // no place yet
    sw[sim::ATop] = true;
    for (int i = 0; i < 3; ++i)
        w.records(6001, 5432, sw);
    QCOMPARE(lines().size(), 4);
    QCOMPARE(w.form.eventView()->nameLine(0), u"2. Jana Nováková · TJ Brno"_s);
    QCOMPARE(w.form.eventView()->nameLine(1), u"1. Eva Malá · Sokol"_s);
    const QImage shot = w.shot();
    if (!qEnvironmentVariableIsEmpty("TAVRENA_EVENT_SHOT"))
        shot.save(qEnvironmentVariable("TAVRENA_EVENT_SHOT"));
    QVERIFY(count(shot, nameBand(w.form.Label2), qRgb(255, 255, 255)) > 200); // the winner
    QVERIFY(count(shot, nameBand(w.form.Label1), qRgb(128, 128, 128)) > 200);
}

void TstEventBoard::falseStartWrittenOut() {
    Window w;
    w.form.startEvent(event::Competition(heats()), nullptr);
    sim::Switches sw = racing();
    sw[sim::Start] = true;
    w.records(0, 0, sw, true);
    QCOMPARE(w.form.eventView()->nameLine(0), u"CHYBNÝ START · Jana Nováková · TJ Brno"_s);
    // Written white in a red box of its own: readable over the lane's red blink.
    const QImage shot = w.shot();
    QVERIFY(count(shot, nameBand(w.form.Label1), qRgb(255, 0, 0)) > 1000);
    QVERIFY(count(shot, nameBand(w.form.Label1), qRgb(255, 255, 255)) > 100);
}

void TstEventBoard::pageKeysAndResetMoveTheHeat() {
    Window w;
    w.form.startEvent(event::Competition(heats()), nullptr);
    QApplication::setActiveWindow(&w.form);
    QTest::keyClick(&w.form, Qt::Key_PageDown);
    QCOMPARE(w.form.eventView()->heatLine(), u"Rozběh 2/3\nKvalifikace"_s);
    QCOMPARE(w.form.eventView()->nameLine(0), u"Petr Černý"_s);
    QTest::keyClick(&w.form, Qt::Key_PageDown);
    QCOMPARE(w.form.eventView()->nameLine(1), QString()); // nobody in lane B
    QTest::keyClick(&w.form, Qt::Key_PageUp);
    QCOMPARE(w.form.eventView()->competition().current(), 1);

    // A run where only lane A tops, then the Reset: B did not finish, and the next heat comes.
    sim::Switches sw = racing();
    sw[sim::Start] = true;
    w.records(0, 0, sw);
    sw[sim::Start] = false;
    sw[sim::ATop] = true;
    for (int i = 0; i < 3; ++i)
        w.records(7000, 4000, sw);
    QCOMPARE(w.form.eventView()->competition().current(), 1);
    sw[sim::ATop] = false;
    sw[sim::Reset] = true;
    w.records(0, 0, sw);
    QCOMPARE(w.form.eventView()->competition().current(), 2);
    QCOMPARE(w.form.eventView()->nameLine(0), u"Ota"_s);
    const auto b = w.form.eventView()->competition().result(1, 1);
    QVERIFY(b);
    QCOMPARE(b->result.status, event::Status::DidNotFinish);
}

QTEST_MAIN(TstEventBoard)
#include "tst_event_board.moc"
