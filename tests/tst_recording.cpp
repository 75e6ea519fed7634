// Recording and replay as a whole: the writer thread and its file, a killed program, a full
// disk under a running board, the program's refusal of a path it cannot open, and the
// simulator replaying recordings into a board with their timing.

#include "core/recording_format.h"
#include "core/sim_scenarios.h"
#include "platform/tludpcomponent.h"
#include "record/recorder.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavrena;
using namespace Qt::StringLiterals;

namespace {

QString simBinary() {
    return QFileInfo(qEnvironmentVariable("TAVRENA_BINARY")).dir().filePath(u"sim/tavrena-sim"_s);
}

struct ReadBack {
    QList<recording::Header> headers;
    QList<QByteArray> records;
    QList<qint64> times;
    QStringList bad; // "LINE: error"
};

ReadBack readRecording(const QString& path) {
    ReadBack r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    recording::Reader reader(f);
    recording::Reader::Item item;
    while (reader.next(item)) {
        if (!item.line)
            r.bad << u"%1: %2"_s.arg(item.lineNumber).arg(item.error);
        else if (item.line->kind == recording::Line::Kind::Header)
            r.headers << item.line->header;
        else {
            r.records << item.line->bytes;
            r.times << item.line->us;
        }
    }
    return r;
}

// A UDP socket on a free loopback port that collects every datagram.
class Receiver {
public:
    Receiver() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        // Room for a burst of records sent late together on a busy machine.
        const int size = 4 << 20;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Receiver() { ::close(m_fd); }
    void drain() {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n < 0)
                return;
            got << QByteArray(buf, n);
        }
    }
    quint16 port = 0;
    QList<QByteArray> got;

private:
    int m_fd = -1;
};

struct SimRun {
    int exitCode = -1;
    QByteArray err;
    qint64 elapsedMs = 0;
};

// Runs the simulator to its end while `receiver` collects what it sends and the event loop
// runs (boards in this process take in what it sends as it comes).
SimRun runSim(const QStringList& args, Receiver* receiver, int timeoutMs = 30000) {
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    test::startProgram(p, simBinary(), args);
    SimRun r;
    p.waitForStarted();
    while (p.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        test::spin(1);
        if (receiver)
            receiver->drain();
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    r.elapsedMs = clock.elapsed();
    if (receiver)
        receiver->drain();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = p.readAllStandardError();
    return r;
}

// A generated recording: `seconds` long, 200 records a second, lanes alternating.
QByteArray generatedRecording(int seconds) {
    QByteArray out =
        recording::headerLine("1.0.3", "LAN:8654,id=0", QDateTime::currentDateTimeUtc());
    recording::Encoder e;
    for (qint64 i = 0; i < qint64(seconds) * 200; ++i) {
        const qint64 us = i * 5000;
        e.append(out, us, sim::record(i % 2 ? 'B' : 'A', false, us / 1000, {}, '0'));
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The child of killedProgramKeepsRecords: records a record every 5 ms; after the 300th it
// pauses 50 ms, says so, and goes on until it is killed.
int child(const QString& scenario) {
    if (!scenario.startsWith(u"record "_s))
        return 3;
    QString error;
    const std::unique_ptr<Recorder> recorder = Recorder::open(scenario.mid(7), error);
    if (!recorder)
        return 4;
    recorder->begin("LAN:0,id=0");
    int n = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        recorder->take("APL_" + QByteArray::number(n++).rightJustified(6, '0'));
        if (n == 300) {
            timer.stop();
            QTimer::singleShot(50, [&] {
                std::fputs("taken 300\n", stdout);
                std::fflush(stdout);
                timer.start();
            });
        }
    });
    timer.start();
    return QCoreApplication::exec();
}

} // namespace

class TstRecording : public QObject {
    Q_OBJECT
private slots:
    void recorderAppendsEveryRecord();
    void killedProgramKeepsRecords();
    void fullDiskKeepsBoardRunning();
    void unopenablePathExits2_data();
    void unopenablePathExits2();
    void failedListenStartsNoRecording();
    void replayShowsTheSameBoard();
    void replayAtTenfoldSpeed();
    void replayFromAPoint();
    void replaySkipsBadLines();
    void replayRefusesWhatIsNoRecording_data();
    void replayRefusesWhatIsNoRecording();
};

