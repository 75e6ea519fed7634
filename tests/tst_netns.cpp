// Several boards on one device: a simulated device broadcasts its records on a network of
// its own, four boards listen on the LAN port, each in its own network namespace joined to
// the device's by a bridge, and all four end showing the same records. A stranger on the
// venue network (a host of its own beside the device) does not move a board while the
// device keeps it live, and takes over once the device has gone quiet. The networks are made
// by the test (ip netns, veth, bridge) and removed after it; where that is not possible (no
// root, no ip, no namespaces) the test is skipped and says why.

#include "core/board_picture.h"
#include "feed/feed_json.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int kBoards = 4;

// Runs `ip` with `args`; returns its exit code and puts what it said in `output`.
int ip(const QStringList& args, QByteArray* output = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    tieToTest(p);
    p.start(u"ip"_s, args);
    if (!p.waitForFinished(10000))
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Runs `ip` with `args`; returns an empty string, or the command and what it said when it
// failed.
QString run(const QStringList& args) {
    QByteArray said;
    if (ip(args, &said) != 0)
        return u"ip "_s + args.join(u' ') + u": "_s + QString::fromLocal8Bit(said);
    return QString();
}

// The namespaces of one run: the device's ("d") and the boards' ("1" to "4").
struct Network {
    QString prefix = u"tvr%1"_s.arg(::getpid());
    QStringList made;
    QString ns(const QString& which) const { return prefix + which; }
    ~Network() {
        for (const QString& n : made)
            ip({u"netns"_s, u"del"_s, n});
    }
    // The device ("d", 10.77.0.1 on the bridge), a stranger ("s", 10.77.0.66) and one board
    // ("b", 10.77.0.10), the last two joined to the device's bridge. Returns why it could
    // not be made, or an empty string.
    QString buildVenue() {
        QString why;
        for (const QString& n : {u"d"_s, u"s"_s, u"b"_s}) {
            if (!(why = run({u"netns"_s, u"add"_s, ns(n)})).isEmpty())
                return why;
            made << ns(n);
        }
        const QString dev = ns(u"d"_s);
        const QStringList steps[] = {
            {u"-n"_s, dev, u"link"_s, u"add"_s, u"br0"_s, u"type"_s, u"bridge"_s},
            {u"-n"_s, dev, u"addr"_s, u"add"_s, u"10.77.0.1/24"_s, u"dev"_s, u"br0"_s},
            {u"-n"_s, dev, u"link"_s, u"set"_s, u"br0"_s, u"up"_s},
        };
        for (const QStringList& step : steps)
            if (!(why = run(step)).isEmpty())
                return why;
        for (const auto& [host, address] :
             {std::pair{u"s"_s, u"10.77.0.66/24"_s}, std::pair{u"b"_s, u"10.77.0.10/24"_s}}) {
            const QString other = ns(host);
            const QString devEnd = u"p"_s + host;
            const QStringList hostSteps[] = {
                {u"-n"_s, dev, u"link"_s, u"add"_s, devEnd, u"type"_s, u"veth"_s, u"peer"_s,
                 u"name"_s, u"eth0"_s, u"netns"_s, other},
                {u"-n"_s, dev, u"link"_s, u"set"_s, devEnd, u"master"_s, u"br0"_s, u"up"_s},
                {u"-n"_s, other, u"addr"_s, u"add"_s, address, u"dev"_s, u"eth0"_s},
                {u"-n"_s, other, u"link"_s, u"set"_s, u"eth0"_s, u"up"_s},
                {u"-n"_s, other, u"link"_s, u"set"_s, u"lo"_s, u"up"_s},
            };
            for (const QStringList& step : hostSteps)
                if (!(why = run(step)).isEmpty())
                    return why;
        }
        return {};
    }

    // Builds the network; returns why it could not, or an empty string.
    QString build() {
        QString why;
        for (const QString& n : {u"d"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s}) {
            if (!(why = run({u"netns"_s, u"add"_s, ns(n)})).isEmpty())
                return why;
            made << ns(n);
        }
        const QString dev = ns(u"d"_s);
        const QStringList inDev{u"-n"_s, dev};
        if (!(why = run(inDev + QStringList{u"link"_s, u"add"_s, u"br0"_s, u"type"_s, u"bridge"_s}))
                 .isEmpty() ||
            !(why = run(inDev + QStringList{u"addr"_s, u"add"_s, u"10.77.0.1/24"_s, u"broadcast"_s,
                                            u"10.77.0.255"_s, u"dev"_s, u"br0"_s}))
                 .isEmpty() ||
            !(why = run(inDev + QStringList{u"link"_s, u"set"_s, u"br0"_s, u"up"_s})).isEmpty())
            return why;
        for (int b = 1; b <= kBoards; ++b) {
            const QString board = ns(QString::number(b));
            const QString devEnd = u"p%1"_s.arg(b);
            const QString boardEnd = u"eth0"_s;
            const QStringList steps[] = {
                {u"-n"_s, dev, u"link"_s, u"add"_s, devEnd, u"type"_s, u"veth"_s, u"peer"_s,
                 u"name"_s, boardEnd, u"netns"_s, board},
                {u"-n"_s, dev, u"link"_s, u"set"_s, devEnd, u"master"_s, u"br0"_s, u"up"_s},
                {u"-n"_s, board, u"addr"_s, u"add"_s, u"10.77.0.%1/24"_s.arg(10 + b),
                 u"broadcast"_s, u"10.77.0.255"_s, u"dev"_s, boardEnd},
                {u"-n"_s, board, u"link"_s, u"set"_s, boardEnd, u"up"_s},
                {u"-n"_s, board, u"link"_s, u"set"_s, u"lo"_s, u"up"_s},
            };
            for (const QStringList& step : steps)
                if (!(why = run(step)).isEmpty())
                    return why;
        }
        return {};
    }
};

} // namespace

