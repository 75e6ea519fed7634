// An event from a start list: the list's reader (encodings, separators, columns, bad lines),
// the results rule over record sequences, the simulator's heats read by that rule, the current
// heat's moves, places and the qualification ranking, and the results file's lines.

#include "core/competition.h"
#include "core/heat_rule.h"
#include "core/recording_format.h"
#include "core/sim_scenarios.h"
#include "core/start_list.h"
#include "core/status_record.h"

#include <QFile>
#include <QTest>
#include <QTimeZone>

using namespace tavrena;
using namespace tavrena::event;
using namespace Qt::StringLiterals;

namespace {

// "round|A name/team|B name/team" for each heat, joined by "; ".
QString describe(const QList<Heat>& heats) {
    // A missing name or team leaves its place empty instead of dropping the separators, so a heat
    // with only lane B filled reads "|/|Eva/X" and a value in the wrong lane shows up in the
    // comparison.
    QStringList out;
    for (const Heat& h : heats)
        out << h.round + u'|' + h.lanes[0].name + u'/' + h.lanes[0].team + u'|' + h.lanes[1].name +
                   u'/' + h.lanes[1].team;
    return out.join(u"; "_s);
}

// The device as a test drives it: switches to set, records stamped with a time of their own.
struct Device {
    // The switches start open and keep their state from one record to the next. Both lanes'
    // records are made from this one set, so a switch closed for lane A also shows in lane B's
    // records.
    sim::Switches sw{};
    // Moves on only in tick() and wait(), never in a() or b(), so records written between two of
    // those calls carry the same time.
    qint64 now = 0;
    QByteArrayList out; // "<ms> <record>"

