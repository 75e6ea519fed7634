// Recording and replay as a whole: the writer thread and its file, a killed program, a full
// disk under a running board, the program's refusal of a path it cannot open, and the
// simulator replaying recordings into a board with their timing.

#include "core/recording_format.h"
#include "core/sim_scenarios.h"
#include "core/status_record.h"
#include "platform/tludpcomponent.h"
#include "record/recorder.h"
#include "testsupport/fake_serial_device.h"
#include "testsupport/promised.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tavrena;
using namespace Qt::StringLiterals;

namespace {

// A header line as the recorder writes it, line feed included.
const QByteArray kHeader =
    "#tavrena-recording 1 program=1.0.3 link=LAN start=2026-12-15T09:00:00.000Z\n"_ba;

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
    test::startProgram(p, test::simBinary(), args);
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
int recordChild(const QString& scenario) {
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

// Counts the ink of one colour in `area` of `image`: the pixels near it.
int inkCount(const QImage& image, QRect area, const QColor& colour) {
    area = area.intersected(image.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += qAbs(c.red() - colour.red()) < 60 && qAbs(c.green() - colour.green()) < 60 &&
                 qAbs(c.blue() - colour.blue()) < 60;
        }
    return n;
}

// The child of noticeSeenAtAnySize: a board opened on this process's screen whose recording
// fails, checked as opened and after "Adaptuj velikost". Prints each fault; 0 when none.
int noticeChild() {
    QString error;
    const std::unique_ptr<Recorder> recorder = Recorder::open(u"/dev/full"_s, error);
    if (!recorder)
        return 4;
    TForm1 form;
    test::RecordingTone tone;
    form.setTone(&tone);
    form.setRecorder(recorder.get());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 5;
    form.Timer2->stop();
    const auto showLaneA = [&] {
        form.takeDatagram(status::wholeRecord('A', false, "00'01\"000", "-------", '0'));
        form.Timer1Timer(&form);
        form.Timer1->stop(); // the picture holds still while it is checked
    };
    showLaneA();
    if (!test::spinUntil([&] { return !form.recordingNotice().isEmpty(); }, 5000))
        return 6;
    auto* notice = form.findChild<QLabel*>();
    int faults = 0;
    const auto fault = [&](const QString& what) {
        std::printf("%s\n", qPrintable(what));
        ++faults;
    };
    const auto rectText = [](const QRect& r) {
        return u"%1,%2 %3x%4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    for (const char* when : {"as opened", "after the size adaptation"}) {
        const QRect n = notice->geometry();
        const QString at = u" (%1, window %2x%3, notice at %4)"_s.arg(QLatin1StringView(when))
                               .arg(form.width())
                               .arg(form.height())
                               .arg(rectText(n));
        if (!notice->isVisible() || !form.rect().contains(n))
            fault(u"the notice is not inside the window"_s + at);
        for (const QWidget* c : form.controls())
            if (c->geometry().intersects(n))
                fault(u"the notice lies under or over a control at "_s + rectText(c->geometry()) +
                      at);
        // Its text is seen, and lane A's digits are whole beside it.
        const QRect lane = form.Label1->geometry();
        notice->hide();
        const int laneInk = inkCount(form.grab().toImage(), lane, test::promised::yellow);
        notice->show();
        const QImage shot = form.grab().toImage();
        const int red = inkCount(shot, n, test::promised::red);
        if (red < 50)
            fault(u"the notice's text is not seen: %1 red pixels"_s.arg(red) + at);
        if (laneInk < 1000 || inkCount(shot, lane, test::promised::yellow) != laneInk)
            fault(u"the notice covers lane A's digits"_s + at);
        form.Button1Click(&form);
        showLaneA();
    }
    return faults == 0 ? 0 : 1;
}

// Whether the process `pid` holds `path` open for appending, as a recording is (its standard
// input may be /dev/null too).
bool holdsOpen(qint64 pid, const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    const QString proc = u"/proc/%1/"_s.arg(pid);
    for (const QFileInfo& fd : QDir(proc + u"fd"_s).entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() != target)
            continue;
        QFile info(proc + u"fdinfo/"_s + fd.fileName());
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("flags:") && (line.mid(6).trimmed().toInt(nullptr, 8) & O_APPEND))
                return true;
    }
    return false;
}

int child(const QString& scenario) {
    if (scenario.startsWith(u"record "_s))
        return recordChild(scenario);
    if (scenario == u"notice"_s)
        return noticeChild();
    return 3;
}

} // namespace