void TstRecording::recorderAppendsEveryRecord() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"day.rec"_s);
    QList<QByteArray> sent;
    for (int start = 0; start < 2; ++start) {
        QString error;
        const std::unique_ptr<Recorder> recorder = Recorder::open(path, error);
        QVERIFY2(recorder, qPrintable(error));
        recorder->begin(start == 0 ? "LAN:8654,id=0" : "COM:/dev/ttyUSB0");
        for (int i = 0; i < 500; ++i) {
            // Runs of repeats, lanes interleaved, and every byte value somewhere.
            const QByteArray r =
                (i % 2 ? "B" : "A") + QByteArray::number(i / 10) + QByteArray(1, char(i % 256));
            recorder->take(r);
            sent << r;
        }
    } // closing writes what is pending
    const ReadBack back = readRecording(path);
    QVERIFY2(back.bad.isEmpty(), qPrintable(back.bad.join(u'\n')));
    QCOMPARE(back.records, sent);
    QCOMPARE(back.headers.size(), 2); // appended, not truncated
    QCOMPARE(back.headers[0].link, "LAN:8654,id=0"_ba);
    QCOMPARE(back.headers[1].link, "COM:/dev/ttyUSB0"_ba);
    QCOMPARE(back.headers[0].program, QByteArray(TAVRENA_VERSION));
    QVERIFY(qAbs(back.headers[1].start.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    QVERIFY(std::is_sorted(back.times.begin(), back.times.begin() + 500));
}

void TstRecording::killedProgramKeepsRecords() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"killed.rec"_s);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TAVRENA_CHILD"_s, u"record "_s + path);
    child.setProcessEnvironment(env);
    test::startProgram(child, QCoreApplication::applicationFilePath());
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains("taken 300") && clock.elapsed() < 20000 && child.waitForReadyRead(20000))
        out += child.readAllStandardOutput();
    QVERIFY2(out.contains("taken 300"), out.constData());
    child.kill(); // SIGKILL: no destructor runs
    QVERIFY(child.waitForFinished(5000));
    const ReadBack back = readRecording(path);
    QVERIFY(back.records.size() >= 300);
    for (int i = 0; i < back.records.size(); ++i)
        QCOMPARE(back.records[i], "APL_" + QByteArray::number(i).rightJustified(6, '0'));
    // Only a last line cut by the kill may be unreadable.
    QVERIFY2(back.bad.isEmpty() || (back.bad.size() == 1 && back.bad[0].contains(u"truncated"_s)),
             qPrintable(back.bad.join(u'\n')));
}

void TstRecording::fullDiskKeepsBoardRunning() {
    QString error;
    const std::unique_ptr<Recorder> recorder = Recorder::open(u"/dev/full"_s, error);
    QVERIFY2(recorder, qPrintable(error));
    TForm1 form;
    test::RecordingTone tone;
    form.setTone(&tone);
    form.setRecorder(recorder.get());
    form.show();
    form.takeDatagram(test::makeRecord('A', false, "00'01\"000", "-------", '0'));
    QVERIFY(test::spinUntil([&] { return !form.recordingNotice().isEmpty(); }, 5000));
    QVERIFY2(form.recordingNotice().contains(u"No space left on device"_s),
             qPrintable(form.recordingNotice()));
    QVERIFY(form.windowTitle().contains(u"záznam zastaven"_s));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // The board goes on: later records still reach the lanes.
    form.takeDatagram(test::makeRecord('A', false, "00'02\"500", "-------", '0'));
    form.Timer1Timer(&form);
    QCOMPARE(form.Label1->caption(), u"A 00'02\"500"_s);
    // The notice lies clear of both lanes, and behind lane A should the digits move up.
    const auto* notice = form.findChild<QLabel*>();
    QVERIFY(notice && notice->isVisible());
    QVERIFY(!notice->geometry().intersects(form.Label1->geometry()));
    QVERIFY(!notice->geometry().intersects(form.Label2->geometry()));
    form.Button1Click(&form);
    const QObjectList& order = form.children();
    QVERIFY(order.indexOf(notice) < order.indexOf(form.Label1));
}

