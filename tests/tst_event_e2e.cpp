// The event end to end: the real program with --lan, --start-list, --results and --web, a
// heat sent as the device sends it over UDP, and a kill -9 the moment the feed shows the
// heat's results: every result it showed is in the file, after what the file held before.
// A rehearsed event of 20 heats from the simulator, every result in the file and on
// /results.json with the ranking the file gives. And a start list the program refuses, with
// the line and the reason.

#include "core/sim_scenarios.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <limits>
#include <map>

using namespace tavrena;
using namespace Qt::StringLiterals;

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstEventE2e : public QObject {
    Q_OBJECT
private slots:
    void killedRightAfterTheFinish();
    void badStartListRefused();
    void twentyHeatsRehearsed();
};

void TstEventE2e::killedRightAfterTheFinish() {
    QTemporaryDir dir;
    const QString list = dir.filePath(u"list.csv"_s);
    const QString results = dir.filePath(u"results.csv"_s);
    write(list, "round;A;B\nFinále;Jana Nováková;Eva Malá\n;Petr;Karel\n");
    write(results, "earlier,line\n");
    QProcess board;
    const quint16 web = test::startBoardWithFeed(
        board, {u"--lan"_s, u"--start-list"_s, list, u"--results"_s, results});
    QVERIFY2(web != 0, board.readAllStandardError().constData());
    QVERIFY2(test::spinUntil([&] { return test::feedState(web).contains(u"heat"_s); }, 20000),
             board.readAllStandardError().constData());

    test::UdpSender device;
    sim::Switches sw{};
    sw[sim::Mode] = true;
    const auto send = [&](qint64 a, qint64 b) {
        QVERIFY(device.send(8654, sim::record('A', false, a, sw, '0')));
        QVERIFY(device.send(8654, sim::record('B', false, b, sw, '0')));
        test::spin(10);
    };
    sw[sim::ABottom] = sw[sim::BBottom] = true;
    for (int i = 0; i < 5; ++i)
        send(0, 0);
    sw[sim::ABottom] = sw[sim::BBottom] = false;
    sw[sim::Start] = true;
    for (int i = 0; i < 3; ++i)
        send(10 * i, 10 * i);
    sw[sim::Start] = false;
    for (int i = 3; i < 10; ++i)
        send(10 * i, 10 * i);
    sw[sim::BTop] = true;
    for (int i = 0; i < 5; ++i)
        send(100 + 10 * i, 6123);
    sw[sim::ATop] = true;
    // The held times, until the feed shows the heat decided; then killed at once.
    const auto decided = [&] {
        const QJsonObject s = test::feedState(web);
        return s[u"A"_s][u"result"_s][u"place"_s].toInt() == 2 &&
               s[u"B"_s][u"result"_s][u"place"_s].toInt() == 1;
    };
    QDeadlineTimer deadline(test::scaledMs(20000));
    bool shown = false;
    while (!shown && !deadline.hasExpired()) {
        send(7456, 6123);
        shown = decided();
    }
    QVERIFY(shown);
    board.kill(); // SIGKILL: nothing of the program runs after it
    QVERIFY(board.waitForFinished(10000));
    const QByteArrayList lines = contents(results).split('\n');
    QCOMPARE(lines.size(), 4); // the earlier line, B's, A's and the empty rest
    QCOMPARE(lines[0], "earlier,line"_ba);
    // B's line first where B's top came a tick or more before A's; in lane order where an
    // emulated board took both in one tick.
    const QByteArray b = ",Finále,1,B,Eva Malá,,\"00'06\"\"123\",6123,finished";
    const QByteArray a = ",Finále,1,A,Jana Nováková,,\"00'07\"\"456\",7456,finished";
    const bool bFirst = lines[1].endsWith(b);
    QVERIFY2(lines[bFirst ? 1 : 2].endsWith(b), lines[bFirst ? 1 : 2].constData());
    QVERIFY2(lines[bFirst ? 2 : 1].endsWith(a), lines[bFirst ? 2 : 1].constData());
}

