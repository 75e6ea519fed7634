// The real program asked to end from outside: termination signals with a dialog open, a
// serial link held or the start not yet done, and a start without any display.

#include "core/recording_format.h"
#include "core/status_record.h"
#include "platform/platform_error.h"
#include "platform/tsdposerial.h"
#include "record/recorder.h"
#include "testsupport/fake_serial_device.h"
#include "testsupport/program_in_x.h"
#include "testsupport/testsupport.h"
#include "testsupport/x_session.h"
#include "window/constants.h"
#include "window/error_dialog.h"
#include "window/termination.h"
#include "window/unit1.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <array>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

// Serial lock files in the folders where serial ports are locked.
QSet<QString> serialLocks() {
    QSet<QString> found;
    for (const char* folder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"})
        for (const QFileInfo& f :
             QDir(QString::fromLatin1(folder)).entryInfoList({u"LCK..*"_s}, QDir::Files))
            found << f.absoluteFilePath();
    return found;
}

// Of the lock files made since `before`, those of `device` (other programs may lock their own
// ports meanwhile).
QSet<QString> locksOf(const FakeSerialDevice& device, const QSet<QString>& before) {
    const auto lockName = [](QString path) {
        if (path.startsWith(u"/dev/"_s))
            path = path.mid(5);
        return u"LCK.."_s + path.replace(u'/', u'_');
    };
    QSet<QString> held;
    for (const QString& lock : serialLocks() - before) {
        const QString name = QFileInfo(lock).fileName();
        if (name == lockName(device.path()) || name == lockName(device.slavePath()))
            held << lock;
    }
    return held;
}

// A recording file on a disk that takes nothing until it is read: a pseudo-terminal (a
// character device, as a recording may be) in raw mode, its buffer filled by the test. The
// program's writes block at once; what it still holds then is written only if the program
// waits for its recorder at the end.
class SlowDisk {
public:
    SlowDisk() {
        int slave = -1;
        termios raw{};
        cfmakeraw(&raw);
        if (::openpty(&m_master, &slave, nullptr, &raw, nullptr) != 0)
            return;
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        m_path = QString::fromLocal8Bit(::ttyname(slave));
        ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
        const QByteArray fill(4096, '\n');
        for (ssize_t n; (n = ::write(slave, fill.constData(), size_t(fill.size()))) > 0;)
            m_filled += n;
        // The terminal lives on while the test holds its master end; the program's close of
        // the other end is then the end of the recording.
        ::close(slave);
    }
    ~SlowDisk() {
        if (m_master >= 0)
            ::close(m_master);
    }
    bool isValid() const { return m_master >= 0 && m_filled > 0; }
    const QString& path() const { return m_path; }
    // Everything the program wrote until it closed the terminal, waiting up to `timeoutMs` in
    // all; the test's own filling left out.
    QByteArray readToEnd(int timeoutMs) {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        char buffer[4096];
        while (!deadline.hasExpired()) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
            else if (n == 0 || errno != EINTR)
                break; // EIO: every end but the master's is closed, and all has been read
        }
        return got.mid(m_filled);
    }

private:
    int m_master = -1;
    QString m_path;
    qsizetype m_filled = 0;
};