class TstNetns : public QObject {
    Q_OBJECT
private slots:
    void fourBoardsShowTheSameRecords();
    void strangerOnTheVenueNetwork();
};

void TstNetns::fourBoardsShowTheSameRecords() {
    if (::geteuid() != 0)
        QSKIP("needs root to make network namespaces (ip netns); not run");
    if (QStandardPaths::findExecutable(u"ip"_s).isEmpty())
        QSKIP("needs ip from iproute2 to make network namespaces; not run");
    Network net;
    const QString why = net.build();
    if (!why.isEmpty())
        QSKIP(qPrintable(u"cannot make the test network, not run: "_s + why));

    // Each board is this binary again, as a child in its namespace (see boardMain).
    std::vector<std::unique_ptr<QProcess>> boards;
    for (int b = 1; b <= kBoards; ++b) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TAVRENA_CHILD"_s, u"board"_s);
        p->setProcessEnvironment(env);
        tieToTest(*p);
        p->start(u"ip"_s, QStringList{u"netns"_s, u"exec"_s, net.ns(QString::number(b))} +
                              programCommand(QCoreApplication::applicationFilePath()));
        QVERIFY(p->waitForStarted(5000));
        boards.push_back(std::move(p));
    }
    // The boards listen once they print that they do.
    for (auto& p : boards)
        QVERIFY2(waitForLine(*p, 15000).startsWith("listening"),
                 qPrintable(QString::fromLocal8Bit(p->readAllStandardError())));

    QProcess sim;
    tieToTest(sim);
    sim.start(u"ip"_s,
              QStringList{u"netns"_s, u"exec"_s, net.ns(u"d"_s)} +
                  programCommand(QCoreApplication::applicationDirPath() + u"/../sim/tavrena-sim"_s,
                                 {u"race"_s, u"--udp"_s, u"10.77.0.255:8654"_s, u"--rate"_s,
                                  u"50"_s, u"--duration"_s, u"4"_s}));
    QVERIFY(sim.waitForFinished(20000));
    QCOMPARE(sim.exitCode(), 0);

    QList<QByteArray> finals;
    QList<int> counts;
    for (auto& p : boards) {
        QVERIFY(p->waitForFinished(20000));
        const QList<QByteArray> lines = p->readAllStandardOutput().trimmed().split('\n');
        QVERIFY2(lines.size() >= 2, lines.join('\n').constData());
        counts << lines.at(0).toInt();
        finals << lines.at(1);
    }
    // All four followed the race and rest on the same picture: the last records' times.
    for (int b = 0; b < kBoards; ++b) {
        QVERIFY2(counts.at(b) >= 20, qPrintable(QString::number(counts.at(b))));
        QCOMPARE(finals.at(b), finals.at(0));
    }
    QVERIFY(!finals.at(0).contains("A 00'00\\\"000\",\"color\":\"#808080\"") ||
            !finals.at(0).contains("B 00'00\\\"000\",\"color\":\"#808080\""));
}