    // No test here opens Mode again, so each record these devices write shows it closed.
    Device() { sw[sim::Mode] = true; }
    // Writes no record itself: the change is first seen in the record written after it. A set()
    // with no later a(), b() or tick() leaves no trace in out.
    Device& set(sim::Switch s, bool closed) {
        sw[size_t(s)] = closed;
        return *this;
    }
    // One record of a single lane without moving the clock, for cases where the other lane must
    // stay silent or the order inside one moment matters.
    Device& a(qint64 time, bool alert = false) { return rec('A', time, alert); }
    Device& b(qint64 time, bool alert = false) { return rec('B', time, alert); }
    // Both lanes' records, lane A's first, then 10 ms on.
    Device& tick(qint64 timeA, qint64 timeB, bool alertA = false, bool alertB = false) {
        a(timeA, alertA).b(timeB, alertB);
        now += 10;
        return *this;
    }
    Device& wait(qint64 ms) {
        now += ms;
        return *this;
    }
    Device& rec(char lane, qint64 time, bool alert) {
        // The record is built at once from the switches as they stand now, so a later set() does
        // not alter steps already written.
        out << QByteArray::number(now) + ' ' + sim::record(lane, alert, time, sw, '0');
        return *this;
    }
    // Ready on the pads, then the start pulse: the run's first 10 ms.
    Device& ready() {
        set(sim::ABottom, true).set(sim::BBottom, true).tick(0, 0);
        set(sim::Start, true).set(sim::ABottom, false).set(sim::BBottom, false).tick(0, 0);
        // Start is opened again here, but no record shows it yet; the next tick does. Two ticks
        // have passed by now, so on a fresh device the first climbing record is stamped 20 ms.
        return set(sim::Start, false);
    }
    Device& reset() {
        set(sim::ATop, false).set(sim::BTop, false).set(sim::Reset, true).tick(0, 0);
        // The second tick shows Reset open again, so that another reset() on the same device gives
        // a new closing and not one long one.
        return set(sim::Reset, false).tick(0, 0);
    }
};

// Puts lane, status, time text and milliseconds in one string, so a single comparison covers them
// all, for example "A finished 00'06"251 = 6251".
QString describe(const LaneResult& r) {
    QString s = (r.lane == 0 ? u"A "_s : u"B "_s) + QLatin1StringView(statusName(r.status));
    // A result without a time, such as a false start, is described by lane and status alone. A
    // time text without a millisecond value shows as "?", so the two cannot disagree unnoticed.
    if (!r.time.isEmpty())
        s += u' ' + QString::fromLatin1(r.time) + u" = "_s +
             (r.ms ? QString::number(*r.ms) : u"?"_s);
    return s;
}

// Plays the steps through a fresh rule and lists the results in the order the rule gives them, so
// the expected lists also fix which lane is decided first. startHeat() is called once, before the
// first record, even when the steps hold several runs.
QStringList judge(const QByteArrayList& steps, std::array<bool, 2> running = {true, true}) {
    RunRule rule;
    rule.startHeat(running);
    QStringList out;
    for (const QByteArray& step : steps) {
        // Only the first space divides the time stamp from the record; everything after it belongs
        // to the record.
        const qsizetype space = step.indexOf(' ');
        for (const LaneResult& r : rule.take(step.mid(space + 1), step.left(space).toLongLong()))
            out << describe(r);
    }
    return out;
}

// A fixed moment with milliseconds and an offset of 3600 s, so the results file's time can be
// compared as exact text, ending in ".125+01:00".
const QDateTime kWall = QDateTime(QDate(2026, 12, 18), QTime(10, 15, 30, 125), QTimeZone(3600));

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row. The slots without a table build their own input and share no state through the
// class.
class TstEvent : public QObject {
    Q_OBJECT
private slots:
    void startList_data();
    void startList();
    void badStartList_data();
    void badStartList();
    void largeStartList();
    void rule_data();
    void rule();
    void simulatorHeats_data();
    void simulatorHeats();
    void simulatorStartList();
    void handDevice();
    void sampleStartList();
    void sampleRecording();
    void timeTextMs_data();
    void timeTextMs();
    void heatMoves();
    void placesAndRerun();
    void ranking();
    void resultsFileLines();
};

void TstEvent::startList_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("heats");
    // Without a round column the round is empty, so each expected heat begins with the bar.
    QTest::newRow("comma, two heats")
        << "A,B\nJana,Eva\nPetr,Karel\n"_ba << u"|Jana/|Eva/; |Petr/|Karel/"_s;
    // The second column is B and the fourth is A, so Jana, fourth in the line, must come out in
    // lane A with the team from the third field. The header also has two spaces inside "B  Team".
    QTest::newRow("semicolon, any case, spaces, any order")
        << " round ; b ;A TEAM; a ;B  Team\nKvalifikace; Eva ;TJ Brno;Jana;Sokol\n"_ba
        << u"Kvalifikace|Jana/TJ Brno|Eva/Sokol"_s;
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows: "\xBFA" would be read as one escape. The mark must not become part of the first
    // column's name either, or column A would not be found.
    QTest::newRow("UTF-8 with BOM") << "\xEF\xBB\xBF"
                                       "A;B\nJana Nováková;Žofie Černá\n"_ba
                                    << u"|Jana Nováková/|Žofie Černá/"_s;
    QTest::newRow("UTF-8 without BOM") << "A;B\nŠárka;Řehoř\n"_ba << u"|Šárka/|Řehoř/"_s;
    // What a Czech spreadsheet saves as CSV: č 0xE8, ž 0x9E, á 0xE1, Š 0x8A.
    QTest::newRow("Windows-1250") << "A;B\n\x8A\xE1rka;Ku\xE8\x65ra\nJa\x9E;x\n"_ba
                                  << u"|Šárka/|Kučera/; |Jaž/|x/"_s;
    QTest::newRow("CR LF, no last line feed")
        << "A,B\r\nJana,Eva\r\nPetr,Karel"_ba << u"|Jana/|Eva/; |Petr/|Karel/"_s;
    // The line is still a heat, and a team given for the running lane is kept.
    QTest::newRow("empty name: lane does not run")
        << "A;B;A team;B team\nJana;;TJ;\n;Eva;;X\n"_ba << u"|Jana/TJ|/; |/|Eva/X"_s;
    // The comma inside the quotes does not divide the field, and a doubled quote stands for one.
    QTest::newRow("quoted fields") << "A,B\n\"Novák, Jan\",\"Eva \"\"Rychlá\"\" Malá\"\n"_ba
                                   << u"|Novák, Jan/|Eva \"Rychlá\" Malá/"_s;
    // Four lines after the header give three heats: the line with only "Finále" makes none, but
    // its round passes to the next line.
    QTest::newRow("round carried down, a line with only a round starts one")
        << "round;A;B\nKvalifikace;Jana;Eva\n;Petr;Karel\nFinále;;\n;Jana;Petr\n"_ba
        << u"Kvalifikace|Jana/|Eva/; Kvalifikace|Petr/|Karel/; Finále|Jana/|Petr/"_s;
    // The value "note" stands under a column without a name and is dropped. The line of three
    // blanks is skipped as empty and not refused for having one field instead of four.
    QTest::newRow("empty lines, empty rows and an unnamed column skipped")
        << "A;B;;\n\n;;;\nJana;Eva;note;\n   \n"_ba << u"|Jana/|Eva/"_s;
    QTest::newRow("semicolon file with commas in names")
        << "A;B\nNovák, Jan;Malá, Eva\n"_ba << u"|Novák, Jan/|Malá, Eva/"_s;
}

void TstEvent::startList() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, heats);
    StartListProblem problem;
    const std::optional<QList<Heat>> read = readStartList(bytes, problem);
    QVERIFY2(read, qPrintable(problem.text()));
    QCOMPARE(describe(*read), heats);
}