// An X display reached through the test: a connection to it waits, unanswered, until
// relay() is called, and is then relayed to `server`, a display on this machine. A program
// connecting to it is held up in its start for as long as the test likes.
class HeldDisplay {
public:
    explicit HeldDisplay(const QString& server) : m_server(server.mid(1)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            ::pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        // Display n is TCP port 6000 + n; the port the system gave is always above that.
        m_name = u"127.0.0.1:%1"_s.arg(ntohs(address.sin_port) - 6000);
    }
    ~HeldDisplay() {
        if (m_relay.joinable()) {
            ::close(m_stop[1]);
            m_relay.join();
        } else if (m_stop[1] >= 0) {
            ::close(m_stop[1]);
        }
        for (const int fd : {m_listen, m_stop[0]})
            if (fd >= 0)
                ::close(fd);
    }
    bool isValid() const { return !m_name.isEmpty(); }
    // The DISPLAY that names it.
    const QString& name() const { return m_name; }
    // Whether a connection has come and waits, waiting up to `timeoutMs` for one.
    bool waitForCaller(int timeoutMs) const {
        pollfd p{m_listen, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1;
    }
    void relay() {
        if (!m_relay.joinable())
            m_relay = std::thread([this] { relayLoop(); });
    }

private:
    int connectToServer() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The server's abstract socket first, then its file, as X clients look for them.
        const QByteArray path = "/tmp/.X11-unix/X" + m_server.toLatin1();
        for (const bool abstract : {true, false}) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + (abstract ? 1 : 0), path.constData(),
                        size_t(path.size()));
            const socklen_t size =
                socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + path.size());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), size) == 0)
                return fd;
        }
        ::close(fd);
        return -1;
    }
    // Accepts the waiting connections and those still to come, and carries each one's bytes
    // both ways until either side ends it or the display is gone.
    void relayLoop() {
        std::vector<std::array<int, 2>> links; // the program's end, the server's
        for (;;) {
            std::vector<pollfd> watched{{m_stop[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
            for (const auto& link : links)
                for (const int fd : link)
                    watched.push_back({fd, POLLIN, 0});
            if (::poll(watched.data(), nfds_t(watched.size()), -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (watched[0].revents != 0)
                break;
            // Links accepted now were not polled: they are read from the next round on.
            const size_t polled = links.size();
            if (watched[1].revents & POLLIN) {
                const int caller = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = caller >= 0 ? connectToServer() : -1;
                if (server >= 0)
                    links.push_back({caller, server});
                else if (caller >= 0)
                    ::close(caller);
            }
            std::vector<std::array<int, 2>> open;
            for (size_t i = 0; i < links.size(); ++i) {
                bool ended = false;
                for (int side = 0; side < 2 && !ended && i < polled; ++side) {
                    if (watched[2 + 2 * i + size_t(side)].revents == 0)
                        continue;
                    char buffer[65536];
                    const ssize_t n = ::read(links[i][side], buffer, sizeof buffer);
                    ended = n <= 0 || !writeAll(links[i][1 - side], buffer, size_t(n));
                }
                if (ended)
                    for (const int fd : links[i])
                        ::close(fd);
                else
                    open.push_back(links[i]);
            }
            links.swap(open);
        }
        for (const auto& link : links)
            for (const int fd : link)
                ::close(fd);
    }
    static bool writeAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    const QString m_server; // its number
    QString m_name;
    int m_listen = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_relay;
};

QList<QByteArray> recordsIn(QByteArray recording) {
    QBuffer buffer(&recording);
    buffer.open(QIODevice::ReadOnly);
    recording::Reader reader(buffer);
    recording::Reader::Item item;
    QList<QByteArray> records;
    while (reader.next(item))
        if (item.line && item.line->kind != recording::Line::Kind::Header)
            records << item.line->bytes;
    return records;
}

void say(const char* line) {
    std::puts(line);
    std::fflush(stdout);
}

} // namespace

class TstTermination : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void signalWithDialogOpen_data();
    void signalWithDialogOpen();
    void signalWithSerialLink_data();
    void signalWithSerialLink();
    void signalWithDialogOverLink();
    void signalWhileStarting();
    void signalEarlyInTheStart_data();
    void signalEarlyInTheStart();
    void brokenPipeIgnored();
    void withoutDisplay_data();
    void withoutDisplay();

private:
    XSession m_x;
    ProgramInX m_program{m_x};
};

void TstTermination::initTestCase() {
    QString why;
    QVERIFY2(m_x.start(&why), qPrintable(why));
}

void TstTermination::cleanup() {
    m_program.end();
}

void TstTermination::signalWithDialogOpen_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TstTermination::signalWithDialogOpen() {
    // The serial error dialog waits for an answer; the request ends the program anyway.
    QFETCH(int, signal);
    QVERIFY(m_program.start());
    m_program.typePort(u"/dev/ttyMISSING"_s);
    m_program.click(kButtonConnectRect.center());
    QVERIFY(m_x.waitForWindow(u"Tavrena"_s, 5000));
    ::kill(pid_t(m_program.process().processId()), signal);
    QCOMPARE(m_program.waitForEnd(5000), 0);
}

void TstTermination::signalWithSerialLink_data() {
    signalWithDialogOpen_data();
}

void TstTermination::signalWithSerialLink() {
    // The link is released as on "Konec": its lock file does not outlive the program.
    QFETCH(int, signal);
    FakeSerialDevice device;
    QVERIFY(device.isValid());
    const QSet<QString> before = serialLocks();
    QVERIFY(m_program.start());
    m_program.typePort(device.path());
    m_program.click(kButtonConnectRect.center());
    QVERIFY(device.write("APL_00'01\"000-------xx0\n"));
    QTest::qWait(500);
    QCOMPARE(m_x.waitForWindow(u"Tavrena"_s, 100), quint64(0)); // connected, no error
    const QSet<QString> held = locksOf(device, before);
    ::kill(pid_t(m_program.process().processId()), signal);
    QCOMPARE(m_program.waitForEnd(5000), 0);
    for (const QString& lock : held)
        QVERIFY2(!QFileInfo::exists(lock), qPrintable(lock));
    if (held.isEmpty())
        qInfo("no serial lock file was made on this machine");
}

void TstTermination::signalWithDialogOverLink() {
    // A handler's failure opens the error dialog while the serial link is held and recorded
    // to a slow disk. The request answers the dialog with OK, so the program ends as after OK
    // and its close: the link and its lock released, and the recording ending with the last
    // record taken (the dialog's other answer ends the program at once, losing what the
    // recorder still holds).
    FakeSerialDevice device;
    QVERIFY(device.isValid());
    SlowDisk disk;
    QVERIFY(disk.isValid());
    QList<QByteArray> sent;
    for (int i = 0; i < 400; ++i)
        sent << status::wholeRecord(i % 2 ? 'B' : 'A', false,
                                    "00'" + QByteArray::number(10 + i / 100) + "\"" +
                                        QByteArray::number(i % 100).rightJustified(3, '0'),
                                    "A-----A", '0');
    const QSet<QString> before = serialLocks();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TAVRENA_CHILD"_s, u"dialog-over-link"_s);
    env.insert(u"DEVICE"_s, device.path());
    env.insert(u"RECORD"_s, disk.path());
    env.insert(u"LAST"_s, QString::fromLatin1(sent.last()));
    child.setProcessEnvironment(env);
    tieToTest(child);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(5000));
    QCOMPARE(waitForLine(child, 15000).trimmed(), "connected"_ba);
    for (const QByteArray& r : sent)
        QVERIFY(device.write(r + '\n'));
    QCOMPARE(waitForLine(child, 15000).trimmed(), "dialog open"_ba);
    const QSet<QString> held = locksOf(device, before);

    ::kill(pid_t(child.processId()), SIGTERM);
    // The disk catches up once the program has left its event loop (or has ended).
    const QByteArray next = waitForLine(child, 10000).trimmed();
    const QByteArray recording = disk.readToEnd(10000);
    QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QList<QByteArray> records = recordsIn(recording);
    QVERIFY(!records.isEmpty());
    QCOMPARE(records.last(), sent.last());
    QCOMPARE(records, sent);
    for (const QString& lock : held)
        QVERIFY2(!QFileInfo::exists(lock), qPrintable(lock));
    QCOMPARE(next, "event loop ended"_ba);
}

void TstTermination::signalWhileStarting() {
    // The start waits on its display (one slow to answer, here held up by the test) before
    // any window exists. A request then is kept: once the display answers, the program comes
    // up and ends as on any request, with exit code 0.
    HeldDisplay display(m_x.display());
    QVERIFY(display.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, display.name());
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // The relay carries bytes, not the descriptors that shared-memory drawing passes beside
    // them: a window painted before the request is answered would wait for one for ever.
    env.insert(u"QT_XCB_NO_MITSHM"_s, u"1"_s);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    tieToTest(program);
    startProgram(program, ProgramInX::binary());
    QVERIFY(program.waitForStarted(5000));
    QVERIFY2(display.waitForCaller(15000), "the program never connected to its display");
    ::kill(pid_t(program.processId()), SIGTERM);
    QTest::qWait(200);
    QCOMPARE(program.state(), QProcess::Running);
    display.relay();
    const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(15000);
    const QByteArray output = program.readAll();
    QVERIFY2(ended, output.constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, output.constData());
}

void TstTermination::signalEarlyInTheStart_data() {
    // A request within the first tenth of a second of the program's own: while the libraries'
    // initializers run (held up here by a library of the test's for 400 ms, as on a loaded
    // machine), or wherever the start has got to with nothing held up. The delay counts from
    // the moment the libraries are loaded: the dynamic loader's work before it is the window
    // left uncovered (on this 2-core machine under load it alone took 50 to 300 ms).
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("holdMs");
    for (const int delay : {0, 50, 150, 300})
        QTest::addRow("%d ms into the libraries' initializers", delay) << delay << 400;
    for (const int delay : {0, 20, 50, 100, 150})
        QTest::addRow("%d ms after the libraries are loaded", delay) << delay << 0;
}

void TstTermination::signalEarlyInTheStart() {
    // The request is kept from the first code of the program's own and ends the start with
    // exit code 0; the program is never killed by it.
    QFETCH(int, delayMs);
    QFETCH(int, holdMs);
    const QString holdLibrary = qEnvironmentVariable("TAVRENA_HOLD_START");
    QVERIFY2(QFileInfo::exists(holdLibrary), qPrintable(holdLibrary));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LD_PRELOAD"_s, holdLibrary);
    env.insert(u"TAVRENA_HOLD_MS"_s, QString::number(holdMs));
    // A sanitized build's runtime would refuse to come after the preloaded library.
    env.insert(u"ASAN_OPTIONS"_s, env.value(u"ASAN_OPTIONS"_s) + u":verify_asan_link_order=0"_s);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setReadChannel(QProcess::StandardError);
    tieToTest(program);
    startProgram(program, ProgramInX::binary());
    QVERIFY(program.waitForStarted(10000));
    QElapsedTimer sinceExec;
    sinceExec.start();
    QByteArray err;
    qint64 loadedAt = -1; // when the libraries' initializers began
    const QDeadlineTimer deadline(30000);
    while ((loadedAt < 0 || sinceExec.elapsed() < loadedAt + delayMs) && !deadline.hasExpired() &&
           program.state() == QProcess::Running) {
        program.waitForReadyRead(1);
        err += program.readAllStandardError();
        if (loadedAt < 0 && err.contains("libraries initializing"))
            loadedAt = sinceExec.elapsed();
    }
    QVERIFY2(loadedAt >= 0, err.constData());
    ::kill(pid_t(program.processId()), SIGTERM);
    const qint64 sentAt = sinceExec.elapsed();
    qInfo("libraries loaded %lld ms after exec, SIGTERM %lld ms after that", loadedAt,
          sentAt - loadedAt);
    QVERIFY2(program.waitForFinished(30000), "still running 30 s after SIGTERM");
    err += program.readAllStandardError();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit,
             qPrintable(u"killed by signal %1 (SIGTERM %2 ms after the libraries loaded); %3"_s
                            .arg(program.exitCode())
                            .arg(sentAt - loadedAt)
                            .arg(QString::fromLocal8Bit(err))));
    QVERIFY2(program.exitCode() == 0, err.constData());
}

