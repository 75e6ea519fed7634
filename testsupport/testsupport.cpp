/*
 * Drives the programs under test from the outside and answers the dialogs that the test's own
 * process opens. The launchers build on one another: programCommand puts the emulator's words
 * before a program, startProgram runs the result, and startBoardWithFeed, launchProgram and
 * runChild call tieToTest before they start anything. Whatever they learn comes back through a
 * pipe (waitForLine, the child's output) or through the board's web feed. The waits are bounded by
 * deadlines, so a silent program gives an empty result instead of a hang.
 */
#include "testsupport/testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace tavrena::test {

// Returns at once; the answering happens later, in a timer that polls for an active modal box
// while the dialog runs its own event loop. The timer belongs to qApp and its handler holds its
// own share of the record, so neither depends on this object staying alive.
DialogAnswerer::DialogAnswerer(QString buttonText, int timeoutMs, std::function<void()> onShown)
    : m_seen(std::make_shared<DialogSeen>()) {
    auto* poll = new QTimer(qApp);
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    auto seen = m_seen;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, seen, buttonText, onShown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (deadline->hasExpired())
                poll->deleteLater();
            return;
        }
        // Stopped before the callback and the click: either may run events, and another tick would
        // answer the same box twice.
        poll->stop();
        poll->deleteLater();
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        if (onShown)
            onShown();
        // This path returns before the loop below, so `buttons` stays empty after an Escape.
        if (buttonText == QStringLiteral("<Esc>")) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            QString t = b->text();
            // Drops the mnemonic mark, so that "&Yes" is matched and recorded as "Yes".
            t.remove(u'&');
            seen->buttons << t;
            if (t == buttonText)
                target = b;
        }
        // With no button of that text the box is still closed, so its exec() returns and the test
        // can fail on what was recorded.
        if (target)
            target->click();
        else
            box->reject();
    });
    poll->start(5);
    m_poll = poll;
}

DialogAnswerer::~DialogAnswerer() {
    // The pointer is null once the timer has deleted itself. deleteLater only acts when control
    // returns to the event loop, so the timer still exists for the stop that follows.
    if (m_poll)
        m_poll->deleteLater();
    if (m_poll)
        m_poll->stop();
}

void spin(int ms) {
    // A real event loop, idle between events, so that waiting costs no CPU of its own.
    QEventLoop loop;
    // Qt's default coarse timer may be some 5% off; the precise one keeps short waits close to
    // `ms`.
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// A condition that already holds returns without waiting. `done` is called about every 2 ms and
// once more at the end, so it must bear being repeated.
bool spinUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        spin(2);
    return done();
}

// Takes the number from a line such as "VmRSS: 20480 kB" and divides it by 1024, which gives 20.
// The result is 0 where the file or the line does not exist.
double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& l : status.readAll().split('\n'))
            if (l.startsWith("VmRSS:"))
                return l.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

#ifndef _WIN32
// Counts all threads of this process but not its children. Seconds and microseconds are summed
// apart: 1 s + 2 s and 700000 us + 600000 us make 4.3.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
#endif

} // namespace tavrena::test

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdio>