void TstEvent::badStartList_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason"); // a part of it
    QTest::newRow("empty file") << ""_ba << 0 << u"empty"_s;
    QTest::newRow("header only") << "A;B\n\n"_ba << 0 << u"no heat"_s;
    QTest::newRow("no B column") << "A;A team\nJana;TJ\n"_ba << 1 << u"no column \"B\""_s;
    QTest::newRow("unknown column") << "A;B;club\nJana;Eva;X\n"_ba << 1 << u"\"club\""_s;
    // Column names are compared without regard to case, so "a" repeats "A".
    QTest::newRow("column named twice") << "A;B;a\nx;y;z\n"_ba << 1 << u"named twice"_s;
    // The comma in the unquoted name divides it, which makes three fields out of two.
    QTest::newRow("too many fields")
        << "A,B\nJana,Eva\nNovák, Jan,Eva\n"_ba << 3 << u"3 fields where the first line has 2"_s;
    QTest::newRow("too few fields") << "A;B;round\n\nJana;Eva\n"_ba << 3 << u"2 fields"_s;
    QTest::newRow("quote not closed") << "A,B\n\"Jana,Eva\n"_ba << 2 << u"not closed"_s;
    QTest::newRow("text after a quote") << "A,B\n\"Jana\"x,Eva\n"_ba << 2 << u"after a closing"_s;
    // The _ba literal takes its length from the compiler, so the zero bytes stay in the data
    // instead of ending it.
    QTest::newRow("UTF-16") << "\xFF\xFE"
                               "A\0,\0B\0"_ba
                            << 0 << u"UTF-16"_s;
    QTest::newRow("control character") << "A,B\nJa\x01na,Eva\n"_ba << 2 << u"control"_s;
    // 201 letters, one more than the 200 allowed.
    QTest::newRow("name too long") << "A,B\n" + QByteArray(201, 'x') + ",Eva\n"
                                   << 2 << u"over 200"_s;
}

void TstEvent::badStartList() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, reason);
    StartListProblem problem;
    QVERIFY(!readStartList(bytes, problem));
    QCOMPARE(problem.line, line);
    QVERIFY2(problem.reason.contains(reason), qPrintable(problem.reason));
    QVERIFY(problem.text().contains(reason));
    // The user's text names the line only where there is one to look at, so the prefix is checked
    // just for these rows.
    if (line > 0)
        QVERIFY(problem.text().startsWith(u"line %1: "_s.arg(line)));
}

// Names are numbered 2i in lane A and 2i + 1 in lane B, so no two are alike and the last heat, i =
// 10000, must end with 20001. A lost or shifted line would change the count or that name.
void TstEvent::largeStartList() {
    QByteArray bytes = "round;A;A team;B;B team\n";
    for (int i = 1; i <= 10000; ++i)
        bytes += "Kvalifikace;Závodník " + QByteArray::number(2 * i) + ";TJ;Závodník " +
                 QByteArray::number(2 * i + 1) + ";Sokol\n";
    StartListProblem problem;
    const std::optional<QList<Heat>> read = readStartList(bytes, problem);
    QVERIFY2(read, qPrintable(problem.text()));
    QCOMPARE(read->size(), 10000);
    QCOMPARE(read->last().lanes[1].name, u"Závodník 20001"_s);
}

