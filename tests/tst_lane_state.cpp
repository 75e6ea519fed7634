// What a lane is doing, as /state and /events tell it: the pure rule on records and the
// board's staleness, and the board carrying it from record to record and tick to tick.

#include "core/board.h"
#include "core/lane_state.h"
#include "core/sim_scenarios.h"
#include "core/status_record.h"

#include <QTest>

using namespace tavrena;
using namespace Qt::StringLiterals;

// Gives LaneState the metatype that the state column in status_data() and its QFETCH rely on. The
// macro belongs at global scope, hence the qualified name and its place above the unnamed
// namespace.
Q_DECLARE_METATYPE(tavrena::LaneState)

namespace {

// Builds a switch set with just the listed switches closed. It starts from a value-initialised
// set, so an empty list leaves all of them open, and naming a switch twice changes nothing.
sim::Switches closed(std::initializer_list<sim::Switch> which) {
    sim::Switches s{};
    for (const sim::Switch w : which)
        s[w] = true;
    return s;
}

// Wraps sim::record with its last argument fixed, so that the tests vary only the lane, the alert
// mark, the time and the switches. Without the last parameter all switches are open.
QByteArray recordOf(char lane, bool alert, qint64 ms, const sim::Switches& s = {}) {
    return sim::record(lane, alert, ms, s, '0');
}

} // namespace

// Qt Test runs the private slots in order and pairs them by name: a slot ending in _data fills the
// table, and its partner runs once per row.
class TstLaneState : public QObject {
    Q_OBJECT
private slots:
    void timeMs_data();
    void timeMs();
    void status_data();
    void status();
    void names();
    void heatThroughTheBoard();
};

void TstLaneState::timeMs_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("ms"); // -1: no time
    QTest::newRow("zero") << "00'00\"000"_ba << qint64(0);
    QTest::newRow("seconds") << "00'05\"123"_ba << qint64(5123);
    // Minutes, seconds and milliseconds add up as (12 * 60 + 34) * 1000 + 567 = 754567.
    QTest::newRow("minutes") << "12'34\"567"_ba << qint64((12 * 60 + 34) * 1000 + 567);
    QTest::newRow("largest") << "99'59\"999"_ba << qint64((99 * 60 + 59) * 1000 + 999);
    // The shape is right, but the seconds stop at 59: the value is refused, not carried over into
    // a minute.
    QTest::newRow("sixty seconds") << "00'60\"000"_ba << qint64(-1);
    QTest::newRow("short") << "00'05\"12"_ba << qint64(-1);
    QTest::newRow("long") << "00'05\"1234"_ba << qint64(-1);
    QTest::newRow("letter") << "00'0x\"123"_ba << qint64(-1);
    // This has the right length and digits in the right places, so only a check of the separators
    // themselves can refuse it.
    QTest::newRow("other marks") << "00:05.123"_ba << qint64(-1);
    // Also of the right length: the minutes must be two digits, since a plain number conversion
    // would take "-0" as zero.
    QTest::newRow("sign") << "-0'05\"123"_ba << qint64(-1);
    QTest::newRow("empty") << ""_ba << qint64(-1);
}

void TstLaneState::timeMs() {
    QFETCH(QByteArray, text);
    QFETCH(qint64, ms);
    const std::optional<qint64> got = status::timeMs(text);
    QCOMPARE(got.value_or(-1), ms);
}

