// An event on the board as the operator and the hall see it: names under the digits, the
// heat in the control row, the winner's place and a false start written out, the page keys,
// a result in the results file as soon as the record that settles it is taken in, and the
// digits themselves untouched by all of it.

#include "core/competition.h"
#include "core/sim_scenarios.h"
#include "feed/feed_json.h"
#include "feed/feed_routes.h"
#include "feed/http_request.h"
#include "record/results_file.h"
#include "testsupport/testsupport.h"
#include "window/event_view.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>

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
    void boardAsWithoutAnEvent_data();
    void boardAsWithoutAnEvent();
    void winnerAndResultsFile();
    void falseStartWrittenOut();
    void fullDiskStopsTheResultsWithANotice();
    void pageKeysAndResetMoveTheHeat();
    void heatNumberNeverCut_data();
    void heatNumberNeverCut();
    void stateAndResultsForThePage();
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

// The board with an event beside the same board without one, through the states it goes
// through at several sizes: the digits keep their font, size and place, every control its
// place, and the pixels differ only under a shown lane's baseline and in the control row's
// room that no control takes, and a click on any control reaches it. A fit that left room for
// the names, a heat line pushing or covering a control, or a name drawn over the digits or the
// switch line shows here.
void TstEventBoard::boardAsWithoutAnEvent_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("state");
    const QList<QSize> sizes{{1029, 700}, {640, 400}, {1920, 1080}};
    const QStringList states{u"racing"_s, u"alert"_s, u"grey"_s, u"lane B hidden"_s, u"finished"_s};
    for (const QSize& size : sizes)
        for (const QString& state : states)
            QTest::addRow("%dx%d %s", size.width(), size.height(), qPrintable(state))
                << size << state;
}

void TstEventBoard::boardAsWithoutAnEvent() {
    QFETCH(QSize, size);
    QFETCH(QString, state);
    Window plain;
    Window shown;
    shown.form.startEvent(event::Competition(heats()), nullptr);
    for (Window* w : {&plain, &shown}) {
        w->form.resize(size);
        w->form.Button1Click(w->form.Button1); // "Adaptuj velikost"
        sim::Switches sw = racing();
        sw[sim::Start] = true;
        w->records(0, 0, sw, state == u"alert"_s);
        sw[sim::Start] = false;
        w->records(4321, 5678, sw, state == u"alert"_s);
        if (state == u"alert"_s) {
            w->form.Timer2Timer(&w->form);
        } else if (state == u"grey"_s) {
            for (int i = 0; i < 150; ++i)
                w->tick();
        } else if (state == u"lane B hidden"_s) {
            w->form.BstopkyEnableClick(w->form.BstopkyEnable);
        } else if (state == u"finished"_s) {
            sw[sim::ATop] = true;
            sw[sim::BTop] = true;
            for (int i = 0; i < 3; ++i)
                w->records(6251, 7010, sw);
        }
    }
    QCOMPARE(shown.form.size(), plain.form.size());
    for (const auto lane : {&TForm1::Label1, &TForm1::Label2, &TForm1::Label_info}) {
        QCOMPARE((shown.form.*lane)->geometry(), (plain.form.*lane)->geometry());
        QCOMPARE((shown.form.*lane)->fontSize(), (plain.form.*lane)->fontSize());
        QCOMPARE((shown.form.*lane)->caption(), (plain.form.*lane)->caption());
        QCOMPARE((shown.form.*lane)->isHidden(), (plain.form.*lane)->isHidden());
    }
    const QList<QWidget*> controls = shown.form.controls();
    const QList<QWidget*> plainControls = plain.form.controls();
    QCOMPARE(controls.size(), plainControls.size());
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget* c = controls[i];
        QCOMPARE(c->geometry(), plainControls[i]->geometry());
        QCOMPARE(c->isHidden(), plainControls[i]->isHidden());
        // Nothing of the event lies over a control: a click anywhere on it reaches it.
        if (c->isHidden())
            continue;
        const QRect g = c->geometry();
        for (const QPoint& p :
             {g.topLeft(), g.topRight(), g.center(), g.bottomLeft(), g.bottomRight()}) {
            QWidget* hit = shown.form.childAt(p);
            QVERIFY2(hit == c || c->isAncestorOf(hit),
                     qPrintable(c->property("text").toString() +
                                u" covered at %1,%2 by "_s.arg(p.x()).arg(p.y()) +
                                (hit ? QString::fromLatin1(hit->metaObject()->className())
                                     : u"nothing"_s)));
        }
    }
    if (state == u"finished"_s) // the event saw the run
        QCOMPARE(shown.form.eventView()->nameLine(0), u"1. Jana Nováková · TJ Brno"_s);

    const QImage a = plain.shot();
    const QImage b = shown.shot();
    QCOMPARE(b.size(), a.size());
    // Where the event may draw: a shown lane's band under its baseline, and the strip above
    // the lanes outside every control.
    const auto mayDraw = [&](const QPoint& p) {
        for (const TLabel* lane : {shown.form.Label1, shown.form.Label2})
            if (!lane->isHidden() && nameBand(lane).contains(p))
                return true;
        if (p.y() >= shown.form.Label1->y())
            return false;
        for (const QWidget* c : controls)
            if (!c->isHidden() && c->geometry().contains(p))
                return false;
        return true;
    };
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++changed;
                QVERIFY2(mayDraw(QPoint(x, y)),
                         qPrintable(u"the event changed %1,%2 (#%3 to #%4)"_s.arg(x)
                                        .arg(y)
                                        .arg(a.pixel(x, y) & 0xFFFFFF, 6, 16)
                                        .arg(b.pixel(x, y) & 0xFFFFFF, 6, 16)));
            }
    QVERIFY(changed > 0); // the event is there to be seen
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