// Each row is a script for Device: the steps it wrote, whether lane B takes part, and the results
// in the order they must appear. A lane still climbing when the steps end without a Reset gives no
// result.
void TstEvent::rule_data() {
    QTest::addColumn<QByteArrayList>("steps");
    QTest::addColumn<bool>("laneBRuns");
    QTest::addColumn<QStringList>("results");
    using enum sim::Switch;
    {
        Device d;
        d.ready().tick(1000, 1000).tick(6251, 5000);
        d.set(ATop, true).tick(6251, 7000).tick(6251, 7000).tick(6251, 7009);
        // The first record with B's top closed is lane A's, as tick() writes A first. Lane B's
        // latest time is then still 7009; its own record a moment later brings 7010, and that is
        // the time that must count.
        d.set(BTop, true).tick(6251, 7010).tick(6251, 7010).tick(6251, 7010).reset();
        QTest::newRow("both finish; B's held time comes in its own record after the flag")
            << d.out << true
            << QStringList{u"A finished 00'06\"251 = 6251"_s, u"B finished 00'07\"010 = 7010"_s};
    }
    {
        Device d;
        d.ready().tick(6000, 6000);
        // The first record at the top shows 6240, the next 6251, which then repeats. The result
        // must wait for the repeat, or it would be 11 ms too short.
        d.set(ATop, true).tick(6240, 6010).tick(6251, 6020).tick(6251, 6030).tick(6251, 6040);
        QTest::newRow("time still changing at the top: the settled one")
            << d.out << true << QStringList{u"A finished 00'06\"251 = 6251"_s};
    }
    {
        Device d;
        d.ready().tick(2000, 2000);
        // Lane A sends a single record at the top and then falls silent. Only lane B's records, 10
        // ms apart, tell the rule that time goes on.
        d.set(ATop, true).a(6251).wait(10);
        for (int i = 0; i < 3; ++i)
            d.b(6300 + 10 * i).wait(10);
        QTest::newRow("settled after two ticks without a record of its lane")
            << d.out << true << QStringList{u"A finished 00'06\"251 = 6251"_s};
    }
    {
        Device d;
        // The mark stays in every later record of lane B, yet the false start is reported once,
        // and at once, so it comes before lane A's finish.
        d.ready().tick(100, 100, false, true).tick(200, 200, false, true);
        d.set(ATop, true).tick(6000, 6000, false, true).tick(6000, 6010, false, true);
        d.set(BTop, true).tick(6000, 6500, false, true).tick(6000, 6500, false, true).reset();
        QTest::newRow("false start in B, A finishes; B's later top does not count")
            << d.out << true << QStringList{u"B false start"_s, u"A finished 00'06\"000 = 6000"_s};
    }
    {
        Device d;
        // The second tick already carries the mark while Start is still open. The mark then lasts
        // through the start and into the run without giving a second result.
        d.set(ABottom, true).tick(0, 0).tick(0, 0, true, false);
        d.set(Start, true).tick(0, 0, true, false).set(Start, false).tick(100, 100, true, false);
        QTest::newRow("false start before the start signal")
            << d.out << true << QStringList{u"A false start"_s};
    }
    {
        Device d;
        d.ready().tick(3000, 3000);
        // Lane B gets its result only from the Reset; until then it could still reach the top.
        d.set(ATop, true).tick(6000, 3010).tick(6000, 3020).reset();
        QTest::newRow("B does not finish before the Reset")
            << d.out << true
            << QStringList{u"A finished 00'06\"000 = 6000"_s, u"B did not finish"_s};
    }
    {
        Device d;
        d.ready().tick(3000, 3000);
        // Lane B shows everything that would give a result in a running lane, but startHeat() was
        // told that it does not run.
        d.set(BTop, true).set(ATop, true).tick(6000, 5000, false, true).tick(6000, 5000);
        d.tick(6000, 5000).reset();
        QTest::newRow("one lane only: B's top, time and alert are not B's run")
            << d.out << false << QStringList{u"A finished 00'06\"000 = 6000"_s};
    }
    {
        Device d;
        // Standing on the pad is not a run: without the start pulse neither Reset may report a
        // lane as not finished.
        d.set(ABottom, true).tick(0, 0).tick(0, 0).reset().tick(0, 0).reset();
        QTest::newRow("Reset without a run") << d.out << true << QStringList{};
    }
    {
        Device d;
        d.ready().tick(5000, 5000);
        d.set(ATop, true).a(6240);
        // No clock step lies between these records, so lane A's time has had no chance to settle.
        // The Reset record itself already shows 0, so the result must come from the 6240 seen
        // before it.
        d.set(ATop, false).set(BTop, false).set(Reset, true).a(0).b(0);
        QTest::newRow("Reset while a finish settles: taken as it stands")
            << d.out << true
            << QStringList{u"A finished 00'06\"240 = 6240"_s, u"B did not finish"_s};
    }
    {
        Device d;
        // The first record already has the top closed, with no start seen. The rule has no run to
        // finish, and opening the pad afterwards must not make one.
        d.set(ATop, true).tick(6000, 3000).tick(6000, 3010).tick(6000, 3020);
        d.set(ATop, false).tick(6000, 3030);
        QTest::newRow("top closed when the board started: no finish")
            << d.out << true << QStringList{};
    }
    {
        Device d;
        d.ready().tick(1000, 1000).set(ATop, true).tick(5000, 1010).tick(5000, 1020);
        d.set(BTop, true).tick(5000, 5100).tick(5000, 5100).reset();
        // No new startHeat() comes between the runs: the rule must clear the first run's finishes
        // by itself, or lane A's false start would be lost behind its earlier 5000.
        d.ready().tick(1000, 1000).tick(2000, 2000, true, false).reset();
        QTest::newRow("two runs: each its own results")
            << d.out << true
            << QStringList{u"A finished 00'05\"000 = 5000"_s, u"B finished 00'05\"100 = 5100"_s,
                           u"A false start"_s, u"B did not finish"_s};
    }
    {
        Device d;
        d.ready().tick(1000, 1000);
        // The pad opens and closes again while the time stays at 5000; a rule that looked only for
        // the closing would report lane A twice.
        d.set(ATop, true).tick(5000, 1010).tick(5000, 1020).set(ATop, false).tick(5000, 1030);
        d.set(ATop, true).tick(5000, 1040).tick(5000, 1050);
        QTest::newRow("a second touch of the top pad changes nothing")
            << d.out << true << QStringList{u"A finished 00'05\"000 = 5000"_s};
    }
}

void TstEvent::rule() {
    QFETCH(QByteArrayList, steps);
    QFETCH(bool, laneBRuns);
    QFETCH(QStringList, results);
    QCOMPARE(judge(steps, {true, laneBRuns}), results);
}

void TstEvent::simulatorHeats_data() {
    QTest::addColumn<int>("scenario");
    QTest::addColumn<quint32>("seed");
    // Three seeds with two scenarios give six rows, so the rule is tried on different climbing
    // times.
    for (quint32 seed : {1u, 7u, 42u}) {
        QTest::addRow("race, seed %u", seed) << int(sim::Scenario::Race) << seed;
        QTest::addRow("false start, seed %u", seed) << int(sim::Scenario::FalseStart) << seed;
    }
}