namespace tavrena::test {

QString boardBinary() {
    return qEnvironmentVariable("TAVRENA_BINARY");
}

QString simBinary() {
    if (qEnvironmentVariableIsSet("TAVRENA_SIM"))
        return qEnvironmentVariable("TAVRENA_SIM");
    // With the board at /b/board this gives /b/sim/tavrena-sim.
    return QFileInfo(boardBinary()).dir().filePath(QStringLiteral("sim/tavrena-sim"));
}

// An unset emulator splits into an empty list, so the program itself comes first. The result
// therefore has at least one element, which startProgram relies on when it takes the first.
QStringList programCommand(const QString& program, const QStringList& args) {
    return QProcess::splitCommand(qEnvironmentVariable("TAVRENA_EMULATOR")) + QStringList{program} +
           args;
}

bool underEmulator() {
    return !qEnvironmentVariableIsEmpty("TAVRENA_EMULATOR");
}

int scaledMs(int ms) {
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("TAVRENA_TIME_SCALE", &ok);
    // Unset, unreadable or a scale of 1 or less leaves `ms` as it is; 20000 at a scale of 5
    // becomes 100000.
    return ok && scale > 1 ? ms * scale : ms;
}

void startProgram(QProcess& process, const QString& program, const QStringList& args) {
    QStringList command = programCommand(program, args);
    const QString first = command.takeFirst();
    process.start(first, command);
}

// Port 0 lets the system choose. The server closes on return, which frees the port for the program
// to be started; a failed listen gives 0.
quint16 freeTcpPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

quint16 startBoardWithFeed(QProcess& board, const QStringList& args) {
    const quint16 port = freeTcpPort();
    if (port == 0)
        return 0;
#ifdef Q_OS_UNIX
    // A process has one modifier, so setting another would replace the caller's.
    if (!board.childProcessModifier())
#endif
        tieToTest(board);
    startProgram(
        board, boardBinary(),
        args + QStringList{QStringLiteral("--web"), QStringLiteral("127.0.0.1:%1").arg(port)});
    // Compared byte for byte with a line as read, hence the newline at its end.
    const QByteArray expected =
        QStringLiteral("web page: http://127.0.0.1:%1/\n").arg(port).toLatin1();
    // One deadline covers both the start and the lines read after it.
    QDeadlineTimer deadline(scaledMs(20000));
    board.waitForStarted(int(deadline.remainingTime()));
    while (!deadline.hasExpired()) {
        const QByteArray line = waitForLine(board, int(qMax<qint64>(1, deadline.remainingTime())));
        if (line == expected)
            return port;
        // A blank line would still hold its newline, so empty means that the board ended or the
        // time ran out. Other lines are passed over.
        if (line.isEmpty())
            break;
    }
    return 0;
}

QJsonObject feedJson(quint16 port, const QByteArray& path, int timeoutMs, const QString& host) {
    QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(
        host.isEmpty() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(host), port);
    if (!socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
        return {};
    // Asking the server to close marks the end of the answer: the loop below reads until the
    // connection drops.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        answer += socket.readAll();
    }
    // Picks up bytes that arrived together with the disconnect.
    answer += socket.readAll();
    // The body starts 4 bytes on, after the blank line that ends the headers. A body cut short
    // does not parse and so gives an empty object.
    const qsizetype body = answer.indexOf("\r\n\r\n");
    return body < 0 ? QJsonObject() : QJsonDocument::fromJson(answer.mid(body + 4)).object();
}

QJsonObject feedState(quint16 port, int timeoutMs, const QString& host) {
    return feedJson(port, "/state", timeoutMs, host);
}

std::unique_ptr<QProcess> launchProgram(const QProcessEnvironment& env, const QString& program,
                                        const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    // Its messages reach the test's own error output through a pipe of the test, never
    // through an inherited descriptor that could outlive the test.
    QProcess* raw = p.get();
    QObject::connect(raw, &QProcess::readyReadStandardError, raw, [raw] {
        const QByteArray text = raw->readAllStandardError();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    });
    // Must come before the start to have an effect on the child.
    tieToTest(*p);
    startProgram(*p, program, args);
    // The process is returned whether or not it started, so the caller checks its state.
    p->waitForStarted(5000);
    return p;
}

QByteArray waitForLine(QProcess& process, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!process.canReadLine() && process.state() == QProcess::Running && !deadline.hasExpired())
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    // Lines left in the buffer by a process that has ended are still handed out, one a call. A
    // last piece without a newline counts as no line.
    return process.canReadLine() ? process.readLine() : QByteArray();
}

QString offscreenScreen(const QString& folder, const QSize& size) {
    QString config = QDir(folder).filePath(QStringLiteral("screen.json"));
    // Qt ends the platform's argument at a colon: a path with a drive letter (Windows) is
    // replaced by a file named from the test's working folder.
    if (config.contains(u':'))
        config = QStringLiteral("offscreen-%1x%2.json").arg(size.width()).arg(size.height());
    QFile f(config);
    const QByteArray json =
        QStringLiteral("{\"screens\": [{\"name\": \"s\", \"x\": 0, \"y\": 0, \"width\": %1, "
                       "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
            .arg(size.width())
            .arg(size.height())
            .toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(json) != json.size())
        return QString();
    return QStringLiteral("QT_QPA_PLATFORM=offscreen:configfile=") + config;
}

// Passed to TAVRENA_TEST_MAIN as `childFn`, it makes a run with TAVRENA_CHILD set end with exit
// code 3 instead of running the tests.
int noChild(const QString&) {
    return 3;
}

ChildResult runChild(const QString& scenario, int timeoutMs, const QStringList& extraEnv) {
    ChildResult result;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVRENA_CHILD"), scenario);
    // Splits at the first '=' only, because a value may hold more: offscreenScreen's
    // "QT_QPA_PLATFORM=offscreen:configfile=..." keeps "offscreen:configfile=..." whole.
    for (const QString& kv : extraEnv)
        env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    tieToTest(child);
    QElapsedTimer clock;
    clock.start();
    startProgram(child, QCoreApplication::applicationFilePath());
    result.finished = child.waitForFinished(timeoutMs);
    result.elapsedMs = clock.elapsed();
    // The second wait lets the killed child be collected, so that its exit status and remaining
    // output can be read below.
    if (!result.finished) {
        child.kill();
        child.waitForFinished();
    }
    result.exitCode = child.exitCode();
    result.crashed = child.exitStatus() == QProcess::CrashExit;
    result.output = child.readAll();
    return result;
}

} // namespace tavrena::test