void TstRecording::unopenablePathExits2_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder")
        << u"/nonexistent-folder/day.rec"_s << u"No such file or directory"_s;
    QTest::newRow("a folder") << QDir::tempPath() << u"Is a directory"_s;
}

void TstRecording::unopenablePathExits2() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QProcess p;
    test::startProgram(p, qEnvironmentVariable("TAVRENA_BINARY"), {u"--record"_s, path});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(path) && err.contains(reason), qPrintable(err));
}

void TstRecording::failedListenStartsNoRecording() {
    // The LAN port is taken: the dialog says so, and the file gets no header for a link that
    // never took a record in.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"none.rec"_s);
    QString error;
    std::unique_ptr<Recorder> recorder = Recorder::open(path, error);
    QVERIFY2(recorder, qPrintable(error));
    const quint16 port = test::freeUdpPort();
    test::PortHolder other(port);
    QVERIFY(other.ok());
    TForm1 form;
    form.setRecorder(recorder.get());
    form.LUDP->Port = port;
    test::DialogAnswerer answer(u"OK"_s);
    form.Button_connect_EthClick(&form);
    QVERIFY(answer.seen().shown);
    form.setRecorder(nullptr);
    recorder.reset();
    QCOMPARE(readRecording(path).headers.size(), 0);
}

void TstRecording::replayShowsTheSameBoard() {
    // A false start (an alert, the pads and the start switch changing) recorded by one board
    // from the simulator, then replayed into a second board.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"race.rec"_s);
    QString error;
    std::unique_ptr<Recorder> recorder = Recorder::open(path, error);
    QVERIFY2(recorder, qPrintable(error));
    TForm1 first;
    TForm1 second;
    test::RecordingTone tone;
    first.setTone(&tone);
    second.setTone(&tone);
    QSet<Rgb> redSeen[2][2];
    for (TForm1* form : {&first, &second}) {
        const int i = form == &first ? 0 : 1;
        connect(&form->picture(), &BoardPicture::changed, form, [&redSeen, i](const Picture& p) {
            redSeen[i][0] << p.a.background;
            redSeen[i][1] << p.b.background;
        });
    }
    first.setRecorder(recorder.get());
    first.LUDP->Port = test::freeUdpPort();
    first.Button_connect_EthClick(&first);
    const SimRun sent = runSim({u"--udp"_s, u"127.0.0.1:%1"_s.arg(first.LUDP->Port), u"--rate"_s,
                                u"50"_s, u"--duration"_s, u"3.5"_s, u"false-start"_s},
                               nullptr);
    QCOMPARE(sent.exitCode, 0);
    test::spin(50);
    const Picture recorded = first.picture().current();
    recorder.reset(); // written and closed

    const ReadBack back = readRecording(path);
    QVERIFY2(back.bad.isEmpty(), qPrintable(back.bad.join(u'\n')));
    QVERIFY(back.records.size() > 200);
    QCOMPARE(back.headers.size(), 1);
    QVERIFY(back.headers[0].link.startsWith("LAN:"));
    second.LUDP->Port = test::freeUdpPort();
    second.Button_connect_EthClick(&second);
    const SimRun replayed =
        runSim({u"--udp"_s, u"127.0.0.1:%1"_s.arg(second.LUDP->Port), u"replay"_s, path}, nullptr);
    QCOMPARE(replayed.exitCode, 0);
    test::spin(50);
    const Picture shown = second.picture().current();
    QVERIFY(recorded.a.text.contains(u'\''));
    QCOMPARE(shown.a.text, recorded.a.text);
    QCOMPARE(shown.b.text, recorded.b.text);
    QCOMPARE(shown.info, recorded.info);
    QCOMPARE(shown.a.color, recorded.a.color);
    QCOMPARE(shown.b.color, recorded.b.color);
    // The alert blinked on the same lane on both boards (its phase is the alert tick's own).
    for (int lane = 0; lane < 2; ++lane)
        QCOMPARE(redSeen[1][lane].contains(colour::red), redSeen[0][lane].contains(colour::red));
    QVERIFY(redSeen[0][0].contains(colour::red) || redSeen[0][1].contains(colour::red));
}