// The simulator's heats as the rule reads them: per heat (up to each closing of Reset) each
// lane that climbed without the alert mark finishes in the greatest time its records showed,
// the lane with the alert mark is a false start; no heat ends without a result per lane.
void TstEvent::simulatorHeats() {
    QFETCH(int, scenario);
    QFETCH(quint32, seed);
    sim::Device device(sim::Scenario(scenario), '0', seed);
    RunRule rule;
    rule.startHeat({true, true});
    std::array<qint64, 2> greatest{};
    std::array<bool, 2> alert{};
    QList<LaneResult> heat;
    int heats = 0;
    bool resetBefore = false;
    // Time is a number handed to the device, not a clock, so five heats pass without any waiting.
    for (qint64 ms = 0; heats < 5; ms += 10) {
        for (const QByteArray& record : device.at(ms)) {
            const int lane = record[0] == 'A' ? 0 : 1;
            // Kept until the heat ends, since one marked record is enough to make the lane a false
            // start.
            if (record[2] == 'O')
                alert[size_t(lane)] = true;
            // Worked out apart from the rule: the nine characters from position 4 are the record's
            // time, and the greatest one seen in the heat is the time the finished lane stopped
            // at.
            greatest[size_t(lane)] =
                qMax(greatest[size_t(lane)], *status::timeMs(record.mid(4, 9)));
            // The record is taken before the Reset is looked at, so results that the closing
            // itself brings out still count for the heat that it ends.
            heat << rule.take(record, ms);
            // Read from lane A's records only. Both lanes' records show the switches, and taking
            // the closing from one lane counts it once.
            const bool reset = lane == 0 && record[18] == 'A';
            if (reset && !resetBefore) {
                ++heats;
                QCOMPARE(heat.size(), 2);
                for (const LaneResult& r : heat) {
                    const size_t l = size_t(r.lane);
                    if (alert[l]) {
                        QCOMPARE(r.status, Status::FalseStart);
                    } else {
                        QCOMPARE(r.status, Status::Finished);
                        QCOMPARE(r.ms, std::optional(greatest[l]));
                        QCOMPARE(r.time, sim::timeText(greatest[l]));
                    }
                }
                // Two results could also be two for the same lane, which the count alone would let
                // through.
                QCOMPARE_NE(heat[0].lane, heat[1].lane);
                QCOMPARE(alert[0] + alert[1], scenario == int(sim::Scenario::FalseStart) ? 1 : 0);
                heat.clear();
                greatest = {};
                alert = {};
            }
            // Lane B's records must not touch this: reset is false for them by its definition, and
            // storing that would make a held Reset look like a new closing at lane A's next
            // record.
            if (lane == 0)
                resetBefore = reset;
        }
    }
}

// The race from a start list: a lane nobody climbs gives no result, and the device stops
// after the last heat.
void TstEvent::simulatorStartList() {
    sim::Device device(sim::Scenario::FalseStart, '0', 3);
    // Each pair says which lanes climb, lane A first. The rule is told the same lanes heat by
    // heat, here before the first record and again after the first Reset.
    device.setHeats({{true, false}, {false, true}});
    RunRule rule;
    rule.startHeat({true, false});
    QStringList got;
    qint64 ms = 0;
    int heats = 0;
    // The limit is a minute of simulated time; a device that never finishes leaves the loop there
    // and fails the check below.
    for (; !device.finished() && ms < 60000; ms += 10) {
        for (const QByteArray& r : device.at(ms))
            for (const LaneResult& result : rule.take(r, ms))
                got << describe(result);
        // The counter moves only when a Reset has closed, so the second heat's lanes are set
        // exactly once, after the first Reset. Setting them later would judge lane B's climb by
        // the first heat's lanes.
        if (rule.takeResetClosed() && ++heats == 1)
            rule.startHeat({false, true});
    }
    QVERIFY(device.finished());
    QVERIFY(device.at(ms).isEmpty());
    // The false start falls to the one lane that climbs, each heat.
    QCOMPARE(got, (QStringList{u"A false start"_s, u"B false start"_s}));
}

void TstEvent::handDevice() {
    sim::HandDevice hand('0');
    RunRule rule;
    rule.startHeat({true, true});
    QStringList got;
    // The end is left out, so spans that follow each other neither repeat nor skip a moment, and
    // an action between two calls takes effect from the first record of the next span.
    const auto run = [&](qint64 from, qint64 to) {
        for (qint64 ms = from; ms < to; ms += 10)
            for (const QByteArray& r : hand.at(ms))
                for (const LaneResult& result : rule.take(r, ms))
                    got << describe(result);
    };
    hand.ready();
    run(0, 100);
    hand.start(100);
    run(100, 6000);
    // The start was at 100, so lane B's top at 6000 gives 5900 ms, and lane A's at 7250 gives
    // 7150.
    hand.top(1, 6000);
    run(6000, 7250);
    hand.top(0, 7250);
    run(7250, 8000);
    hand.reset(8000);
    run(8000, 9000);
    hand.ready();
    run(9000, 9100);
    hand.start(9100);
    hand.falseStart(0);
    run(9100, 9500);
    hand.reset(9500);
    run(9500, 10500);
    QCOMPARE(got, (QStringList{u"B finished 00'05\"900 = 5900"_s, u"A finished 00'07\"150 = 7150"_s,
                               u"A false start"_s, u"B did not finish"_s}));
}