// A results file on a full disk: the board goes on, and the notice stands where the
// recording's would, readable (red in a black box above lane A, clear of both lanes), with
// the title saying so; the heat line keeps its place.
void TstEventBoard::fullDiskStopsTheResultsWithANotice() {
    if (!QFile::exists(u"/dev/full"_s))
        QSKIP("no /dev/full here");
    QString error;
    auto file = ResultsFile::open(u"/dev/full"_s, error);
    QVERIFY2(file, qPrintable(error));
    Window w;
    w.form.startEvent(event::Competition(heats()), std::move(file));
    sim::Switches sw = racing();
    sw[sim::Start] = true;
    w.records(0, 0, sw);
    sw[sim::Start] = false;
    sw[sim::BTop] = true;
    for (int i = 0; i < 3; ++i)
        w.records(3000, 5432, sw);
    QVERIFY(test::spinUntil([&] { return !w.form.recordingNotice().isEmpty(); }, 5000));
    QVERIFY2(w.form.recordingNotice().startsWith(u"Výsledky zastaveny (/dev/full): "_s) &&
                 w.form.recordingNotice().endsWith(QString::fromLocal8Bit(std::strerror(ENOSPC))),
             qPrintable(w.form.recordingNotice()));
    QVERIFY(w.form.windowTitle().endsWith(u" — výsledky zastaveny"_s));
    QCOMPARE(w.form.eventView()->nameLine(1), u"Eva Malá · Sokol"_s); // the board goes on
    QCOMPARE(w.form.eventView()->heatShown().section(u'\n', 1), u"Kvalifikace"_s);
    QLabel* notice = nullptr;
    for (QLabel* l : w.form.findChildren<QLabel*>())
        if (l->text() == w.form.recordingNotice())
            notice = l;
    QVERIFY(notice && notice->isVisible());
    QVERIFY(!notice->geometry().intersects(w.form.Label1->geometry()));
    QVERIFY(!notice->geometry().intersects(w.form.Label2->geometry()));
    for (QWidget* c : w.form.controls())
        QVERIFY(!notice->geometry().intersects(c->geometry()));
    // Red on the screen (its text's pixels, smoothed at the edges), in a box wide enough for
    // the whole notice.
    const QImage shot = w.shot();
    int red = 0;
    const QRect r = notice->geometry();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            red += qRed(p) > 150 && qGreen(p) < 80 && qBlue(p) < 80;
        }
    QVERIFY2(red > 100, qPrintable(QString::number(red)));
    QVERIFY(notice->width() >= notice->fontMetrics().horizontalAdvance(notice->text()));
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

// The heat's number in the control row, whole at every size: with 20 heats "Rozběh 16/20"
// does not fit the designed window's room, and its end was cut off ("Rozběh 16/").
void TstEventBoard::heatNumberNeverCut_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("heats");
    QTest::addColumn<QString>("number"); // the heat's number shown, with "Rozběh " or not
    QTest::newRow("designed, 20 heats") << QSize(1029, 700) << 20 << u"16/20"_s;
    QTest::newRow("designed, 3 heats") << QSize(1029, 700) << 3 << u"3/3"_s;
    QTest::newRow("small, 20 heats") << QSize(640, 400) << 20 << u"16/20"_s;
    QTest::newRow("large, 20 heats") << QSize(1920, 1080) << 20 << u"16/20"_s;
    QTest::newRow("designed, 10000 heats") << QSize(1029, 700) << 10000 << u"16/10000"_s;
}

