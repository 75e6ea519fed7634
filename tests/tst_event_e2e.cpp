// The event end to end: the real program with --lan, --start-list, --results and --web, a
// heat sent as the device sends it over UDP, and a kill -9 the moment the feed shows the
// heat's results: every result it showed is in the file, after what the file held before.
// And a start list the program refuses, with the line and the reason.

#include "core/sim_scenarios.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
    QVERIFY2(lines[1].endsWith(",Finále,1,B,Eva Malá,,\"00'06\"\"123\",6123,finished"),
             lines[1].constData());
    QVERIFY2(lines[2].endsWith(",Finále,1,A,Jana Nováková,,\"00'07\"\"456\",7456,finished"),
             lines[2].constData());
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

QTEST_GUILESS_MAIN(TstEventE2e)
#include "tst_event_e2e.moc"