// The start list installed with the package reads as the manual says.
void TstEvent::sampleStartList() {
    StartListProblem problem;
    const auto heats = loadStartList(qEnvironmentVariable("TAVRENA_SOURCE_DIR") +
                                         u"/resources/examples/start-list.csv"_s,
                                     problem);
    QVERIFY2(heats, qPrintable(problem.text()));
    QCOMPARE(heats->size(), 20);
    QCOMPARE(heats->first().round, u"Kvalifikace ženy"_s);
    QCOMPARE(heats->last().round, u"Kvalifikace ženy"_s);
    // The last line has no climber in lane B, so the sample also shows a heat with one lane.
    QVERIFY(!heats->last().runs(1));
}

// The recording installed with the package (two heats of the race, one of false-start, as
// tavrena-sim plays them) read by the rule as the board reads it live: every heat decided, the
// false start found, and the Reset after each decided heat moving to the next.
void TstEvent::sampleRecording() {
    QFile file(qEnvironmentVariable("TAVRENA_SOURCE_DIR") +
               u"/resources/examples/three-heats.rec"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    StartListProblem problem;
    auto heats = loadStartList(qEnvironmentVariable("TAVRENA_SOURCE_DIR") +
                                   u"/resources/examples/start-list.csv"_s,
                               problem);
    QVERIFY(heats);
    // Only as many heats as the recording holds, so the last one recorded is also the last of the
    // event and stays current after its Reset.
    Competition c(heats->mid(0, 3));
    recording::Reader reader(file);
    recording::Reader::Item item;
    while (reader.next(item)) {
        QVERIFY2(item.line, qPrintable(item.error));
        // Lines of other kinds carry no record and are passed over. The recording counts in
        // microseconds, the competition in milliseconds.
        if (item.line->kind == recording::Line::Kind::Record)
            c.take(item.line->bytes, item.line->us / 1000, kWall);
    }
    // Counted from 0: the Resets after the first two heats each moved on by one.
    QCOMPARE(c.current(), 2);
    for (int heat = 0; heat < 3; ++heat)
        QVERIFY(c.complete(heat));
    // First and second place add up to 3. A missing place counts as 0 and a tie gives 2, so either
    // would fail.
    for (int heat = 0; heat < 2; ++heat)
        QCOMPARE(c.place(heat, 0).value_or(0) + c.place(heat, 1).value_or(0), 3);
    const auto a = c.result(2, 0)->result.status;
    const auto b = c.result(2, 1)->result.status;
    QVERIFY((a == Status::FalseStart) != (b == Status::FalseStart));
}

void TstEvent::timeTextMs_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("ms"); // -1: none
    QTest::newRow("seconds") << "00'06\"251"_ba << qint64(6251);
    // 12 × 60000 + 34 × 1000 + 567 = 754567.
    QTest::newRow("minutes") << "12'34\"567"_ba << qint64(754567);
    QTest::newRow("zero") << "00'00\"000"_ba << qint64(0);
    // The right shape is not enough: seconds end at 59.
    QTest::newRow("60 seconds") << "00'60\"000"_ba << qint64(-1);
    QTest::newRow("short") << "00'06\"25"_ba << qint64(-1);
    QTest::newRow("letter") << "00'0x\"251"_ba << qint64(-1);
    QTest::newRow("other marks") << "00:06.251"_ba << qint64(-1);
}

void TstEvent::timeTextMs() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, ms);
    QCOMPARE(status::timeMs(text), ms < 0 ? std::nullopt : std::optional(ms));
}