void TstRecording::replayAtTenfoldSpeed() {
    if (test::underEmulator())
        QSKIP("times the replay, which an emulator does not keep");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"minute.rec"_s);
    QVERIFY(writeFile(path, generatedRecording(60)));
    Receiver receiver;
    const SimRun run = runSim({u"--udp"_s, u"127.0.0.1:%1"_s.arg(receiver.port), u"-v"_s,
                               u"replay"_s, path, u"--speed"_s, u"10"_s},
                              &receiver);
    QCOMPARE(run.exitCode, 0);
    qInfo("60 s at --speed 10 took %lld ms; %s", run.elapsedMs, run.err.trimmed().constData());
#if !defined(__SANITIZE_ADDRESS__) // the sanitizers slow the simulator's every step
    QVERIFY2(run.elapsedMs >= 5700 && run.elapsedMs <= 6300,
             qPrintable(QString::number(run.elapsedMs)));
#endif
    QCOMPARE(receiver.got.size(), 12000);
    QCOMPARE(receiver.got.first(), sim::record('A', false, 0, {}, '0'));
    QCOMPARE(receiver.got.last(), sim::record('B', false, 59995, {}, '0'));
}

void TstRecording::replayFromAPoint() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"from.rec"_s);
    QVERIFY(writeFile(path,
                      "#tavrena-recording 1 program=1.0.3 link=LAN start=2026-12-15T09:00:00.000Z\n"
                      "0.000000 A1\n"
                      "0.500000 B1\n"
                      "1.000000 A2\n"
                      "2.500000 A3\n"
                      "3.000000 =B\n"_ba));
    Receiver receiver;
    const SimRun run = runSim({u"--udp"_s, u"127.0.0.1:%1"_s.arg(receiver.port), u"replay"_s, path,
                               u"--from"_s, u"2"_s, u"--speed"_s, u"10"_s},
                              &receiver);
    QCOMPARE(run.exitCode, 0);
    // Each lane's last record before the point first, then what follows it.
    QCOMPARE(receiver.got, QList<QByteArray>({"A2", "B1", "A3", "B1"}));
}

void TstRecording::replaySkipsBadLines() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"bad.rec"_s);
    QVERIFY(writeFile(path,
                      "#tavrena-recording 1 program=1.0.3 link=LAN start=2026-12-15T09:00:00.000Z\n"
                      "0.000000 A1\n"
                      "0.010000 A\\q\n"
                      "garbage\n"
                      "0.020000 =A\n"
                      "0.030000 B1\n"
                      "0.04"_ba));
    Receiver receiver;
    const SimRun run =
        runSim({u"--udp"_s, u"127.0.0.1:%1"_s.arg(receiver.port), u"replay"_s, path}, &receiver);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(receiver.got, QList<QByteArray>({"A1", "B1"}));
    const QString err = QString::fromLocal8Bit(run.err);
    for (const QString& expected :
         {u"bad.rec:3: bad escape at column 11"_s, u"bad.rec:4: bad time"_s,
          u"bad.rec:5: repeat of lane 'A'"_s, u"bad.rec:7: truncated"_s})
        QVERIFY2(err.contains(expected), qPrintable(err));
}

void TstRecording::replayRefusesWhatIsNoRecording_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("records without a header") << "0.000000 APL_00'00\"000\n"_ba;
    QTest::newRow("another text") << "root:x:0:0:root:/root:/bin/bash\n"_ba;
    QTest::newRow("binary") << QByteArray("\x7F"
                                          "ELF\x02\x01\x01\0",
                                          8);
}

void TstRecording::replayRefusesWhatIsNoRecording() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"other"_s);
    QVERIFY(writeFile(path, content));
    Receiver receiver;
    const SimRun run =
        runSim({u"--udp"_s, u"127.0.0.1:%1"_s.arg(receiver.port), u"replay"_s, path}, &receiver);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("is not a recording made by tavrena --record"), run.err.constData());
    QVERIFY(receiver.got.isEmpty());
}

TAVRENA_TEST_MAIN(TstRecording, child)
#include "tst_recording.moc"
