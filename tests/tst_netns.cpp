// Several boards on one device: a simulated device broadcasts its records on a network of
// its own, four boards listen on the LAN port, each in its own network namespace joined to
// the device's by a bridge, and all four end showing the same records. The network is made
// by the test (ip netns, veth, bridge) and removed after it; where that is not possible (no
// root, no ip, no namespaces) the test is skipped and says why.

#include "core/board_picture.h"
#include "feed/feed_json.h"
#include "testsupport/testsupport.h"
#include "window/unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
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

// The namespaces of one run: the device's ("d") and the boards' ("1" to "4").
struct Network {
    QString prefix = u"tvr%1"_s.arg(::getpid());
    QStringList made;
    QString ns(const QString& which) const { return prefix + which; }
    ~Network() {
        for (const QString& n : made)
            ip({u"netns"_s, u"del"_s, n});
    }
    // Builds the network; returns why it could not, or an empty string.
    QString build() {
        QByteArray said;
        const auto run = [&](const QStringList& args) {
            if (ip(args, &said) != 0)
                return u"ip "_s + args.join(u' ') + u": "_s + QString::fromLocal8Bit(said);
            return QString();
        };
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

// A board that listens on the LAN, prints "listening", counts the pictures it shows and,
// once records have stopped for two seconds, prints the count and its last picture.
int boardMain(const QString& scenario) {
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
    std::printf("%d\n%s\n", changes - start, pictureJson(form.picture().current()).constData());
    std::fflush(stdout);
    return 0;
}

TAVRENA_TEST_MAIN(TstNetns, boardMain)
#include "tst_netns.moc"