// Page keys move the heat; a heat completed while current moves on at the next Reset; one
// moved to by hand waits; the last heat stays.
void TstEvent::heatMoves() {
    using enum sim::Switch;
    StartListProblem problem;
    const auto heats = readStartList("A;B\na1;b1\na2;\na3;b3\n", problem);
    QVERIFY(heats);
    Competition c(*heats);
    // Tells whether any of the records moved the current heat.
    const auto feed = [&](const Device& d) {
        bool moved = false;
        for (const QByteArray& step : d.out) {
            const qsizetype space = step.indexOf(' ');
            // The |= does not stop at the first true, so every record is still taken after a move.
            moved |= c.take(step.mid(space + 1), step.left(space).toLongLong(), kWall).moved;
        }
        return moved;
    };
    QCOMPARE(c.current(), 0);
    QVERIFY(!c.previous());
    Device d;
    d.ready().tick(1000, 1000).set(ATop, true).set(BTop, true).tick(6000, 6100).tick(6000, 6100);
    d.tick(6000, 6100);
    QVERIFY(!feed(d));
    QVERIFY(c.complete(0));
    QCOMPARE(c.current(), 0); // the winner stays on the board until the Reset
    // A new device, so that the steps already fed are not fed again. It takes over the clock, as
    // time must go on and not start from 0.
    Device r;
    r.now = d.now;
    r.reset();
    QVERIFY(feed(r));
    QCOMPARE(c.current(), 1);

    // Heat 2: only lane A runs; lane B's top is nobody's.
    Device d2;
    d2.now = r.now;
    d2.ready().tick(1000, 1000).set(ATop, true).tick(7000, 1000).tick(7000, 1000);
    d2.tick(7000, 1000);
    feed(d2);
    QVERIFY(c.complete(1));
    // A lane that runs alone still gets first place once it finishes.
    QCOMPARE(c.place(1, 0), std::optional(1));
    QVERIFY(!c.result(1, 1));

    // Back by hand before the Reset: heat 1 is complete, but a Reset does not move it on.
    QVERIFY(c.previous());
    Device r2;
    r2.now = d2.now;
    r2.reset();
    QVERIFY(!feed(r2));
    QCOMPARE(c.current(), 0);
    // Two moves are needed, from heat 0 past the completed heat 1 to heat 2; completed heats are
    // not skipped.
    QVERIFY(c.next());
    QVERIFY(c.next());
    QCOMPARE(c.current(), 2);
    QVERIFY(!c.next());

    // A run on the last heat that ends at the Reset: both did not finish; no heat to move to.
    Device d3;
    d3.now = r2.now;
    d3.ready().tick(1000, 1000).reset();
    QVERIFY(!feed(d3));
    QCOMPARE(c.current(), 2);
    QCOMPARE(c.result(2, 0)->result.status, Status::DidNotFinish);
    QCOMPARE(c.place(2, 0), std::nullopt);
    // The heats were run in the order 0, 1, 2, and the last one counts although neither lane
    // finished.
    QCOMPARE(c.heatsNewestFirst(), (QList<int>{2, 1, 0}));
}

void TstEvent::placesAndRerun() {
    using enum sim::Switch;
    Competition c({Heat{u"Q"_s, {Climber{u"a"_s, {}}, Climber{u"b"_s, {}}}}});
    const auto feed = [&](const Device& d) {
        for (const QByteArray& step : d.out) {
            const qsizetype space = step.indexOf(' ');
            c.take(step.mid(space + 1), step.left(space).toLongLong(), kWall);
        }
    };
    Device d;
    d.ready().tick(1000, 1000).set(BTop, true).tick(2000, 5500).tick(2000, 5500).tick(2000, 5500);
    feed(d);
    QCOMPARE(c.place(0, 1), std::nullopt); // no place before the heat is complete
    // Only the written steps go; the switches and the clock stay, so lane B's top is still closed
    // when lane A arrives.
    d.out.clear();
    d.set(ATop, true).tick(6000, 5500).tick(6000, 5500).tick(6000, 5500);
    feed(d);
    QCOMPARE(c.place(0, 0), std::optional(2));
    QCOMPARE(c.place(0, 1), std::optional(1));

    // The same heat again (the last heat stays current): its results are those of the re-run,
    // the earlier ones gone as soon as it begins. Equal times share the first place.
    d.out.clear();
    // With a single heat the Reset has nowhere to move to, so the same heat is run again. The
    // start alone must remove the old results, before any new one exists.
    d.reset().ready().tick(1000, 1000);
    feed(d);
    QVERIFY(!c.result(0, 0));
    QVERIFY(!c.result(0, 1));
    d.out.clear();
    d.set(ATop, true).set(BTop, true).tick(6000, 6000).tick(6000, 6000).tick(6000, 6000);
    feed(d);
    QCOMPARE(c.place(0, 0), std::optional(1));
    QCOMPARE(c.place(0, 1), std::optional(1));

    // A false start: the other lane wins.
    d.out.clear();
    // The mark is shown in one tick only and is gone from the later records, but lane A stays a
    // false start.
    d.reset().ready().tick(100, 100, true, false).set(BTop, true).tick(100, 6200);
    d.tick(100, 6200).tick(100, 6200);
    feed(d);
    QCOMPARE(c.result(0, 0)->result.status, Status::FalseStart);
    QCOMPARE(c.place(0, 0), std::nullopt);
    QCOMPARE(c.place(0, 1), std::optional(1));
}

