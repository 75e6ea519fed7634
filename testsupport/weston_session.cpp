/*
 * Runs a headless weston for a test, points client programs at it and reads back pictures of its
 * output. One temporary folder ties the parts together: it holds the compositor's socket, its log
 * and the screenshots, and clients find the socket through the environment built here. start() has
 * to succeed before programs are launched or pictures taken, as it returns true only once the
 * socket exists.
 */
#include "testsupport/weston_session.h"

#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

namespace tavrena::test {

namespace {

// Looked up inside XDG_RUNTIME_DIR, so sessions running side by side can share the name: each has
// its own folder.
const QString kSocket = QStringLiteral("tavrena-wayland");

} // namespace

WestonSession::~WestonSession() {
    if (m_weston.state() != QProcess::NotRunning) {
        m_weston.terminate();
        if (!m_weston.waitForFinished(3000)) {
            m_weston.kill();
            m_weston.waitForFinished(1000);
        }
    }
}

QProcessEnvironment WestonSession::clientEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocket);
    // Without DISPLAY a client cannot fall back to an X server of the machine running the test.
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

bool WestonSession::start(QString* why) {
    const auto fail = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!m_runtime.isValid())
        return fail(QStringLiteral("no runtime folder"));
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = clientEnvironment();
    // Weston is to create this socket, not to connect to it as a client would.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_weston.setProcessEnvironment(env);
    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    m_weston.setStandardOutputFile(m_runtime.filePath(QStringLiteral("weston.log")));
    tieToTest(m_weston);
    // --debug lets weston-screenshooter take pictures; --idle-time=0 keeps the output lit.
    m_weston.start(QStringLiteral("weston"),
                   {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                    QStringLiteral("--width=%1").arg(m_size.width()),
                    QStringLiteral("--height=%1").arg(m_size.height()),
                    QStringLiteral("--shell=desktop-shell.so"),
                    QStringLiteral("--socket=") + kSocket, QStringLiteral("--idle-time=0"),
                    QStringLiteral("--debug"), QStringLiteral("--no-config")});
    if (!m_weston.waitForStarted(5000))
        return fail(QStringLiteral("weston did not start (tools/install-deps.sh installs it)"));
    const QString socket = m_runtime.filePath(kSocket);
    // Looks up to 200 times, 50 ms apart, so for about 10 s. waitForFinished serves as the pause
    // and cuts the wait short when weston exits.
    for (int i = 0; i < 200 && !QFileInfo::exists(socket); ++i) {
        if (m_weston.waitForFinished(50))
            break;
    }
    if (!QFileInfo::exists(socket)) {
        QFile log(m_runtime.filePath(QStringLiteral("weston.log")));
        log.open(QIODevice::ReadOnly);
        return fail(QStringLiteral("weston made no socket: ") +
                    QString::fromLocal8Bit(log.readAll().right(2000)));
    }
    return true;
}

std::unique_ptr<QProcess> WestonSession::launch(const QString& program,
                                                const QStringList& args) const {
    QProcessEnvironment env = clientEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return launchProgram(env, program, args);
}

QImage WestonSession::grab(QString* why) const {
    const QDir shots(m_runtime.filePath(QStringLiteral("shots")));
    QDir().mkpath(shots.path());
    QProcess p;
    p.setProcessEnvironment(clientEnvironment());
    p.setWorkingDirectory(shots.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    tieToTest(p);
    p.start(QStringLiteral("weston-screenshooter"), {});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
        p.kill();
        if (why)
            *why = QStringLiteral("weston-screenshooter failed: ") +
                   QString::fromLocal8Bit(p.readAll());
        return {};
    }
    QImage image;
    // The tool names its picture itself, so any PNG in the folder is taken. Removing it leaves the
    // next grab with only its own.
    for (const QFileInfo& shot : shots.entryInfoList({QStringLiteral("*.png")}, QDir::Files)) {
        image.load(shot.absoluteFilePath());
        QFile::remove(shot.absoluteFilePath());
    }
    if (image.isNull() && why)
        *why = QStringLiteral("weston-screenshooter left no picture");
    // countColour and inkBox read scan lines as QRgb, which needs 32-bit pixels; a null image
    // stays null here.
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace tavrena::test