namespace {

const QByteArray kDeviceRecord = "APL_00'01\"234AAAAAAAxx0";
const QByteArray kStrangerRecord = "APL_00'09\"999-------xx0";

// This binary again, as a child in the namespace `ns`, running `scenario` with `args`.
std::unique_ptr<QProcess> startIn(const QString& ns, const QString& scenario,
                                  const QStringList& args = {}) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TAVRENA_CHILD"_s, scenario);
    p->setProcessEnvironment(env);
    tieToTest(*p);
    p->start(u"ip"_s, QStringList{u"netns"_s, u"exec"_s, ns} +
                          programCommand(QCoreApplication::applicationFilePath(), args));
    return p;
}

} // namespace

void TstNetns::strangerOnTheVenueNetwork() {
    // The device (10.77.0.1) keeps the board live; a stranger (10.77.0.66) sends its own
    // records meanwhile and after the device has stopped.
    if (::geteuid() != 0)
        QSKIP("needs root to make network namespaces (ip netns); not run");
    if (QStandardPaths::findExecutable(u"ip"_s).isEmpty())
        QSKIP("needs ip from iproute2 to make network namespaces; not run");
    Network net;
    net.prefix = u"tvv%1"_s.arg(::getpid());
    const QString why = net.buildVenue();
    if (!why.isEmpty())
        QSKIP(qPrintable(u"cannot make the test network, not run: "_s + why));

    const std::unique_ptr<QProcess> board = startIn(net.ns(u"b"_s), u"locked-board"_s);
    QVERIFY(board->waitForStarted(5000));
    // Standard error is read at the end, whole: it names the senders.
    QVERIFY(waitForLine(*board, 15000).startsWith("listening"));
    // The device: a record every 50 ms for 4 s.
    const std::unique_ptr<QProcess> device =
        startIn(net.ns(u"d"_s), u"send"_s,
                {u"10.77.0.10"_s, u"80"_s, u"50"_s, QString::fromLatin1(kDeviceRecord)});
    QVERIFY(waitForLine(*board, 15000).startsWith("taken"));
    // The stranger while the device sends: ten records in a second.
    const std::unique_ptr<QProcess> stranger =
        startIn(net.ns(u"s"_s), u"send"_s,
                {u"10.77.0.10"_s, u"10"_s, u"100"_s, QString::fromLatin1(kStrangerRecord)});
    QVERIFY(stranger->waitForFinished(20000));
    QCOMPARE(stranger->exitCode(), 0);
    QVERIFY(device->waitForFinished(20000));
    QCOMPARE(device->exitCode(), 0);
    // The device has gone quiet: the stranger sends every 100 ms for 12 s.
    const std::unique_ptr<QProcess> after =
        startIn(net.ns(u"s"_s), u"send"_s,
                {u"10.77.0.10"_s, u"120"_s, u"100"_s, QString::fromLatin1(kStrangerRecord)});
    QVERIFY(board->waitForFinished(40000));
    after->kill();
    after->waitForFinished(5000);
    const QString out =
        QString::fromUtf8(board->readAllStandardOutput() + board->readAllStandardError());
    QVERIFY2(out.contains(u"stranger while live: no\n"_s), qPrintable(out));
    QVERIFY2(out.contains(u"notice: LAN: zahozena data z cizí adresy 10.77.0.66 ("_s) &&
                 out.contains(u"×), beru jen z 10.77.0.1\n"_s),
             qPrintable(out));
    QCOMPARE(out.count(u"tavrena: LAN records taken from 10.77.0.1\n"_s), 1);
    QCOMPARE(out.count(u"tavrena: LAN datagrams from 10.77.0.66 dropped"_s), 1);
    QCOMPARE(out.count(u"tavrena: LAN records taken from 10.77.0.66\n"_s), 1);
    const qsizetype at = out.indexOf(u"stranger taken after "_s);
    QVERIFY2(at >= 0, qPrintable(out));
    const int ms = out.mid(at + 21).section(u' ', 0, 0).toInt();
    // After the lanes had been grey a while, not at once, and not long after.
    QVERIFY2(ms >= 2000 && ms <= 15000, qPrintable(out));
    QVERIFY2(out.contains(u"lane A: A 00'09\"999\n"_s), qPrintable(out));
    QVERIFY2(out.contains(u"holder: 10.77.0.66\n"_s), qPrintable(out));
}