void TstTermination::brokenPipeIgnored() {
    QVERIFY(m_program.start());
    ::kill(pid_t(m_program.process().processId()), SIGPIPE);
    QTest::qWait(300);
    QCOMPARE(m_program.process().state(), QProcess::Running);
    ::kill(pid_t(m_program.process().processId()), SIGTERM);
    QCOMPARE(m_program.waitForEnd(5000), 0);
}

void TstTermination::withoutDisplay_data() {
    QTest::addColumn<QStringList>("env"); // NAME=value; NAME= removes it
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("says"); // with exit code 1, besides "no display"
    const QStringList none = {u"DISPLAY="_s, u"WAYLAND_DISPLAY="_s, u"QT_QPA_PLATFORM="_s};
    const QStringList x11 = {u"DISPLAY="_s};
    const QStringList console = {u"video"_s, u"render"_s};
    QTest::newRow("no display at all: every way, exit 1")
        << none << QStringList() << 1
        << (x11 + QStringList{u"WAYLAND_DISPLAY="_s, u"-platform eglfs"_s} + console);
    QTest::newRow("DISPLAY naming no server: our message, exit 1")
        << QStringList{u"DISPLAY=:999"_s, u"WAYLAND_DISPLAY="_s, u"QT_QPA_PLATFORM="_s}
        << QStringList() << 1 << x11;
    QTest::newRow("xcb asked for, no DISPLAY: our message, exit 1")
        << (none + QStringList{u"QT_QPA_PLATFORM=xcb"_s}) << QStringList() << 1 << x11;
    QTest::newRow("-display naming no server: our message, exit 1")
        << none << QStringList{u"-platform"_s, u"xcb"_s, u"-display"_s, u":998"_s} << 1
        << QStringList{u"DISPLAY=:998"_s};
    QTest::newRow("linuxfb without a framebuffer: the console's way, exit 1")
        << none << QStringList{u"-platform"_s, u"linuxfb:fb=/dev/tavrena-no-fb"_s} << 1
        << (console + QStringList{u"/dev/tavrena-no-fb"_s});
    QTest::newRow("eglfs without a DRM device: the console's way, exit 1")
        << none << QStringList{u"--fullscreen"_s, u"-platform"_s, u"eglfs"_s} << 1
        << (console + QStringList{u"/dev/dri"_s});
    QTest::newRow("offscreen needs no display: runs")
        << (none + QStringList{u"QT_QPA_PLATFORM=offscreen"_s}) << QStringList() << 0
        << QStringList();
    QTest::newRow("-platform among ours: runs")
        << none
        << QStringList{u"-platform"_s, u"offscreen"_s, u"--fullscreen"_s, u"--screen"_s, u"1"_s}
        << 0 << QStringList();
}