void TstEventBoard::heatNumberNeverCut() {
    QFETCH(QSize, size);
    QFETCH(int, heats);
    QFETCH(QString, number);
    QByteArray list = "round;A;B\n";
    for (int h = 0; h < heats; ++h)
        list += "Kvalifikace mužů a žen;Jana;Eva\n";
    event::StartListProblem problem;
    Window w;
    w.form.resize(size);
    w.form.Button1Click(w.form.Button1);
    w.form.startEvent(event::Competition(*event::readStartList(list, problem)), nullptr);
    for (int h = 1; h < qMin(heats, 16); ++h)
        w.form.eventView()->nextHeat();
    const QStringList shown = w.form.eventView()->heatShown().split(u'\n');
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown[0] == number || shown[0] == u"Rozběh "_s + number, qPrintable(shown[0]));
    // The round, elided: too long for the room.
    QVERIFY2(shown[1].endsWith(u'…') && shown[1].size() > 4 &&
                 u"Kvalifikace mužů a žen"_s.startsWith(shown[1].chopped(1)),
             qPrintable(shown[1]));
    // On the screen: the label's ink stops short of its right edge, as the same text drawn
    // with room to spare does.
    QLabel* label = nullptr;
    for (QLabel* l : w.form.findChildren<QLabel*>())
        if (l->text() == w.form.eventView()->heatShown())
            label = l;
    QVERIFY(label);
    const auto inkRight = [](const QImage& image) {
        int right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 128)
                    right = qMax(right, x);
        return right;
    };
    const QImage shot = w.shot().copy(label->geometry());
    QLabel spare;
    spare.setFont(label->font());
    QPalette black = label->palette();
    black.setColor(QPalette::Window, Qt::black);
    spare.setPalette(black);
    spare.setAutoFillBackground(true);
    spare.setText(label->text());
    spare.resize(label->width() + 200, label->height());
    const QImage whole = spare.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(inkRight(whole) > 0);
    QVERIFY2(inkRight(whole) < label->width(),
             qPrintable(u"%1 wide in %2"_s.arg(inkRight(whole)).arg(label->width())));
    QCOMPARE(inkRight(shot), inkRight(whole));
    QCOMPARE(label->toolTip(),
             u"Rozběh %1/%2\nKvalifikace mužů a žen"_s.arg(qMin(heats, 16)).arg(heats));
}

// What the page and the commentators' screen read: /state with the climbers, results and
// heat; /results.json with the heats newest first and the ranking; nothing of it without an
// event.
void TstEventBoard::stateAndResultsForThePage() {
    const auto get = [](const Picture& now, const char* path) {
        const HttpRead read =
            readRequest(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n", 8192);
        const QByteArray answer = route(read, false, now, {}).bytes;
        return std::pair(answer.left(answer.indexOf("\r\n")),
                         answer.mid(answer.indexOf("\r\n\r\n") + 4));
    };
    Window plain;
    plain.records(1000, 1000, racing());
    const QByteArray plainState = pictureJson(plain.form.picture().current());
    QVERIFY(!plainState.contains("athlete"));
    QVERIFY(!plainState.contains("heat"));
    QCOMPARE(get(plain.form.picture().current(), "/results").first, "HTTP/1.1 404 Not Found");
    QCOMPARE(get(plain.form.picture().current(), "/results.json").first, "HTTP/1.1 404 Not Found");

    Window w;
    w.form.startEvent(event::Competition(heats()), nullptr);
    sim::Switches sw = racing();
    sw[sim::Start] = true;
    w.records(0, 0, sw, true); // lane A starts falsely
    sw[sim::Start] = false;
    sw[sim::BTop] = true;
    for (int i = 0; i < 3; ++i)
        w.records(100, 6789, sw);
    const auto state = QJsonDocument::fromJson(pictureJson(w.form.picture().current())).object();
    QCOMPARE(state[u"heat"_s].toObject(),
             (QJsonObject{{u"number"_s, 1}, {u"round"_s, u"Kvalifikace"_s}, {u"count"_s, 3}}));
    const QJsonObject a = state[u"A"_s].toObject();
    const QJsonObject b = state[u"B"_s].toObject();
    QCOMPARE(a[u"athlete"_s].toObject(),
             (QJsonObject{{u"name"_s, u"Jana Nováková"_s}, {u"team"_s, u"TJ Brno"_s}}));
    QCOMPARE(a[u"result"_s].toObject(), (QJsonObject{{u"time"_s, QJsonValue::Null},
                                                     {u"ms"_s, QJsonValue::Null},
                                                     {u"status"_s, u"false start"_s},
                                                     {u"place"_s, QJsonValue::Null}}));
    QCOMPARE(b[u"result"_s].toObject(), (QJsonObject{{u"time"_s, u"00'06\"789"_s},
                                                     {u"ms"_s, 6789},
                                                     {u"status"_s, u"finished"_s},
                                                     {u"place"_s, 1}}));
    QCOMPARE(a[u"text"_s].toString(), u"A 00'00\"100"_s); // the board's own fields stay

    const auto [status, body] = get(w.form.picture().current(), "/results.json");
    QCOMPARE(status, "HTTP/1.1 200 OK");
    const QJsonObject results = QJsonDocument::fromJson(body).object();
    const QJsonArray heatsSoFar = results[u"heats"_s].toArray();
    QCOMPARE(heatsSoFar.size(), 1);
    QCOMPARE(heatsSoFar[0][u"lanes"_s][1][u"name"_s].toString(), u"Eva Malá"_s);
    const QJsonArray ranking = results[u"ranking"_s][u"climbers"_s].toArray();
    QCOMPARE(ranking.size(), 2);
    QCOMPARE(ranking[0][u"name"_s].toString(), u"Eva Malá"_s);
    QCOMPARE(ranking[0][u"best"_s].toString(), u"00'06\"789"_s);
    QCOMPARE(ranking[1][u"falseStart"_s].toBool(), true);
    QCOMPARE(get(w.form.picture().current(), "/results").first, "HTTP/1.1 200 OK");
}

QTEST_MAIN(TstEventBoard)
#include "tst_event_board.moc"