void TstEventE2e::badStartListRefused() {
    QTemporaryDir dir;
    const QString list = dir.filePath(u"list.csv"_s);
    write(list, "A;B\nJana;Eva\nPetr;Karel;Ota\n");
    QProcess board;
    test::tieToTest(board);
    test::startProgram(board, test::boardBinary(), {u"--start-list"_s, list});
    QVERIFY(board.waitForFinished(20000));
    QCOMPARE(board.exitCode(), 2);
    const QByteArray err = board.readAllStandardError();
    QVERIFY2(err.contains("start list '" + QFile::encodeName(list) +
                          "': line 3: 3 fields where the first line has 2"),
             err.constData());
}

// A rehearsed event: 20 heats of a start list (two of them with one climber), the first 15
// run by the simulator's race and the last 5 by its false start, over UDP into the real
// program with --start-list, --results and --web. Every running lane's result lands in the
// file once, each heat's on /results.json as the file has it, and the ranking is the one the
// file's lines give: best time, then second time, climbers with a false start last.
void TstEventE2e::twentyHeatsRehearsed() {
    QTemporaryDir dir;
    const QString list = dir.filePath(u"list.csv"_s);
    const QString rest = dir.filePath(u"rest.csv"_s);
    const QString results = dir.filePath(u"results.csv"_s);
    // Twenty climbers, each running twice in the same lane; heat 7 and heat 13 with one.
    QList<std::pair<QString, QString>> rows;
    for (int h = 0; h < 20; ++h) {
        const int a = h % 10;
        const int b = (h + 3) % 10;
        QString nameA = u"Lezec %1"_s.arg(h < 10 ? a : b);
        QString nameB = u"Lezkyně %1"_s.arg(h < 10 ? b : a);
        if (h == 6)
            nameB.clear();
        if (h == 12)
            nameA.clear();
        rows << std::pair(nameA, nameB);
    }
    QByteArray all = "round;A;B\n";
    QByteArray lastFive = "round;A;B\n";
    int running = 0;
    for (int h = 0; h < rows.size(); ++h) {
        const QByteArray row =
            "Kvalifikace;" + rows[h].first.toUtf8() + ";" + rows[h].second.toUtf8() + "\n";
        all += row;
        if (h >= 15)
            lastFive += row;
        running += int(!rows[h].first.isEmpty()) + int(!rows[h].second.isEmpty());
    }
    write(list, all);
    write(rest, lastFive);
    QProcess board;
    const quint16 web = test::startBoardWithFeed(
        board, {u"--lan"_s, u"--start-list"_s, list, u"--results"_s, results});
    QVERIFY2(web != 0, board.readAllStandardError().constData());
    QVERIFY2(test::spinUntil([&] { return test::feedState(web).contains(u"heat"_s); }, 20000),
             board.readAllStandardError().constData());

    // The device's clock three times as fast: a heat in about 4 s, its Reset still held for
    // ten records.
    const auto simulate = [&](const char* scenario, const QString& heats, const QString& seed) {
        QProcess sim;
        test::tieToTest(sim);
        test::startProgram(sim, test::simBinary(),
                           {QString::fromLatin1(scenario), u"--start-list"_s, heats, u"--speed"_s,
                            u"3"_s, u"--rate"_s, u"60"_s, u"--seed"_s, seed});
        return sim.waitForFinished(test::scaledMs(120000)) && sim.exitCode() == 0;
    };
    // The first 15 heats from a list of their own, the last 5 with a false start in each.
    QByteArray firstFifteen;
    {
        const QByteArrayList lines = all.split('\n');
        for (int i = 0; i <= 15; ++i)
            firstFifteen += lines[i] + "\n";
    }
    write(dir.filePath(u"first.csv"_s), firstFifteen);
    QVERIFY(simulate("race", dir.filePath(u"first.csv"_s), u"7"_s));
    QVERIFY(simulate("false-start", rest, u"8"_s)); // not the race's times over again
    // The last Reset reaches the board in a moment.
    const auto heatsSoFar = [&] {
        return test::feedJson(web, "/results.json")[u"heats"_s].toArray();
    };
    QVERIFY(test::spinUntil([&] { return heatsSoFar().size() == 20; }, test::scaledMs(5000)));
    const QJsonObject json = test::feedJson(web, "/results.json");
    board.kill();
    QVERIFY(board.waitForFinished(10000));

    // The file: the column names, then one line per running lane, heat by heat.
    QByteArrayList lines = contents(results).split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QVERIFY(lines.takeFirst().endsWith("time,round,heat,lane,name,team,result,ms,status"));
    QCOMPARE(lines.size(), running);
    struct Line {
        int heat;
        QString lane, name, status;
        qint64 ms;
    };
    QList<Line> file;
    for (const QByteArray& l : lines) {
        // time,round,heat,lane,name,team,"MM'SS""mmm",ms,status (no commas in the names)
        const QByteArrayList f = l.split(',');
        QVERIFY2(f.size() == 9, l.constData());
        file << Line{f[2].toInt(), QString::fromUtf8(f[3]), QString::fromUtf8(f[4]),
                     QString::fromUtf8(f[8]), f[7].isEmpty() ? -1 : f[7].toLongLong()};
    }
    std::map<QString, std::pair<QList<qint64>, bool>> climbers; // times, a false start
    for (int h = 0; h < 20; ++h) {
        QList<Line> heat;
        for (const Line& l : file)
            if (l.heat == h + 1)
                heat << l;
        const auto& [nameA, nameB] = rows[h];
        QCOMPARE(heat.size(), int(!nameA.isEmpty()) + int(!nameB.isEmpty()));
        int falseStarts = 0;
        for (const Line& l : heat) {
            QCOMPARE(l.name, l.lane == u"A"_s ? nameA : nameB);
            if (l.status == u"false start"_s) {
                ++falseStarts;
                climbers[l.name].second = true;
            } else {
                QCOMPARE(l.status, u"finished"_s);
                // The simulator's climbers top out between 5 and 8 s.
                QVERIFY2(l.ms >= 5000 && l.ms <= 8000, qPrintable(QString::number(l.ms)));
                climbers[l.name].first << l.ms;
            }
        }
        QCOMPARE(falseStarts, h < 15 ? 0 : 1);
        // /results.json, newest first, as the file has it (a lane without a climber left
        // out).
        const QJsonObject shown = json[u"heats"_s].toArray()[19 - h].toObject();
        QCOMPARE(shown[u"number"_s].toInt(), h + 1);
        const QJsonArray shownLanes = shown[u"lanes"_s].toArray();
        QCOMPARE(shownLanes.size(), heat.size());
        for (const Line& l : heat) {
            QJsonObject lane;
            for (const QJsonValue& v : shownLanes)
                if (v[u"lane"_s].toString() == l.lane)
                    lane = v.toObject();
            QCOMPARE(lane[u"name"_s].toString(), l.name);
            QCOMPARE(lane[u"status"_s].toString(), l.status);
            if (l.ms >= 0)
                QCOMPARE(lane[u"ms"_s].toInteger(), l.ms);
        }
    }
    // The ranking the file gives: finished climbers by best then second time, false starts
    // last.
    QList<std::tuple<int, qint64, qint64, QString>> expected;
    for (auto& [name, c] : climbers) {
        std::sort(c.first.begin(), c.first.end());
        const qint64 slow = std::numeric_limits<qint64>::max();
        expected << std::tuple(c.second            ? 2
                               : c.first.isEmpty() ? 1
                                                   : 0,
                               c.first.value(0, slow), c.first.value(1, slow), name);
    }
    std::sort(expected.begin(), expected.end());
    const QJsonArray ranking = json[u"ranking"_s][u"climbers"_s].toArray();
    QCOMPARE(ranking.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(ranking[i][u"name"_s].toString(), std::get<3>(expected[i]));
        QCOMPARE(ranking[i][u"falseStart"_s].toBool(), std::get<0>(expected[i]) == 2);
        if (std::get<0>(expected[i]) == 0)
            QCOMPARE(ranking[i][u"bestMs"_s].toInteger(), std::get<1>(expected[i]));
    }
}

QTEST_GUILESS_MAIN(TstEventE2e)
#include "tst_event_e2e.moc"