void TstTermination::withoutDisplay() {
    QFETCH(QStringList, env);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, says);
    if (args.contains(u"eglfs"_s) &&
        !QDir(u"/dev/dri"_s).entryList({u"card*"_s}, QDir::System).isEmpty())
        QSKIP("this machine has a DRM device: eglfs may find a screen");
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env) {
        const QString name = kv.section(u'=', 0, 0);
        const QString value = kv.section(u'=', 1);
        if (value.isEmpty())
            e.remove(name);
        else
            e.insert(name, value);
    }
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::MergedChannels);
    tieToTest(p);
    startProgram(p, ProgramInX::binary(), args);
    QVERIFY(p.waitForStarted());
    if (exitCode == 0) {
        QVERIFY(!p.waitForFinished(1500)); // still running: it has its window
        ::kill(pid_t(p.processId()), SIGTERM);
    }
    QVERIFY(p.waitForFinished(10000));
    const QByteArray out = p.readAll();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == exitCode, out.constData());
    if (exitCode == 1) {
        QVERIFY2(out.contains("no display"), out.constData());
        for (const QString& word : says)
            QVERIFY2(out.contains(word.toLocal8Bit()),
                     qPrintable(word + u" not in:\n"_s + QString::fromLocal8Bit(out)));
        QVERIFY2(!out.contains("Reinstalling"), out.constData());
    }
}

