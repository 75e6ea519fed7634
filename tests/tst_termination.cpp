// The real program asked to end from outside: termination signals with a dialog open or a
// serial link held, and a start without any display.

#include "testsupport/fake_serial_device.h"
#include "testsupport/testsupport.h"
#include "testsupport/x_session.h"
#include "window/constants.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <csignal>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

const QString kTitle = QString::fromUtf8(kWindowCaption);

QString scoreboard() {
    return qEnvironmentVariable("TAVRENA_BINARY");
}

// Serial lock files in the folders where serial ports are locked.
QSet<QString> serialLocks() {
    QSet<QString> found;
    for (const char* folder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"})
        for (const QFileInfo& f :
             QDir(QString::fromLatin1(folder)).entryInfoList({u"LCK..*"_s}, QDir::Files))
            found << f.absoluteFilePath();
    return found;
}

} // namespace

class TstTermination : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void signalWithDialogOpen_data();
    void signalWithDialogOpen();
    void signalWithSerialLink_data();
    void signalWithSerialLink();
    void brokenPipeIgnored();
    void withoutDisplay_data();
    void withoutDisplay();

private:
    bool startScoreboard();
    void typePort(const QString& text);
    int waitForEnd(int timeoutMs);
    XSession m_x;
    std::unique_ptr<QProcess> m_app;
    quint64 m_window = 0;
};

void TstTermination::initTestCase() {
    QString why;
    QVERIFY2(m_x.start(&why), qPrintable(why));
}

bool TstTermination::startScoreboard() {
    m_app = m_x.launch(scoreboard());
    m_window = m_x.waitForWindow(kTitle);
    QTest::qWait(300);
    if (m_window)
        m_x.activate(m_window);
    return m_window != 0;
}

void TstTermination::typePort(const QString& text) {
    m_x.click(m_window, QPoint(kComboBoxPortRect.x() + 15, kComboBoxPortRect.center().y()));
    m_x.key(u"ctrl+a"_s);
    m_x.typeText(text);
}

int TstTermination::waitForEnd(int timeoutMs) {
    if (!m_app->waitForFinished(timeoutMs))
        return -1;
    return m_app->exitStatus() == QProcess::NormalExit ? m_app->exitCode() : -1;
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
    QVERIFY(startScoreboard());
    typePort(u"/dev/ttyMISSING"_s);
    m_x.click(m_window, kButtonConnectRect.center());
    QVERIFY(m_x.waitForWindow(u"Tavrena"_s, 5000));
    ::kill(pid_t(m_app->processId()), signal);
    QCOMPARE(waitForEnd(5000), 0);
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
    QVERIFY(startScoreboard());
    typePort(device.path());
    m_x.click(m_window, kButtonConnectRect.center());
    QVERIFY(device.write("APL_00'01\"000-------xx0\n"));
    QTest::qWait(500);
    QCOMPARE(m_x.waitForWindow(u"Tavrena"_s, 100), quint64(0)); // connected, no error
    // This device's locks only: other programs may lock their own ports meanwhile.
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
    ::kill(pid_t(m_app->processId()), signal);
    QCOMPARE(waitForEnd(5000), 0);
    for (const QString& lock : held)
        QVERIFY2(!QFileInfo::exists(lock), qPrintable(lock));
    if (held.isEmpty())
        qInfo("no serial lock file was made on this machine");
}

void TstTermination::brokenPipeIgnored() {
    QVERIFY(startScoreboard());
    ::kill(pid_t(m_app->processId()), SIGPIPE);
    QTest::qWait(300);
    QCOMPARE(m_app->state(), QProcess::Running);
    ::kill(pid_t(m_app->processId()), SIGTERM);
    QCOMPARE(waitForEnd(5000), 0);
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
    startProgram(p, scoreboard(), args);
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

TAVRENA_TEST_MAIN(TstTermination, noChild)
#include "tst_termination.moc"
