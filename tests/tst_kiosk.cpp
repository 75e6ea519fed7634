// The board on a screen without a desktop, as a kiosk shows it: full screen as a client of a
// headless Wayland compositor, and on Qt's VNC platform with Qt's options among ours; each
// read back as pixels while records arrive over the LAN.

#include "core/status_record.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"
#include "testsupport/vnc_grab.h"
#include "testsupport/weston_session.h"
#include "testsupport/x_session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcessEnvironment>
#include <QTest>
#include <functional>

using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

const QColor kYellow(255, 255, 0); // lane A's digits
const QColor kLime(0, 255, 0);     // lane B's digits
const QColor kCyan(0, 255, 255);   // yellow with red and blue swapped

QString scoreboard() {
    return qEnvironmentVariable("TAVRENA_BINARY");
}

// What keeps `shot` from being the board full screen with both lanes' digits; empty when
// nothing does.
QString notTheBoard(const QImage& shot) {
    if (shot.isNull())
        return u"no picture"_s;
    const int w = shot.width();
    const int h = shot.height();
    // Nothing of a desktop (panel, wallpaper) or of the control row around the lanes.
    if (!inkBox(shot, QRect(0, 0, w, 40)).isEmpty())
        return u"ink along the top (a panel or the control row)"_s;
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(w - 30, 0), QPoint(0, h - 30), QPoint(w - 30, h - 30)})
        if (!inkBox(shot, QRect(corner, QSize(30, 30))).isEmpty())
            return u"ink in a corner: the board does not cover the screen"_s;
    const QRect top(0, 0, w, h / 2);
    const QRect bottom(0, h / 2, w, h - h / 2);
    const int yellow = countColour(shot, top, kYellow, 60);
    const int lime = countColour(shot, bottom, kLime, 60);
    if (yellow < w * h / 200 || lime < w * h / 200)
        return u"%1 yellow pixels above, %2 lime below"_s.arg(yellow).arg(lime);
    if (const int cyan = countColour(shot, shot.rect(), kCyan, 60); cyan > 0)
        return u"%1 cyan pixels: red and blue swapped"_s.arg(cyan);
    const QRect a = inkBox(shot, top);
    if (a.width() < w / 2)
        return u"lane A's digits span %1 of %2 pixels"_s.arg(a.width()).arg(w);
    return {};
}

void keepShot(const QImage& shot, const QString& name) {
    QDir().mkpath(u"e2e-shots"_s);
    shot.save(u"e2e-shots/%1.png"_s.arg(name));
}

} // namespace

class TstKiosk : public QObject {
    Q_OBJECT
private slots:
    void waylandFullScreen();
    void vncFullScreen();

private:
    void showsTheBoard(QProcess& board, const std::function<QImage(QString*)>& grab,
                       const QString& name);
};

// Sends both lanes' records to the board (device ID 3) while `grab` looks, until a picture
// shows the board full screen or a minute has passed; then ends the board.
void TstKiosk::showsTheBoard(QProcess& board, const std::function<QImage(QString*)>& grab,
                             const QString& name) {
    UdpSender sender;
    const QDeadlineTimer deadline(60000);
    QImage shot;
    QString wrong;
    QString why;
    do {
        for (int i = 0; i < 5; ++i) {
            sender.send(8654,
                        tavrena::status::wholeRecord('A', false, "00'12\"345", "-------", '3'));
            sender.send(8654,
                        tavrena::status::wholeRecord('B', false, "00'07\"890", "-------", '3'));
            QTest::qWait(100);
        }
        shot = grab(&why);
        wrong = notTheBoard(shot);
    } while (!wrong.isEmpty() && !deadline.hasExpired() && board.state() == QProcess::Running);
    keepShot(shot, name);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong + u" "_s + why));
    QCOMPARE(shot.size(), QSize(1280, 800));
    board.terminate();
    QVERIFY(board.waitForFinished(10000));
    QCOMPARE(board.exitCode(), 0);
}

void TstKiosk::waylandFullScreen() {
    // Under weston's desktop shell, whose panel and wallpaper show wherever the board does not.
    WestonSession weston(QSize(1280, 800));
    QString why;
    QVERIFY2(weston.start(&why), qPrintable(why));
    // A sanitized board on Wayland: a library that the platform loads and unloads before the
    // exit leaves 128 bytes that the leak report cannot name (its module is gone by then), so
    // no suppression can match them; the board's own leaks are checked on X, VNC and offscreen.
    const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    if (!sanitizer.isNull())
        qputenv("ASAN_OPTIONS", sanitizer + ":detect_leaks=0");
    auto board = weston.launch(scoreboard(), {u"--fullscreen"_s, u"--lan"_s, u"--id"_s, u"3"_s});
    if (!sanitizer.isNull())
        qputenv("ASAN_OPTIONS", sanitizer);
    showsTheBoard(
        *board, [&](QString* reason) { return weston.grab(reason); }, u"kiosk-wayland"_s);
}

void TstKiosk::vncFullScreen() {
    // Qt's own options among ours, as a kiosk's start line may have them; no display at all.
    const quint16 port = freeTcpPort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1StringView(name));
    auto board =
        launchProgram(env, scoreboard(),
                      {u"--fullscreen"_s, u"-platform"_s, u"vnc:size=1280x800:port=%1"_s.arg(port),
                       u"--lan"_s, u"--id"_s, u"3"_s});
    showsTheBoard(
        *board, [&](QString* reason) { return grabVnc(port, 30000, reason); }, u"kiosk-vnc"_s);
}

TAVRENA_TEST_MAIN(TstKiosk, noChild)
#include "tst_kiosk.moc"