namespace {
// The child of signalWithDialogOverLink: a board on the fake device at DEVICE recording to
// RECORD, ended as the program ends (its recorder's last records written after the event
// loop). Once it has taken the record LAST, a handler fails and its error dialog opens.
int dialogOverLinkChild() {
    QString error;
    std::unique_ptr<Recorder> recorder = Recorder::open(qEnvironmentVariable("RECORD"), error);
    if (!recorder)
        return 4;
    TForm1 form;
    RecordingTone tone;
    form.setTone(&tone);
    form.setRecorder(recorder.get());
    if (!closeOnTermination(form))
        return 5;
    form.show();
    form.ComboBox_port->setCurrentText(qEnvironmentVariable("DEVICE"));
    form.Button_connect->click();
    if (!form.SdpoSerial1->Active())
        return 6;
    say("connected");
    const QByteArray last = qgetenv("LAST");
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &form, [&] {
        if (form.board().recordA() != last && form.board().recordB() != last)
            return;
        watch.stop();
        QTimer::singleShot(100, &form, [] {
            if (QApplication::activeModalWidget())
                say("dialog open");
        });
        guarded([] { throw PlatformError(u"The device reports a fault"_s); });
    });
    watch.start(10);
    const int code = QApplication::exec();
    say("event loop ended");
    form.setRecorder(nullptr);
    // However long the test takes to start reading the disk: closing alone would give up on
    // the writer after 2 s.
    recorder->flush();
    recorder.reset();
    return code;
}

int child(const QString& scenario) {
    if (scenario == u"dialog-over-link"_s)
        return dialogOverLinkChild();
    return noChild(scenario);
}
} // namespace

TAVRENA_TEST_MAIN(TstTermination, child)
#include "tst_termination.moc"