class TstRecording : public QObject {
    Q_OBJECT
private slots:
    void recorderAppendsEveryRecord();
    void recordingStartsAgainAfterADay();
    void killedProgramKeepsRecords();
    void tornLineEndedBeforeTheNextStart_data();
    void tornLineEndedBeforeTheNextStart();
    void fullDiskKeepsBoardRunning();
    void fileSizeLimitStopsOnlyTheRecording();
    void secondBoardOnOneFile_data();
    void secondBoardOnOneFile();
    void noticeSeenAtAnySize_data();
    void noticeSeenAtAnySize();
    void syncsTheFile();
    void unopenablePathExits2_data();
    void unopenablePathExits2();
    void stuckWriterLeftBehindAtClose();
    void terminalNeverControlsTheBoard();
    void failedListenStartsNoRecording();
    void lanRecordsKeepTheTimesTheyCame_data();
    void lanRecordsKeepTheTimesTheyCame();
    void replayShowsTheSameBoard();
    void replayAtTenfoldSpeed();
    void replayFromAPoint();
    void replaySkipsBadLines_data();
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

void TstRecording::recordingStartsAgainAfterADay() {
    // No line's time passes a day: a recording a day old starts again over the same link.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"days.rec"_s);
    {
        QString error;
        const std::unique_ptr<Recorder> recorder = Recorder::open(path, error);
        QVERIFY2(recorder, qPrintable(error));
        recorder->begin("LAN:8654,id=0");
        recorder->takeAt(1000, "A1");
        recorder->takeAt(recording::kMaxTimeUs, "A2");
        recorder->takeAt(recording::kMaxTimeUs + 1, "A3");
    }
    const ReadBack back = readRecording(path);
    QVERIFY2(back.bad.isEmpty(), qPrintable(back.bad.join(u'\n')));
    QCOMPARE(back.records, QList<QByteArray>({"A1", "A2", "A3"}));
    QCOMPARE(back.times, QList<qint64>({1000, recording::kMaxTimeUs, 0}));
    QCOMPARE(back.headers.size(), 2);
    QCOMPARE(back.headers[1].link, "LAN:8654,id=0"_ba);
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

void TstRecording::tornLineEndedBeforeTheNextStart_data() {
    QTest::addColumn<QByteArray>("before"); // the file as writing stopped
    QTest::addColumn<QList<QByteArray>>("records");
    QTest::addColumn<int>("torn"); // the torn line's number
    QTest::newRow("a full disk cut the last line of the day before")
        << kHeader + "0.000000 A1\n20.376947 BPL_00'01\"870A---" << QList<QByteArray>{"A1", "A2"}
        << 3;
    QTest::newRow("a power cut during the first header")
        << "#tavrena-recording 1 program=1.0.3 link=LA"_ba << QList<QByteArray>{"A2"} << 1;
}

void TstRecording::tornLineEndedBeforeTheNextStart() {
    // The next start ends and marks the torn line, and replay skips it, naming its line.
    QFETCH(QByteArray, before);
    QFETCH(QList<QByteArray>, records);
    QFETCH(int, torn);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"torn.rec"_s);
    QVERIFY(writeFile(path, before));
    {
        QString error;
        const std::unique_ptr<Recorder> recorder = Recorder::open(path, error);
        QVERIFY2(recorder, qPrintable(error));
        recorder->begin("LAN:8654,id=0");
        recorder->take("A2");
    }
    const ReadBack back = readRecording(path);
    QCOMPARE(back.headers.size(), before.startsWith(kHeader) ? 2 : 1); // on a line of its own
    QCOMPARE(back.records, records);
    QCOMPARE(
        back.bad,
        QStringList({u"%1: torn: cut short when writing stopped (line %2 marks it)"_s.arg(torn).arg(
            torn + 1)}));
    Receiver receiver;
    const SimRun run = runSim({u"--udp"_s, u"127.0.0.1:%1"_s.arg(receiver.port), u"-v"_s,
                               u"replay"_s, path, u"--speed"_s, u"10"_s},
                              &receiver);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(receiver.got, records);
    QVERIFY2(run.err.contains("torn.rec:" + QByteArray::number(torn) + ": torn") &&
                 run.err.contains(", 1 bad lines"),
             run.err.constData());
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
    form.takeDatagram(status::wholeRecord('A', false, "00'01\"000", "-------", '0'));
    QVERIFY(test::spinUntil([&] { return !form.recordingNotice().isEmpty(); }, 5000));
    QVERIFY2(form.recordingNotice().contains(u"No space left on device"_s),
             qPrintable(form.recordingNotice()));
    QVERIFY(form.windowTitle().contains(u"záznam zastaven"_s));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    // The board goes on: later records still reach the lanes.
    form.takeDatagram(status::wholeRecord('A', false, "00'02\"500", "-------", '0'));
    form.Timer1Timer(&form);
    QCOMPARE(form.Label1->caption(), u"A 00'02\"500"_s);
    // The notice lies clear of both lanes, and behind lane A should the digits move up.
    const auto* notice = form.findChild<QLabel*>();
    QVERIFY(notice && notice->isVisible());
    QVERIFY(!notice->geometry().intersects(form.Label1->geometry()));
    QVERIFY(!notice->geometry().intersects(form.Label2->geometry()));
}

void TstRecording::fileSizeLimitStopsOnlyTheRecording() {
    // The board runs under a limit on the size of the files it writes (ulimit -f, a service's
    // LimitFSIZE=). The write past it fails and stops the recording, as a full disk does; the
    // board goes on. A board killed by the limit's signal is the fault.
    if (test::underEmulator())
        QSKIP("the emulator stands between the program and the limit (it binds qemu too, and "
              "the stop never reaches standard error there); the machine's own build tests it");
    constexpr rlim_t kLimit = 4096;
    test::FakeSerialDevice device;
    QVERIFY(device.isValid());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"limited.rec"_s);
    QProcess board;
    const pid_t test = ::getpid();
    board.setChildProcessModifier([test] {
        // As test::tieToTest, with the limit.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != test)
            ::_exit(127);
        const rlimit limit{kLimit, kLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    const quint16 port =
        test::startBoardWithFeed(board, {u"--serial"_s, device.path(), u"--record"_s, path});
    QVERIFY2(port != 0, board.readAllStandardError().constData());
    QVERIFY2(test::spinUntil([&] { return holdsOpen(board.processId(), path); }, 20000),
             "the board never opened its recording");
    // Records every one of them different, several times what the limit lets be written.
    QByteArray err;
    const auto stopped = [&] {
        err += board.readAllStandardError();
        return err.contains("stopped");
    };
    for (int i = 0; i < 30 && board.state() == QProcess::Running && !stopped(); ++i) {
        QByteArray burst;
        for (int j = 0; j < 20; ++j)
            burst += sim::record('A', false, i * 20 + j, {}, '0') + '\n';
        QVERIFY(device.write(burst));
        test::spin(20);
    }
    QVERIFY2(
        test::spinUntil([&] { return stopped() || board.state() != QProcess::Running; }, 20000),
        err.constData());
    QCOMPARE(board.state(), QProcess::Running);
    QVERIFY2(err.contains("tavrena: recording to '" + QFile::encodeName(path) +
                          "' stopped: File too large"),
             err.constData());
    QCOMPARE(QFileInfo(path).size(), qint64(kLimit));
    // The board goes on: a record after the stop is shown.
    QVERIFY(device.write(status::wholeRecord('A', false, "00'59\"999", "-------", '0') + '\n'));
    QVERIFY(test::spinUntil(
        [&] {
            return test::feedState(port, 2000)["A"_L1]["text"_L1].toString() == u"A 00'59\"999"_s;
        },
        20000));
    QCOMPARE(QFileInfo(path).size(), qint64(kLimit));
    ::kill(pid_t(board.processId()), SIGTERM);
    QVERIFY(board.waitForFinished(20000));
    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), 0);
}

void TstRecording::secondBoardOnOneFile_data() {
    QTest::addColumn<QString>("path"); // empty: a file made for the row
    QTest::addColumn<bool>("refused");
    QTest::newRow("a regular file: the second board refused") << QString() << true;
    QTest::newRow("/dev/null: both record") << u"/dev/null"_s << false;
}

void TstRecording::secondBoardOnOneFile() {
    // Two boards recording to one file would interleave their lines, and replay would put
    // records on the wrong board's time line: the second exits 2 with the reason, the first
    // records on, and once it has ended the file may be recorded to again. A device is shared.
    QFETCH(QString, path);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    if (path.isEmpty()) {
        path = dir.filePath(u"shared.rec"_s);
        QVERIFY(writeFile(path, kHeader + "0.000000 A1\n"));
    }
    const auto startBoard = [&](QProcess& board) {
        test::tieToTest(board);
        test::startProgram(board, qEnvironmentVariable("TAVRENA_BINARY"), {u"--record"_s, path});
        return board.waitForStarted(10000) &&
               test::spinUntil([&] { return holdsOpen(board.processId(), path); }, 20000);
    };
    const auto endBoard = [](QProcess& board) {
        ::kill(pid_t(board.processId()), SIGTERM);
        const bool ended = board.waitForFinished(20000) &&
                           board.exitStatus() == QProcess::NormalExit && board.exitCode() == 0;
        if (!ended)
            qWarning("exit status %d, code %d: %s", int(board.exitStatus()), board.exitCode(),
                     board.readAllStandardError().constData());
        return ended;
    };
    QProcess first;
    QVERIFY2(startBoard(first), "the first board never opened its recording");
    QProcess second;
    if (refused) {
        test::tieToTest(second);
        test::startProgram(second, qEnvironmentVariable("TAVRENA_BINARY"), {u"--record"_s, path});
        QVERIFY2(second.waitForFinished(20000), "the second board still runs after 20 s");
        const QString err = QString::fromLocal8Bit(second.readAllStandardError());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 2, qPrintable(err));
        QVERIFY2(
            err.contains(u"cannot record to '%1': another program is recording to it"_s.arg(path)),
            qPrintable(err));
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(holdsOpen(first.processId(), path));
        QVERIFY(endBoard(first));
        // The lock went with the first board.
        QProcess third;
        QVERIFY2(startBoard(third), "the file stayed locked after its board ended");
        QVERIFY(endBoard(third));
        QCOMPARE(readRecording(path).records, QList<QByteArray>{"A1"});
    } else {
        QVERIFY2(startBoard(second), "the second board never opened its recording");
        test::spin(300);
        QCOMPARE(second.state(), QProcess::Running);
        QVERIFY(endBoard(first));
        QVERIFY(endBoard(second));
    }
}

