#include "testsupport/x_session.h"

#include "testsupport/testsupport.h"
#include "testsupport/x_probe.h"
#include "testsupport/xwd_image.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>

namespace tavrena::test {

XSession::XSession() {
    // The server and the window manager die with the test, and write nowhere that CTest
    // reads: the server's output is the number of its display, the window manager's goes to
    // a file that a failed start reports.
    for (QProcess* p : {&m_xvfb, &m_wm})
        tieToTest(*p);
    m_xvfb.setStandardErrorFile(QProcess::nullDevice());
    m_wm.setProcessChannelMode(QProcess::MergedChannels);
    m_wm.setStandardOutputFile(wmOutput());
}

XSession::~XSession() {
    m_readyProbe.reset(); // while its server is still there
    for (QProcess* p : {&m_wm, &m_xvfb}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(1000);
        }
    }
}

bool XSession::start(QString* why) {
    // The server picks a free display itself and writes its number once it listens: sessions
    // started at the same moment, by this test or by another, never share a server. It must
    // not reset when its first client leaves: a client still connecting then (the window
    // manager while the first xprop comes and goes) is dropped.
    QStringList args{QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset")};
    for (qsizetype i = 0; i < m_screens.size(); ++i)
        args << QStringLiteral("-screen") << QString::number(i) << m_screens[i];
    m_xvfb.setReadChannel(QProcess::StandardOutput);
    m_xvfb.start(QStringLiteral("Xvfb"),
                 args << QStringLiteral("-nolisten") << QStringLiteral("tcp"));
    if (!m_xvfb.waitForStarted(5000)) {
        if (why)
            *why = QStringLiteral("Xvfb cannot be started");
        return false;
    }
    bool ok = false;
    const int n = waitForLine(m_xvfb, 15000).trimmed().toInt(&ok);
    if (!ok || n < 0) {
        if (why)
            *why = QStringLiteral("Xvfb named no display");
        return false;
    }
    m_display = n;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display());
    m_wm.setProcessEnvironment(env);
    m_wm.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_wm.waitForStarted(5000)) {
        if (why)
            *why = QStringLiteral("openbox cannot be started");
        return false;
    }
    // Up to 15 s: on a loaded machine, or under the sanitizers, openbox can take a while.
    // Openbox announces itself before it handles requests to map, and drops those that come
    // in between: it is ready once it frames a window of our own.
    QElapsedTimer clock;
    clock.start();
    QString failure = QStringLiteral("the window manager did not announce itself in 15 s");
    while (clock.elapsed() < 15000 && m_wm.state() == QProcess::Running) {
        if (run(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains("window id")) {
            const qint64 announced = clock.elapsed();
            // The connection stays for the session: the next client to connect would get its
            // window numbers, and the manager, still letting the probe's window go, would
            // take that client's first window for it.
            m_readyProbe = std::make_unique<XProbe>(display());
            if (m_readyProbe->windowManagerFrames(int(qMax(1000, 15000 - clock.elapsed()))))
                return true;
            failure = QStringLiteral("the window manager announced itself after %1 ms but "
                                     "framed no window of ours by %2 ms")
                          .arg(announced)
                          .arg(clock.elapsed());
            break;
        }
        m_wm.waitForFinished(50);
    }
    if (m_wm.state() != QProcess::Running) {
        QFile log(wmOutput());
        log.open(QIODevice::ReadOnly);
        failure = QStringLiteral("the window manager ended (exit code %1) after %2 ms: %3")
                      .arg(m_wm.exitCode())
                      .arg(clock.elapsed())
                      .arg(QString::fromLocal8Bit(log.readAll().trimmed()));
    }
    if (why)
        *why = failure;
    return false;
}

QByteArray XSession::run(const QString& program, const QStringList& args, int* exitCode,
                         int timeoutMs) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display());
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());
    tieToTest(p);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

std::unique_ptr<QProcess> XSession::launch(const QString& program, const QStringList& args,
                                           const QStringList& extraEnv) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display());
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    for (const QString& kv : extraEnv)
        env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    return launchProgram(env, program, args);
}

quint64 XSession::waitForWindow(const QString& title, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    while (clock.elapsed() < timeoutMs) {
        const QByteArray out = run(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), pattern});
        const QList<QByteArray> ids = out.split('\n');
        for (const QByteArray& id : ids) {
            bool ok = false;
            const quint64 w = id.trimmed().toULongLong(&ok);
            if (ok && windowTitle(w) == title)
                return w;
        }
        QThread::msleep(50);
    }
    return 0;
}

bool XSession::windowExists(quint64 window) const {
    int rc = 1;
    run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)}, &rc);
    return rc == 0;
}

QString XSession::windowTitle(quint64 window) const {
    int rc = 1;
    const QByteArray out = run(QStringLiteral("xdotool"),
                               {QStringLiteral("getwindowname"), QString::number(window)}, &rc);
    return rc == 0 ? QString::fromUtf8(out).chopped(out.endsWith('\n') ? 1 : 0) : QString();
}

QPoint XSession::clientOrigin(quint64 window) const {
    const QByteArray out =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    QPoint origin;
    for (const QByteArray& line : out.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.startsWith("Absolute upper-left X:"))
            origin.setX(l.mid(22).trimmed().toInt());
        else if (l.startsWith("Absolute upper-left Y:"))
            origin.setY(l.mid(22).trimmed().toInt());
    }
    return origin;
}

void XSession::click(quint64 window, QPoint clientPos) const {
    const QPoint at = clientOrigin(window) + clientPos;
    const QString xdotool = QStringLiteral("xdotool");
    const QString move = QStringLiteral("mousemove");
    const QString sync = QStringLiteral("--sync");
    // Come in from outside, as a hand would: a new window under a pointer that has not
    // moved gets no enter event, and its first press can go astray.
    run(xdotool, {move, sync, QStringLiteral("1"), QStringLiteral("1")});
    run(xdotool, {move, sync, QString::number(at.x()), QString::number(at.y())});
    QThread::msleep(100);
    run(xdotool, {QStringLiteral("click"), QStringLiteral("1")});
}

void XSession::typeText(const QString& text) const {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

void XSession::key(const QString& keys) const {
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

void XSession::activate(quint64 window) const {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
}

QImage XSession::grab(quint64 window) const {
    const QStringList where = window ? QStringList{QStringLiteral("-id"), QString::number(window)}
                                     : QStringList{QStringLiteral("-root")};
    return imageFromXwd(run(QStringLiteral("xwd"), where + QStringList{QStringLiteral("-silent")}));
}

void XSession::keep(const QImage& image, const QString& name) const {
    QDir().mkpath(QStringLiteral("e2e-shots"));
    image.save(QStringLiteral("e2e-shots/%1.png").arg(name));
}

int countColour(const QImage& image, const QRect& rect, const QColor& colour, int tolerance) {
    int count = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = line[x];
            if (std::abs(qRed(p) - colour.red()) <= tolerance &&
                std::abs(qGreen(p) - colour.green()) <= tolerance &&
                std::abs(qBlue(p) - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

QRect inkBox(const QImage& shot, const QRect& area) {
    QRect box;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(line[x]) > 40)
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

} // namespace tavrena::test