void TstEvent::ranking() {
    // Qualification: each climber twice, once in each lane; then a final not ranked.
    QList<Heat> heats;
    // All climbers share one team, so the ranking has only the names to tell them apart.
    const auto heat = [&](const QString& round, const QString& a, const QString& b) {
        heats << Heat{round, {Climber{a, u"T"_s}, Climber{b, u"T"_s}}};
    };
    heat(u"Q"_s, u"ann"_s, u"bea"_s);
    heat(u"Q"_s, u"cid"_s, u"dan"_s);
    heat(u"Q"_s, u"bea"_s, u"ann"_s);
    heat(u"Q"_s, u"dan"_s, u"cid"_s);
    heat(u"Q"_s, u"eva"_s, u"fay"_s);
    heat(u"Q"_s, u"fay"_s, u"eva"_s);
    heat(u"F"_s, u"ann"_s, u"bea"_s);
    Competition c(heats);
    qint64 now = 0;
    // Runs one heat: each lane a time in ms, or -1 false start, or 0 no finish.
    const auto run = [&](qint64 a, qint64 b) {
        using enum sim::Switch;
        Device d;
        d.now = now;
        // A false start shows its mark in the first tick after the start.
        d.ready().tick(10, 10, a < 0, b < 0);
        // Only a lane with a time above 0 closes its top. The others show 10 ms with the top open,
        // which must never be taken for a finish.
        d.set(ATop, a > 0).set(BTop, b > 0).tick(qMax(a, 10), qMax(b, 10), a < 0, b < 0);
        // With the tick above, the same time is shown three times, enough to settle before the
        // Reset, which then moves on to the next heat.
        d.tick(qMax(a, 10), qMax(b, 10)).tick(qMax(a, 10), qMax(b, 10)).reset();
        now = d.now;
        for (const QByteArray& step : d.out) {
            const qsizetype space = step.indexOf(' ');
            c.take(step.mid(space + 1), step.left(space).toLongLong(), kWall);
        }
    };
    // The lanes swap between a pair's two heats, so the same two numbers fall to the other climber
    // in the third run.
    run(6000, 5900); // ann 6000, bea 5900
    run(6500, 0);    // cid 6500, dan no finish
    run(6000, 5900); // bea 6000, ann 5900: a tie on both times
    run(-1, 6400);   // dan false start, cid 6400
    run(6400, 0);    // eva 6400, fay no finish: eva's best ties cid's, she has no second
    run(0, 0);       // fay and eva no finish
    run(1000, 1000); // the final: not in the qualification
    // Six Resets moved on from heat 0 to 6; the seventh found no further heat.
    QCOMPARE(c.current(), 6);
    QStringList got;
    for (const Competition::Rank& r : c.ranking())
        got << (r.place ? QString::number(*r.place) : u"-"_s) + u' ' + r.climber.name + u' ' +
                   QString::number(r.best.value_or(0)) + u'/' +
                   QString::number(r.second.value_or(0)) + (r.falseStart ? u" FS"_s : u""_s);
    // Ann and bea are equal in both times and share place 1, so the next place is 3. Cid and eva
    // are equal at 6400, and cid's second time of 6500 puts him ahead of eva, who has none. Fay
    // and dan have no time and no place, with the false start last. Had the final counted, ann and
    // bea would show 1000.
    QCOMPARE(got, (QStringList{u"1 ann 5900/6000"_s, u"1 bea 5900/6000"_s, u"3 cid 6400/6500"_s,
                               u"4 eva 6400/0"_s, u"- fay 0/0"_s, u"- dan 0/0 FS"_s}));
}

void TstEvent::resultsFileLines() {
    const Heat heat{u"Kvalifikace, ženy"_s,
                    {Climber{u"Jana Nováková"_s, u"TJ \"Lezec\""_s}, Climber{u"Eva"_s, {}}}};
    // A field with a comma or a quote is put in quotes and its inner quotes are doubled. The time
    // text contains a quote itself, so it is quoted too; a name with only a space is not.
    QCOMPARE(resultsFileLine(kWall, heat, 12, LaneResult{0, Status::Finished, "00'06\"251", 6251}),
             "2026-12-18T10:15:30.125+01:00,\"Kvalifikace, ženy\",12,A,Jana Nováková,"
             "\"TJ \"\"Lezec\"\"\",\"00'06\"\"251\",6251,finished\n"_ba);
    // Team, time and milliseconds are empty here, but their commas stay, so the status keeps its
    // column.
    QCOMPARE(resultsFileLine(kWall, heat, 12, LaneResult{1, Status::FalseStart, {}, {}}),
             "2026-12-18T10:15:30.125+01:00,\"Kvalifikace, ženy\",12,B,Eva,,,,false start\n"_ba);
    // The file's lines read back as a start list would: the same number of fields each.
    StartListProblem problem;
    QByteArray file = resultsFileHeader();
    // The start list reader refuses unknown column names but skips unnamed ones, so the header is
    // replaced by one that it accepts, again with nine fields. The reading then fails only if a
    // results line has another number of fields or is badly quoted.
    file.replace("time,round,heat,lane,name,team,result,ms,status", "a,b,round,,,,,,");
    file += resultsFileLine(kWall, heat, 1, LaneResult{0, Status::DidNotFinish, {}, {}});
    QVERIFY2(readStartList(file, problem), qPrintable(problem.text()));
}

// Runs without a graphical application, so these tests need no display.
QTEST_GUILESS_MAIN(TstEvent)
#include "tst_event.moc"