void TstLaneState::status_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<char>("letter");
    QTest::addColumn<QByteArray>("recordA");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<int>("still");
    QTest::addColumn<LaneState>("state");
    QTest::addColumn<qint64>("ms"); // -1: none
    // The rows count from the rule's own threshold, so they follow when it changes: s - 1 ticks is
    // still running, s ticks is finished.
    const int s = lane_state::kStillTicks;
    const QByteArray plainA = recordOf('A', false, 0);
    QTest::newRow("start record") << "APL_00'00\"000"_ba << 'A' << "APL_00'00\"000"_ba << false << 0
                                  << LaneState::Idle << qint64(0);
    // A zero time outranks stillness: a lane that has not started stays idle however long its time
    // stands.
    QTest::newRow("zero, still long")
        << recordOf('B', false, 0) << 'B' << plainA << false << s << LaneState::Idle << qint64(0);
    QTest::newRow("time moving") << recordOf('A', false, 4321) << 'A' << recordOf('A', false, 4321)
                                 << false << 3 << LaneState::Running << qint64(4321);
    QTest::newRow("just under still") << recordOf('B', false, 4321) << 'B' << plainA << false
                                      << s - 1 << LaneState::Running << qint64(4321);
    QTest::newRow("stood still") << recordOf('B', false, 4321) << 'B' << plainA << false << s
                                 << LaneState::Finished << qint64(4321);
    // With a still count of 0 the finish can only come from the closed top switch, without any
    // wait.
    QTest::newRow("A's top closed") << recordOf('A', false, 6100, closed({sim::ATop})) << 'A'
                                    << recordOf('A', false, 6100, closed({sim::ATop})) << false << 0
                                    << LaneState::Finished << qint64(6100);
    // Lane B's finish is told by its top switch in lane A's record; the other top is not it.
    QTest::newRow("B's top in A's record")
        << recordOf('B', false, 7000) << 'B' << recordOf('A', false, 5000, closed({sim::BTop}))
        << false << 0 << LaneState::Finished << qint64(7000);
    QTest::newRow("the other lane's top")
        << recordOf('B', false, 7000) << 'B' << recordOf('A', false, 5000, closed({sim::ATop}))
        << false << 0 << LaneState::Running << qint64(7000);
    QTest::newRow("top closed, time zero") << recordOf('A', false, 0, closed({sim::ATop})) << 'A'
                                           << recordOf('A', false, 0, closed({sim::ATop})) << false
                                           << 0 << LaneState::Idle << qint64(0);
    QTest::newRow("alert mark") << recordOf('B', true, 1200) << 'B' << plainA << false << 0
                                << LaneState::FalseStart << qint64(1200);
    // The mark is judged before the zero time and before the finish. Without it this same row
    // would be idle, as in "top closed, time zero".
    QTest::newRow("alert mark at zero, finished")
        << recordOf('A', true, 0, closed({sim::ATop})) << 'A'
        << recordOf('A', true, 0, closed({sim::ATop})) << false << s << LaneState::FalseStart
        << qint64(0);
    // The mark counts only with the lane's own letter. The time is read all the same: 00'01"000
    // gives 1000, and so the lane is running.
    QTest::newRow("mark of another lane's letter")
        << "APO_00'01\"000"_ba << 'B' << plainA << false << 0 << LaneState::Running << qint64(1000);
    // Staleness outranks the mark, yet the last time is still handed on, not dropped.
    QTest::newRow("stale over all") << recordOf('A', true, 9000) << 'A' << plainA << true << s
                                    << LaneState::Stale << qint64(9000);
    // An unreadable time gives no ms at all, which is distinct from 0, and the lane falls back to
    // idle.
    QTest::newRow("no time") << "A"_ba << 'A' << "A"_ba << false << 0 << LaneState::Idle
                             << qint64(-1);
    QTest::newRow("garbled time") << "APL_00'0?\"000"_ba << 'A' << plainA << false << 0
                                  << LaneState::Idle << qint64(-1);
}

void TstLaneState::status() {
    QFETCH(QByteArray, record);
    QFETCH(char, letter);
    QFETCH(QByteArray, recordA);
    QFETCH(bool, stale);
    QFETCH(int, still);
    QFETCH(LaneState, state);
    QFETCH(qint64, ms);
    const LaneStatus s = lane_state::status(record, letter, recordA, stale, still);
    QCOMPARE(s.state, state);
    QCOMPARE(s.ms.value_or(-1), ms);
}

void TstLaneState::names() {
    const QList<std::pair<LaneState, const char*>> names = {{LaneState::Idle, "idle"},
                                                            {LaneState::Running, "running"},
                                                            {LaneState::Finished, "finished"},
                                                            {LaneState::FalseStart, "false start"},
                                                            {LaneState::Stale, "stale"}};
    for (const auto& [state, name] : names)
        QCOMPARE(lane_state::name(state), name);
}

