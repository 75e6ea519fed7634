// The device simulator: its records as the scoreboard reads them, its scenarios, and its
// command line.

#include "core/sim_scenarios.h"
#include "core/status_record.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"
#include "window/constants.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavrena;
using namespace Qt::StringLiterals;

namespace {

// The result of one simulator run. exitCode stays -1 after a timeout or a crash, which matches
// neither the 0 nor the 2 that the tests expect, so such a run cannot pass as a normal exit.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the simulator ends or timeoutMs has passed. The output is collected only after a
// finished run; a timeout returns the default Run, with both texts empty.
Run runSim(const QStringList& args, int timeoutMs = 10000) {
    QProcess p;
    test::tieToTest(p);
    test::startProgram(p, test::simBinary(), args);
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // kill() only requests the end, so wait again: a QProcess should not be destroyed while
        // its program still runs.
        p.waitForFinished();
        return r;
    }
    // exitCode() means something only after a normal exit.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

class TstSim : public QObject {
    Q_OBJECT
private slots:
    void timeText_data();
    void timeText();
    void recordReadsBack();
    void raceHeat();
    void falseStartAlertsOneLane();
    void switchesInTurn();
    void seedRepeats();
    void commandLine_data();
    void commandLine();
    void sendsOverUdp();
};

void TstSim::timeText_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("zero") << qint64(0) << QByteArray("00'00\"000");
    QTest::newRow("6.789 s") << qint64(6789) << QByteArray("00'06\"789");
    // 61005 ms is 1 min, 1 s and 5 ms, each part padded with zeros: 01'01"005.
    QTest::newRow("over a minute") << qint64(61005) << QByteArray("01'01\"005");
    QTest::newRow("negative is zero") << qint64(-5) << QByteArray("00'00\"000");
}

void TstSim::timeText() {
    QFETCH(qint64, ms);
    QFETCH(QByteArray, text);
    QCOMPARE(sim::timeText(ms), text);
    // The width is fixed: 2 + 1 + 2 + 1 + 3 characters.
    QCOMPARE(sim::timeText(ms).size(), 9);
}

// Writes a record with the simulator and reads it with the scoreboard's own parser, so a change of
// format on one side alone shows up here.
void TstSim::recordReadsBack() {
    sim::Switches sw{};
    sw[sim::ABottom] = true;
    sw[sim::Mode] = true;
    const QByteArray r = sim::record('B', true, 5432, sw, '7');
    QCOMPARE(r.size(), 23);
    QCOMPARE(status::laneLetter(r), 'B');
    QVERIFY(status::hasAlertMark(r, 'B'));
    QCOMPARE(status::timeText(r).toByteArray(), QByteArray("00'05\"432"));
    const auto flags = status::switchFlags(r);
    QVERIFY(flags);
    // The flags keep the order of the switches: ABottom is the first of the seven, Mode the last.
    QCOMPARE(*flags, (std::array<bool, 7>{true, false, false, false, false, false, true}));
    QCOMPARE(status::deviceId(r), std::optional<char>('7'));
}

// Follows one device through a heat by passing it later and later times. The clock is the argument
// of at(), so nothing here waits.
void TstSim::raceHeat() {
    sim::Device d(sim::Scenario::Race, '0', 42);
    auto at = [&](qint64 ms) { return d.at(ms); };
    // Ready: both on their bottom pads, time zero.
    QList<QByteArray> r = at(0);
    QCOMPARE(r.size(), 2);
    QCOMPARE(status::laneLetter(r[0]), 'A');
    QCOMPARE(status::laneLetter(r[1]), 'B');
    QCOMPARE(status::timeText(r[0]).toByteArray(), QByteArray("00'00\"000"));
    QVERIFY((*status::switchFlags(r[0]))[0] && (*status::switchFlags(r[0]))[1]);
    // Running: the times count up from the start signal.
    r = at(sim::kReadyMs + 1234);
    QCOMPARE(status::timeText(r[0]).toByteArray(), QByteArray("00'01\"234"));
    QCOMPARE(status::timeText(r[1]).toByteArray(), QByteArray("00'01\"234"));
    // Finished: each lane stopped at its top pad between 5 and 8 s.
    r = at(sim::kReadyMs + 8500);
    for (int lane = 0; lane < 2; ++lane) {
        const QByteArray t = status::timeText(r[lane]).toByteArray();
        // Characters 3-4 are the seconds and 6-8 the milliseconds: 00'06"789 gives 6 * 1000 + 789
        // = 6789.
        const int ms = t.mid(3, 2).toInt() * 1000 + t.mid(6, 3).toInt();
        QVERIFY2(ms >= 5000 && ms <= 8000, t.constData());
        // The top pads follow the two bottom pads: flag 2 for lane A, flag 3 for lane B.
        QVERIFY((*status::switchFlags(r[lane]))[2 + lane]);
        QVERIFY(!status::hasAlertMark(r[lane], lane == 0 ? 'A' : 'B'));
    }
}