void TstRecording::noticeSeenAtAnySize_data() {
    QTest::addColumn<QSize>("screen");
    QTest::newRow("800 x 600: the control row in two") << QSize(800, 600);
    QTest::newRow("1920 x 1080: the designed window") << QSize(1920, 1080);
}

void TstRecording::noticeSeenAtAnySize() {
    // The notice lies clear of every control and of lane A's digits, and its text is seen, as
    // the window opens on the screen and after "Adaptuj velikost" moved lane A up.
    QFETCH(QSize, screen);
    QTemporaryDir dir;
    const QString platform = test::offscreenScreen(dir.path(), screen);
    QVERIFY(!platform.isEmpty());
    const test::ChildResult r = test::runChild(u"notice"_s, 20000, {platform});
    QVERIFY2(r.finished && r.exitCode == 0, r.output.constData());
}

void TstRecording::syncsTheFile() {
    // Closing syncs what was written...
    QTemporaryDir dir;
    std::atomic<int> syncs{0};
    {
        QString error;
        const std::unique_ptr<Recorder> recorder =
            Recorder::open(dir.filePath(u"synced.rec"_s), error, [&syncs](int fd) {
                ++syncs;
                return ::fdatasync(fd);
            });
        QVERIFY2(recorder, qPrintable(error));
        recorder->take("A1");
    }
    QVERIFY(syncs >= 1);
    // ...and a sync that fails while records come stops the recording as a failed write does.
    QString error;
    const std::unique_ptr<Recorder> recorder =
        Recorder::open(dir.filePath(u"failing.rec"_s), error, [](int) {
            errno = EIO;
            return -1;
        });
    QVERIFY2(recorder, qPrintable(error));
    TForm1 form;
    test::RecordingTone tone;
    form.setTone(&tone);
    form.setRecorder(recorder.get());
    form.takeDatagram(status::wholeRecord('A', false, "00'01\"000", "-------", '0'));
    QVERIFY(test::spinUntil([&] { return !form.recordingNotice().isEmpty(); }, 10000));
    QVERIFY2(form.recordingNotice().contains(u"Input/output error"_s),
             qPrintable(form.recordingNotice()));
    QVERIFY(form.windowTitle().contains(u"záznam zastaven"_s));
}