// Sends `count` times `record` to `host`:8654, one every `interval` ms, from the namespace
// it runs in.
int sendMain(const QStringList& args) {
    if (args.size() < 5)
        return 2;
    UdpSender sender;
    const QByteArray host = args[1].toLatin1();
    for (int i = 0; i < args[2].toInt(); ++i) {
        if (i > 0)
            ::usleep(useconds_t(args[3].toInt()) * 1000);
        if (!sender.sendTo(host.constData(), 8654, args[4].toLatin1()))
            return 3;
    }
    return 0;
}

// A board on UDP port 8654 that prints "listening", "taken" once the device's record shows,
// then follows the stranger: whether its record ever showed while the lanes were live, the
// notice seen, and how long the lanes had been grey when its record was taken.
int lockedBoardMain() {
    TForm1 form;
    RecordingTone tone;
    form.setTone(&tone);
    form.show();
    form.Button_connect_EthClick(nullptr);
    std::puts("listening");
    std::fflush(stdout);
    bool taken = false;
    bool whileLive = false;
    QElapsedTimer grey;
    qint64 strangerAfter = -1;
    QString notice;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const Board& b = form.board();
        if (!taken && b.recordA() == kDeviceRecord) {
            taken = true;
            std::puts("taken");
            std::fflush(stdout);
        }
        if (form.Label_info->caption().startsWith(u"LAN:"_s) && strangerAfter < 0)
            notice = form.Label_info->caption();
        // The record that ends the grey was taken while the lanes were as last seen.
        if (b.recordA() == kStrangerRecord && strangerAfter < 0) {
            if (grey.isValid())
                strangerAfter = grey.elapsed();
            else
                whileLive = true;
        }
        if (!b.alertHeld())
            grey.invalidate();
        else if (!grey.isValid())
            grey.start();
    });
    watch.start(2);
    spinUntil([&] { return strangerAfter >= 0 && form.Label1->caption() == u"A 00'09\"999"_s; },
              30000);
    std::printf("stranger while live: %s\n", whileLive ? "yes" : "no");
    std::printf("notice: %s\n", notice.toUtf8().constData());
    std::printf("stranger taken after %lld ms of grey\n", static_cast<long long>(strangerAfter));
    std::printf("lane A: %s\n", form.Label1->caption().toUtf8().constData());
    const auto holder = form.lanSenders().holder();
    std::printf("holder: %s\n", holder ? holder->text().toUtf8().constData() : "none");
    std::fflush(stdout);
    std::fflush(stderr);
    return 0;
}

// A board that listens on the LAN, prints "listening", counts the pictures it shows and,
// once records have stopped for two seconds, prints the count and its last picture.
int boardMain(const QString& scenario) {
    if (scenario == u"send"_s)
        return sendMain(QCoreApplication::arguments());
    if (scenario == u"locked-board"_s)
        return lockedBoardMain();
    if (scenario != u"board"_s)
        return noChild(scenario);
    TForm1 form;
    RecordingTone tone;
    form.setTone(&tone);
    form.show();
    int changes = 0;
    QElapsedTimer sinceChange;
    QObject::connect(&form.picture(), &BoardPicture::changed, [&] {
        ++changes;
        sinceChange.start();
    });
    form.Button_connect_EthClick(nullptr);
    std::puts("listening");
    std::fflush(stdout);
    const int start = changes;
    spinUntil([&] { return changes > start + 5 && sinceChange.elapsed() > 2000; }, 30000);
    // The lanes only: what stands in the switch line's place after the race (the switches, or
    // the link's notice once the device has been quiet long enough) and the link's state
    // follow how long each board has waited, which differs between boards on a busy machine.
    const QByteArray json = pictureJson(form.picture().current());
    std::printf("%d\n%s\n", changes - start, json.left(json.indexOf(",\"info\":")).constData());
    std::fflush(stdout);
    return 0;
}

TAVRENA_TEST_MAIN(TstNetns, boardMain)
#include "tst_netns.moc"