void TstLaneState::heatThroughTheBoard() {
    // A heat as the device sends it, records every 100 ms and refresh ticks every 10 ms: the
    // lanes' states as the picture carries them at each moment.
    Board board;
    QCOMPARE(board.picture().a.status, (LaneStatus{LaneState::Idle, 0}));
    // Plays the stretch from fromMs up to but not including toMs, each tick coming after the
    // records due at that moment. With timesRun the times grow from their start values: run(500,
    // 1500, 0, 0, ...) sends its last records at 1400 with time 900, which is what the picture
    // then shows.
    const auto run = [&](qint64 fromMs, qint64 toMs, qint64 timeA, qint64 timeB, bool alertB,
                         const sim::Switches& flags, bool timesRun) {
        for (qint64 t = fromMs; t < toMs; t += 10) {
            if (t % 100 == 0) {
                const qint64 a = timesRun ? timeA + (t - fromMs) : timeA;
                const qint64 b = timesRun ? timeB + (t - fromMs) : timeB;
                board.take(recordOf('A', false, a, flags));
                board.take(recordOf('B', alertB, b, flags));
            }
            board.refreshTick();
        }
    };
    run(0, 500, 0, 0, false, closed({sim::ABottom, sim::BBottom}), false);
    QCOMPARE(board.picture().a.status.state, LaneState::Idle);
    run(500, 1500, 0, 0, false, {}, true);
    QCOMPARE(board.picture().a.status, (LaneStatus{LaneState::Running, 900}));
    QCOMPARE(board.picture().b.status.state, LaneState::Running);
    // Lane A touches its top: finished at once, the time held.
    run(1500, 1600, 1000, 1000, false, closed({sim::ATop}), false);
    QCOMPARE(board.picture().a.status, (LaneStatus{LaneState::Finished, 1000}));
    // Lane A's top switch opens again: still finished. Lane B's time stops without its top
    // switch: finished once it has stood still for a second and a half.
    run(1600, 1700, 1000, 1100, false, {}, false);
    QCOMPARE(board.picture().a.status.state, LaneState::Finished);
    QCOMPARE(board.picture().b.status.state, LaneState::Running);
    // Lane B's 1100 first came at 1600, so 90 ticks have passed here and 160 by 3200. The same
    // time keeps arriving every 100 ms, and these repeats must not restart the count.
    run(1700, 2500, 1000, 1100, false, {}, false);
    QCOMPARE(board.picture().b.status.state, LaneState::Running);
    run(2500, 3200, 1000, 1100, false, {}, false);
    QCOMPARE(board.picture().b.status, (LaneStatus{LaneState::Finished, 1100}));
    // A false start in lane B.
    run(3200, 3300, 0, 300, true, {}, false);
    QCOMPARE(board.picture().b.status.state, LaneState::FalseStart);
    // The device falls silent after these records: both lanes stale on the tick they turn
    // grey, the 102nd, not before.
    board.take(recordOf('A', false, 0));
    board.take(recordOf('B', true, 300));
    for (int tick = 0; tick < 101; ++tick)
        board.refreshTick();
    QCOMPARE(board.picture().b.status.state, LaneState::FalseStart);
    QCOMPARE(board.picture().a.status.state, LaneState::Idle);
    board.refreshTick();
    QCOMPARE(board.picture().a.color, colour::grey);
    // The stale lanes keep their last times, 0 and 300.
    QCOMPARE(board.picture().a.status, (LaneStatus{LaneState::Stale, 0}));
    QCOMPARE(board.picture().b.status, (LaneStatus{LaneState::Stale, 300}));
    // A record brings the lane back at the next tick.
    board.take(recordOf('A', false, 0));
    board.refreshTick();
    QCOMPARE(board.picture().a.status.state, LaneState::Idle);
}

// No application object or event loop is needed, as the test calls each refresh tick itself.
QTEST_APPLESS_MAIN(TstLaneState)
#include "tst_lane_state.moc"