void TstRecording::unopenablePathExits2_data() {
    QTest::addColumn<QString>("path"); // "FIFO": a named pipe made for the row
    QTest::addColumn<bool>("reader");  // someone has the FIFO open for reading
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder")
        << u"/nonexistent-folder/day.rec"_s << false << u"No such file or directory"_s;
    QTest::newRow("a folder") << QDir::tempPath() << false << u"Is a directory"_s;
    const QString fifo = u"it is a named pipe (FIFO); a recording goes to a regular file or to "
                         "a character device such as /dev/null"_s;
    QTest::newRow("a FIFO nobody reads") << u"FIFO"_s << false << fifo;
    QTest::newRow("a FIFO with a reader") << u"FIFO"_s << true << fifo;
    QTest::newRow("a socket") << u"SOCKET"_s << false
                              << u"it is a socket; a recording goes to a regular file"_s;
}

void TstRecording::unopenablePathExits2() {
    // Refused at once, before any window: a program that hangs instead is a fault at 20 s.
    QFETCH(QString, path);
    QFETCH(bool, reader);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    int readEnd = -1;
    if (path == u"SOCKET"_s) {
        path = dir.filePath(u"day.rec"_s);
        readEnd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        QVERIFY(name.size() < qsizetype(sizeof address.sun_path));
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(readEnd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    if (path == u"FIFO"_s) {
        path = dir.filePath(u"day.rec"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (reader)
            QVERIFY((readEnd = ::open(QFile::encodeName(path).constData(),
                                      O_RDONLY | O_NONBLOCK | O_CLOEXEC)) >= 0);
    }
    QProcess p;
    test::tieToTest(p);
    test::startProgram(p, qEnvironmentVariable("TAVRENA_BINARY"), {u"--record"_s, path});
    const bool ended = p.waitForFinished(20000);
    if (readEnd >= 0)
        ::close(readEnd);
    QVERIFY2(ended, "still running after 20 s");
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(path) && err.contains(reason), qPrintable(err));
}

void TstRecording::stuckWriterLeftBehindAtClose() {
    // The recording goes to a terminal whose other end is never read: the writer is stuck in a
    // write. SIGTERM still ends the board, about 2 s later, with exit code 0 and a message; a
    // board that waits on its writer for good is a fault at 20 s.
    test::FakeSerialDevice device;
    test::FakeSerialDevice unread;
    QVERIFY(device.isValid() && unread.isValid());
    QProcess board;
    test::tieToTest(board);
    test::startProgram(board, qEnvironmentVariable("TAVRENA_BINARY"),
                       {u"--serial"_s, device.path(), u"--record"_s, unread.slavePath()});
    QVERIFY(board.waitForStarted(10000));
    // Records every one of them different, far more than the terminal holds (about 20 KB).
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 200 && clock.elapsed() < 20000; ++i) {
        QByteArray burst;
        for (int j = 0; j < 50; ++j)
            burst += sim::record('A', false, i * 50 + j, {}, '0') + '\n';
        QVERIFY(device.write(burst));
    }
    QVERIFY2(clock.elapsed() < 20000, "the board did not take the records in");
    test::spin(500);
    QCOMPARE(board.state(), QProcess::Running);
    ::kill(pid_t(board.processId()), SIGTERM);
    QVERIFY2(board.waitForFinished(20000), "still running 20 s after SIGTERM");
    QCOMPARE(board.exitStatus(), QProcess::NormalExit);
    QCOMPARE(board.exitCode(), 0);
    const QByteArray err = board.readAllStandardError();
    QVERIFY2(err.contains("left unfinished") && err.contains(unread.slavePath().toLocal8Bit()),
             err.constData());
}

void TstRecording::terminalNeverControlsTheBoard() {
    // A board started by a service manager leads a session of its own, without a controlling
    // terminal. A terminal it records to must not become one: the terminal's hangup (its USB
    // adapter pulled) would end the board with SIGHUP.
    test::FakeSerialDevice terminal;
    QVERIFY(terminal.isValid());
    QProcess board;
    test::tieToTest(board);
    board.start(u"setsid"_s, test::programCommand(qEnvironmentVariable("TAVRENA_BINARY"),
                                                  {u"--record"_s, terminal.slavePath()}));
    QVERIFY(board.waitForStarted(10000));
    const QString pid = QString::number(board.processId());
    const auto recording = [&] {
        for (const QFileInfo& fd : QDir(u"/proc/"_s + pid + u"/fd"_s).entryInfoList(QDir::System))
            if (fd.symLinkTarget() == terminal.slavePath())
                return true;
        return false;
    };
    QVERIFY2(test::spinUntil(recording, 20000), "the board never opened its recording");
    QFile stat(u"/proc/"_s + pid + u"/stat"_s);
    QVERIFY(stat.open(QIODevice::ReadOnly));
    // After "(name)": state, parent, group, session, then the controlling terminal.
    const QList<QByteArray> fields = stat.readAll().split(')').last().simplified().split(' ');
    QVERIFY(fields.size() > 4);
    QCOMPARE(fields[3], pid.toLatin1()); // leads its own session
    QCOMPARE(fields[4], "0"_ba);         // and has no controlling terminal
    ::kill(pid_t(board.processId()), SIGTERM);
    QVERIFY(board.waitForFinished(20000));
    QCOMPARE(board.exitCode(), 0);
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

void TstRecording::lanRecordsKeepTheTimesTheyCame_data() {
    QTest::addColumn<bool>("asleep"); // the lanes grey and the refresh stopped when they come
    QTest::newRow("refresh running") << false;
    QTest::newRow("board asleep") << true;
}

void TstRecording::lanRecordsKeepTheTimesTheyCame() {
    // Two records 60 ms apart that the board reads together, its thread held up while they
    // come, are recorded 60 ms apart: a recording says when each came, not when it was read.
    QFETCH(bool, asleep);
    if (test::underEmulator())
        QSKIP("qemu-user does not hand on the system's arrival stamps (the recording falls back "
              "to the time each is read); the machine's own build tests it");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lan.rec"_s);
    QString error;
    std::unique_ptr<Recorder> recorder = Recorder::open(path, error);
    QVERIFY2(recorder, qPrintable(error));
    TForm1 form;
    form.setRecorder(recorder.get());
    form.LUDP->Port = test::freeUdpPort();
    form.Button_connect_Eth->click();
    QVERIFY(form.LUDP->Connected());
    test::UdpSender sender;
    const QByteArray first = "APL_00'01\"000A-----Axx0", second = "APL_00'01\"060A-----Axx0";
    QVERIFY(sender.send(form.LUDP->Port, "BPL_00'00\"000-------xx0"));
    QVERIFY(test::spinUntil([&] { return !form.board().recordB().isEmpty(); }, 3000));
    if (asleep)
        QVERIFY(test::spinUntil([&] { return !form.Timer1->isActive(); }, test::scaledMs(15000)));
    QTimer::singleShot(0, &form, [&] {
        sender.send(form.LUDP->Port, first);
        QThread::msleep(60);
        sender.send(form.LUDP->Port, second);
        QThread::msleep(40);
    });
    QVERIFY(test::spinUntil([&] { return form.board().recordA() == second; }, 3000));
    form.setRecorder(nullptr);
    recorder.reset();
    const ReadBack back = readRecording(path);
    QVERIFY2(back.bad.isEmpty(), qPrintable(back.bad.join(u'\n')));
    QCOMPARE(back.records.size(), 3);
    QCOMPARE(back.records.mid(1), QList<QByteArray>({first, second}));
    const qint64 apartUs = back.times[2] - back.times[1];
    QVERIFY2(apartUs >= 55'000, qPrintable(u"recorded %1 us apart"_s.arg(apartUs)));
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
    // Never ahead of the recording's time line (59.995 s at ten times the speed)...
    constexpr double kPacedSeconds = 5.9995;
    QVERIFY2(run.elapsedMs >= 5700, qPrintable(QString::number(run.elapsedMs)));
    // ...and behind it only by the lateness the simulator saw: its records are due on the
    // time line, so a busy machine's late wake-ups do not add up (a replay paced from record
    // to record would drift by all of them). Its own account, from the first record due:
    const QRegularExpressionMatch account =
        QRegularExpression(u"replayed (\\d+) records in ([0-9.]+) s.*lateness max ([0-9.]+) ms"_s)
            .match(QString::fromLocal8Bit(run.err));
    QVERIFY2(account.hasMatch(), run.err.constData());
    QCOMPARE(account.captured(1).toInt(), 12000);
    const double seconds = account.captured(2).toDouble();
    const double maxLateSeconds = account.captured(3).toDouble() / 1000;
    QVERIFY2(seconds >= kPacedSeconds - 0.001, qPrintable(account.captured(0)));
    // 0.2 s for the steps after the last record's send and before the account's clock reading.
    QVERIFY2(seconds <= kPacedSeconds + maxLateSeconds + 0.2, qPrintable(account.captured(0)));
    QCOMPARE(receiver.got.size(), 12000);
    QCOMPARE(receiver.got.first(), sim::record('A', false, 0, {}, '0'));
    QCOMPARE(receiver.got.last(), sim::record('B', false, 59995, {}, '0'));
}

void TstRecording::replayFromAPoint() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"from.rec"_s);
    QVERIFY(writeFile(path, kHeader + "0.000000 A1\n"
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

void TstRecording::replaySkipsBadLines_data() {
    // Each bad line is skipped, named by its line number; what is good around it plays.
    QTest::addColumn<QByteArray>("content"); // after a header
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QStringList>("says");
    const QStringList fast{u"--speed"_s, u"10"_s};
    QTest::newRow("lines out of the format and a truncated last line")
        << "0.000000 A1\n"
           "0.010000 A\\q\n"
           "garbage\n"
           "0.020000 =A\n"
           "0.030000 B1\n"
           "0.04"_ba
        << QStringList() << QList<QByteArray>{"A1", "B1"}
        << QStringList{u"bad.rec:3: bad escape at column 11"_s, u"bad.rec:4: bad time"_s,
                       u"bad.rec:5: repeat of lane 'A'"_s, u"bad.rec:7: truncated"_s};
    QTest::newRow("a time of twelve digits")
        << "0.000000 A1\n999999999999.000000 A2\n0.050000 B1\n"_ba << fast
        << QList<QByteArray>{"A1", "B1"}
        << QStringList{u"bad.rec:3: time 999999999999 s is more than a day"_s};
    QTest::newRow("a time going back")
        << "0.000000 A1\n0.500000 A2\n0.100000 A3\n0.600000 B1\n"_ba << fast
        << QList<QByteArray>{"A1", "A2", "B1"}
        << QStringList{u"bad.rec:4: time 0.100000 s is earlier than the record before it"_s};
    QTest::newRow("a torn line marked by the next start")
        << "0.000000 A1\n0.010000 BPL_00'0\n#tavrena-torn\n" + kHeader + "0.000000 A2\n"
        << fast << QList<QByteArray>{"A1", "A2"}
        << QStringList{u"bad.rec:3: torn: cut short when writing stopped (line 4 marks it)"_s};
    QTest::newRow("a start glued to a torn line by an older recorder")
        << "0.000000 A1\n20.376947 BPL_00'01\"870A---" + kHeader + "0.000000 A2\n"
        << fast << QList<QByteArray>{"A1", "A2"}
        << QStringList{u"bad.rec:3: torn: a start of recording glued to it"_s};
    QTest::newRow("CR LF line ends")
        << "0.000000 A1\r\n0.010000 =A\r\n0.020000 B\\x0D1\r\n"_ba << fast
        << QList<QByteArray>{"A1", "A1", "B\r1"} << QStringList{u", 0 bad lines"_s};
    // Passes start a second apart: three in 2.5 s, however the machine is loaded.
    QTest::newRow("every record at time 0, looped")
        << "0.000000 A1\n0.000000 B1\n"_ba << QStringList{u"--loop"_s, u"--duration"_s, u"2.5"_s}
        << QList<QByteArray>{"A1", "B1", "A1", "B1", "A1", "B1"}
        << QStringList{u"replayed 6 records"_s};
}

void TstRecording::replaySkipsBadLines() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, args);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QStringList, says);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"bad.rec"_s);
    // A file converted to CR LF line ends has its header converted too.
    const QByteArray header = content.contains("\r\n") ? kHeader.chopped(1) + "\r\n" : kHeader;
    QVERIFY(writeFile(path, header + content));
    Receiver receiver;
    const SimRun run = runSim(
        QStringList{u"--udp"_s, u"127.0.0.1:%1"_s.arg(receiver.port), u"-v"_s, u"replay"_s, path} +
            args,
        &receiver);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(receiver.got, sent);
    const QString err = QString::fromLocal8Bit(run.err);
    for (const QString& expected : says)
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
    // The check reads the first line as the replay does: what passes it plays.
    QTest::newRow("spaces before the header") << "  " + kHeader + "0.000000 A1\n";
    QTest::newRow("a header of a later version")
        << "#tavrena-recording 2 program=2.0 link=LAN start=2026-12-15T09:00:00.000Z\n"
           "0.000000 A1\n"_ba;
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