void TstSim::falseStartAlertsOneLane() {
    sim::Device d(sim::Scenario::FalseStart, '0', 7);
    const QList<QByteArray> before = d.at(sim::kReadyMs - 100);
    QVERIFY(!status::hasAlertMark(before[0], 'A') && !status::hasAlertMark(before[1], 'B'));
    const QList<QByteArray> r = d.at(sim::kReadyMs + 500);
    // != between two bools holds when exactly one is true; either lane may be the one that started
    // early.
    QVERIFY(status::hasAlertMark(r[0], 'A') != status::hasAlertMark(r[1], 'B'));
}

void TstSim::switchesInTurn() {
    sim::Device d(sim::Scenario::Switches, '0', 1);
    for (int s = 0; s < 7; ++s) {
        // Samples the middle of each second, away from the change of switch: for s = 3 at 3500 ms,
        // when only flag 3 may be set.
        const auto flags = status::switchFlags(d.at(s * 1000 + 500)[0]);
        for (int i = 0; i < 7; ++i)
            QCOMPARE((*flags)[i], i == s);
    }
}

// Both devices are asked for the same times in the same order, so equal seeds must give equal
// bytes at each step, even for garbage.
void TstSim::seedRepeats() {
    sim::Device a(sim::Scenario::Garbage, '0', 99);
    sim::Device b(sim::Scenario::Garbage, '0', 99);
    for (int i = 0; i < 200; ++i)
        QCOMPARE(a.at(i), b.at(i));
}

void TstSim::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("help shows examples")
        << QStringList{u"--help"_s} << 0 << QByteArray("Examples:");
    // The .invalid domain is reserved and never resolves, so this row does not depend on the
    // network.
    QTest::newRow("bad host") << QStringList{u"--udp"_s, u"no.such.host.invalid:8654"_s} << 2
                              << QByteArray("bad host");
    // 70000 is above 65535, the largest UDP port.
    QTest::newRow("bad port") << QStringList{u"--udp"_s, u"127.0.0.1:70000"_s} << 2
                              << QByteArray("bad port");
    QTest::newRow("bad path") << QStringList{u"--serial"_s, u"/nonexistent/tty"_s} << 2
                              << QByteArray("cannot open '/nonexistent/tty'");
    QTest::newRow("unknown scenario")
        << QStringList{u"marathon"_s} << 2 << QByteArray("unknown scenario");
    QTest::newRow("unknown option") << QStringList{u"--colour"_s} << 2 << QByteArray("colour");
    QTest::newRow("two outputs") << QStringList{u"--pty"_s, u"--udp"_s, u"x:1"_s} << 2
                                 << QByteArray("choose one");
    QTest::newRow("bad rate") << QStringList{u"--rate"_s, u"fast"_s} << 2 << QByteArray("--rate");
}

void TstSim::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);
    const Run r = runSim(args);
    QCOMPARE(r.exitCode, exitCode);
    // Searches both streams together, so a row need not say which one carries its text.
    QVERIFY2((r.out + r.err).contains(says), (r.out + r.err).constData());
}

// The socket is bound before the simulator starts, so the datagrams queue in the kernel while
// runSim blocks, and are counted afterwards.
void TstSim::sendsOverUdp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 from the initialiser, so the system picks a free one; getsockname then
    // reads it back for the command line.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    const Run r = runSim({u"--udp"_s, u"127.0.0.1:%1"_s.arg(port), u"--rate"_s, u"50"_s,
                          u"--duration"_s, u"0.5"_s, u"--id"_s, u"3"_s, u"race"_s});
    QCOMPARE(r.exitCode, 0);
    int datagrams = 0;
    char buf[512];
    ssize_t n;
    // MSG_DONTWAIT makes recv fail once the queue is empty, which ends the loop; a blocking call
    // would wait forever after the last datagram.
    while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        ++datagrams;
        QCOMPARE(int(n), 23);
        // The device id is the last of the 23 bytes, here the 3 given with --id.
        QCOMPARE(buf[22], '3');
    }
    ::close(fd);
    // Two lanes at 50 records a second for half a second.
    QVERIFY2(datagrams >= 40 && datagrams <= 60, qPrintable(QString::number(datagrams)));
}

// Creates a QCoreApplication and no GUI, so these tests need no display.
QTEST_GUILESS_MAIN(TstSim)
#include "tst_sim.moc"
