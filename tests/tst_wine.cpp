// The Windows program, as shipped, under Wine in a real X session with a window manager:
// its window and captions, records over UDP from this machine's simulator and over COM9 (a
// pseudo-terminal behind Wine's COM name), "Konec", a missing COM7, and the requests to end
// it from outside while its error dialog is open; and the installer: a silent installation,
// the board started from its Start-menu entry, and a silent uninstallation that leaves
// nothing behind. Built with TAVRENA_WINE_EXE set (see tools/windows.sh test); WINEPREFIX
// names a prefix made beforehand.

#include "testsupport/fake_serial_device.h"
#include "testsupport/testsupport.h"
#include "testsupport/x_session.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <utility>

using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

const QString kTitle = u"Tavrena verze 1.03"_s;
const QColor kYellow(255, 255, 0);
const QColor kLime(0, 255, 0);
const QColor kGrey(128, 128, 128);
// Designed places in the 1029 x 700 client area.
const QRect kLaneA(8, 56, 1011, 306);
const QRect kLaneB(8, 368, 1011, 306);
const QPoint kKonec(952 + 33, 7 + 12);
const QPoint kPortBox(880 + 25, 8 + 11);
const QPoint kConnectCom(744 + 53, 7 + 12);
// Where the installer puts the program, its Start-menu entries and its entry in "Apps".
const QString kInstalled = u"C:\\Program Files\\Tavrena"_s;
const QString kStartMenu = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Tavrena"_s;
const QString kUninstallKey =
    u"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrena"_s;

QString wineExe() {
    return qEnvironmentVariable("TAVRENA_WINE_EXE");
}
QString probeExe() {
    return qEnvironmentVariable("TAVRENA_WINE_PROBE");
}
QString dosDevice(const QString& name) {
    return QDir(qEnvironmentVariable("WINEPREFIX")).filePath(u"dosdevices/"_s + name);
}
QString setupExe() {
    return qEnvironmentVariable("TAVRENA_WINE_SETUP");
}
// The Linux path of a path on Wine's drive C:.
QString onDriveC(QString windowsPath) {
    windowsPath.replace(u'\\', u'/');
    return QDir(qEnvironmentVariable("WINEPREFIX")).filePath(u"drive_c/"_s + windowsPath.mid(3));
}
// Every path on drive C: but the temporary folders and Windows' own, which Wine writes to
// as it runs.
QStringList driveCListing() {
    const QString root = onDriveC(u"C:\\"_s);
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next().mid(root.size());
        if (!path.startsWith(u"/windows"_s, Qt::CaseInsensitive) &&
            !path.contains(u"/Temp"_s, Qt::CaseInsensitive))
            paths << path;
    }
    paths.sort();
    return paths;
}

} // namespace

class TstWine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowAndCaptions();
    void lanRecordsFromTheSimulator();
    void serialRecordsOnCom9();
    void missingCom7();
    void endRequestsWithDialogOpen_data();
    void endRequestsWithDialogOpen();
    void installerInstallsRunsAndUninstalls();
    void uninstallWhileTheBoardRuns();

private:
    struct Board {
        std::unique_ptr<QProcess> process;
        quint64 window = 0;
    };
    // The program started under Wine with `args`, its window shown.
    Board start(const QStringList& args);
    // The board started as Windows' Start menu does, from its shortcut, its window shown.
    Board startFromStartMenu();
    // The values of the installer's Uninstall key, by name; empty when there is none.
    QMap<QString, QString> uninstallEntry();
    // Runs a command line as Windows runs a registered one; its exit code.
    int runCommandLine(const QString& commandLine, int timeoutMs);
    // Installs silently (after removing a copy an earlier run left); false when it failed.
    bool installSilently(QString* why);
    // Uninstalls silently as "Apps" does, through the entry's QuietUninstallString, and
    // waits for the folder, the Start-menu entries and the Uninstall key to go.
    bool uninstallSilently(QString* why);
    // The client area on the screen, as Windows reports it.
    QRect clientArea();
    // The client area's pixels now.
    QImage clientShot();
    // Opens the error dialog for COM7 through the port box and the button; its X window.
    quint64 openCom7Dialog(const Board& board);
    bool ends(Board& board, int* exitCode);

    XSession m_x;
    QProcess m_wineserver;
};

void TstWine::initTestCase() {
    if (wineExe().isEmpty() || !QFileInfo::exists(wineExe()))
        QSKIP("no Windows build to test (TAVRENA_WINE_EXE)");
    QVERIFY2(QFileInfo::exists(dosDevice(QString())), "WINEPREFIX names no prefix");
    QString why;
    QVERIFY2(m_x.start(&why), qPrintable(why));
    // One Wine server for the whole test, so each program starts in about a second.
    m_x.run(u"wineserver"_s, {u"-p"_s, u"-w"_s}, nullptr, 1000);
}

void TstWine::cleanupTestCase() {
    if (!wineExe().isEmpty())
        m_x.run(u"wineserver"_s, {u"-k"_s});
    QFile::remove(dosDevice(u"com9"_s));
}

TstWine::Board TstWine::start(const QStringList& args) {
    Board b;
    b.process = m_x.launch(u"wine"_s, QStringList{wineExe()} + args, {u"WINEDEBUG=-all"_s});
    // Under load a Wine program may take a while to show its window.
    b.window = m_x.waitForWindow(kTitle, 60000);
    return b;
}

QRect TstWine::clientArea() {
    const QList<QByteArray> v =
        m_x.run(u"wine"_s, {probeExe(), u"client"_s, kTitle}).trimmed().split(' ');
    return v.size() == 4 ? QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()) : QRect();
}

QImage TstWine::clientShot() {
    const QRect area = clientArea();
    return m_x.grab().copy(area);
}

bool TstWine::ends(Board& board, int* exitCode) {
    // It may have ended already (start /wait ends at once with the board): waitForFinished
    // says false then.
    if (board.process->state() != QProcess::NotRunning && !board.process->waitForFinished(30000))
        return false;
    *exitCode =
        board.process->exitStatus() == QProcess::NormalExit ? board.process->exitCode() : -1;
    return true;
}

void TstWine::windowAndCaptions() {
    Board board = start({});
    QVERIFY2(board.window, "no window titled 'Tavrena verze 1.03'");
    QTRY_COMPARE_WITH_TIMEOUT(clientArea().size(), QSize(1029, 700), 10000);
    QTest::qWait(1000); // painted
    const QImage shot = clientShot();
    m_x.keep(shot, u"wine-window"_s);
    // Both lanes grey until records come, on black.
    QVERIFY(countColour(shot, kLaneA, kGrey, 20) > 2000);
    QVERIFY(countColour(shot, kLaneB, kGrey, 20) > 2000);
    QVERIFY(countColour(shot, kLaneA, Qt::black, 10) > 100000);
    // "Konec" ends the program with exit code 0.
    m_x.click(board.window, kKonec);
    int code = -1;
    QVERIFY2(ends(board, &code), "Konec did not end the program");
    QCOMPARE(code, 0);
}

void TstWine::lanRecordsFromTheSimulator() {
    Board board = start({u"--lan"_s});
    QVERIFY(board.window);
    QProcess sim;
    tieToTest(sim);
    sim.start(qEnvironmentVariable("TAVRENA_SIM"), {u"--udp"_s, u"127.0.0.1:8654"_s, u"race"_s});
    QVERIFY(sim.waitForStarted(5000));
    QImage shot;
    const auto coloured = [&] {
        shot = clientShot();
        return countColour(shot, kLaneA, kYellow, 20) > 2000 &&
               countColour(shot, kLaneB, kLime, 20) > 2000;
    };
    QVERIFY2(spinUntil(coloured, 20000), "the lanes did not turn yellow and lime");
    m_x.keep(shot, u"wine-lan"_s);
    sim.kill();
    sim.waitForFinished(3000);
    board.process->kill();
    board.process->waitForFinished(10000);
}

void TstWine::serialRecordsOnCom9() {
    FakeSerialDevice device;
    QVERIFY(device.isValid());
    QFile::remove(dosDevice(u"com9"_s));
    QVERIFY(QFile::link(device.path(), dosDevice(u"com9"_s)));
    Board board = start({u"--serial"_s, u"COM9"_s});
    QVERIFY(board.window);
    const auto laneAShows = [&](const QByteArray& record) {
        return spinUntil(
            [&] {
                device.write(record + '\n');
                return countColour(clientShot(), kLaneA, kYellow, 20) > 2000;
            },
            20000);
    };
    QVERIFY2(laneAShows("APL_00'01\"234AAAAAAAxx0"), "a record on COM9 did not show");
    m_x.keep(clientShot(), u"wine-com9"_s);
    // The device goes away and comes back under the same name: records show again.
    device.unplug();
    QVERIFY(spinUntil([&] { return countColour(clientShot(), kLaneA, kGrey, 20) > 2000; }, 20000));
    QVERIFY(device.plugIn());
    QVERIFY2(laneAShows("APL_00'05\"000AAAAAAAxx0"), "no record after the device came back");
    board.process->kill();
    board.process->waitForFinished(10000);
    QFile::remove(dosDevice(u"com9"_s));
}

quint64 TstWine::openCom7Dialog(const Board& board) {
    m_x.click(board.window, kPortBox);
    m_x.key(u"ctrl+a"_s);
    m_x.typeText(u"COM7"_s);
    m_x.click(board.window, kConnectCom);
    return m_x.waitForWindow(u"Tavrena"_s, 20000);
}

void TstWine::missingCom7() {
    QVERIFY(!QFileInfo::exists(dosDevice(u"com7"_s)) ||
            !QFileInfo::exists(QFileInfo(dosDevice(u"com7"_s)).symLinkTarget()));
    Board board = start({});
    QVERIFY(board.window);
    const quint64 dialog = openCom7Dialog(board);
    QVERIFY2(dialog, "no error dialog");
    m_x.keep(m_x.grab(dialog), u"wine-com7-dialog"_s);
    // The message box copies its text with Ctrl+C; Windows' clipboard shows it.
    m_x.activate(dialog);
    m_x.key(u"ctrl+c"_s);
    QByteArray text;
    QVERIFY(spinUntil(
        [&] {
            text = m_x.run(u"wine"_s, {probeExe(), u"clipboard"_s});
            return text.contains("Could not open device");
        },
        10000));
    text.replace('\r', QByteArray()); // the message box's line ends, and the console's
    // The port's sentence, then the system's reason on a line of its own.
    const QByteArray head = "\nCould not open device \\\\.\\COM7\n";
    const qsizetype at = text.indexOf(head);
    QVERIFY2(at >= 0, text.constData());
    const QByteArray reason = text.mid(at + head.size()).split('\n').first();
    QVERIFY2(reason.size() > 3 && reason.endsWith('.'), text.constData());
    // OK: back to the window, which goes on.
    m_x.key(u"Return"_s);
    QVERIFY(spinUntil([&] { return !m_x.windowExists(dialog); }, 10000));
    QVERIFY(board.process->state() == QProcess::Running);
    m_x.click(board.window, kKonec);
    int code = -1;
    QVERIFY(ends(board, &code));
    QCOMPARE(code, 0);
}

void TstWine::endRequestsWithDialogOpen_data() {
    QTest::addColumn<QString>("request");
    QTest::newRow("taskkill (WM_CLOSE)") << u"taskkill"_s;
    QTest::newRow("end of the session") << u"end-session"_s;
}

void TstWine::endRequestsWithDialogOpen() {
    QFETCH(QString, request);
    Board board = start({});
    QVERIFY(board.window);
    const quint64 dialog = openCom7Dialog(board);
    QVERIFY2(dialog, "no error dialog");
    if (request == u"taskkill"_s)
        m_x.run(u"wine"_s, {u"taskkill"_s, u"/im"_s, QFileInfo(wineExe()).fileName()});
    else
        m_x.run(u"wine"_s, {probeExe(), u"end-session"_s, kTitle}, nullptr, 30000);
    int code = -1;
    QVERIFY2(ends(board, &code), "the request did not end the program");
    QCOMPARE(code, 0);
}

TstWine::Board TstWine::startFromStartMenu() {
    Board b;
    // start /wait ends with the board, with its exit code.
    b.process = m_x.launch(u"wine"_s, {u"start"_s, u"/wait"_s, kStartMenu + u"\\Tavrena.lnk"_s},
                           {u"WINEDEBUG=-all"_s});
    b.window = m_x.waitForWindow(kTitle, 60000);
    return b;
}

QMap<QString, QString> TstWine::uninstallEntry() {
    QMap<QString, QString> values;
    int code = -1;
    const QByteArray out = m_x.run(u"wine"_s, {u"reg"_s, u"query"_s, kUninstallKey}, &code, 30000);
    if (code != 0)
        return values;
    // "    Name    REG_SZ    Data"
    static const QRegularExpression line(uR"(^\s+(\S.*?)\s{4}REG_\w+\s{4}(.*?)\s*$)"_s);
    for (const QByteArray& text : out.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(text));
        if (m.hasMatch())
            values.insert(m.captured(1), m.captured(2));
    }
    return values;
}

int TstWine::runCommandLine(const QString& commandLine, int timeoutMs) {
    int code = -1;
    m_x.run(u"wine"_s, {probeExe(), u"run"_s, commandLine}, &code, timeoutMs);
    return code;
}

bool TstWine::installSilently(QString* why) {
    // Shortcuts made under Wine would otherwise turn into menu entries of this machine.
    qputenv("WINEDLLOVERRIDES", "winemenubuilder.exe=d");
    if (!uninstallEntry().isEmpty() && !uninstallSilently(why))
        return false;
    int code = -1;
    m_x.run(u"wine"_s, {setupExe(), u"/S"_s}, &code, 120000);
    if (code != 0) {
        *why = u"the silent installation ended with %1"_s.arg(code);
        return false;
    }
    return true;
}

bool TstWine::uninstallSilently(QString* why) {
    const QString quiet = uninstallEntry().value(u"QuietUninstallString"_s);
    if (quiet.isEmpty()) {
        *why = u"no QuietUninstallString in "_s + kUninstallKey;
        return false;
    }
    if (const int code = runCommandLine(quiet, 60000); code != 0) {
        *why = u"%1 ended with %2"_s.arg(quiet).arg(code);
        return false;
    }
    // The uninstaller works from a copy of itself in the temporary folder and returns at once.
    const bool gone = spinUntil(
        [&] {
            return !QFileInfo::exists(onDriveC(kInstalled)) &&
                   !QFileInfo::exists(onDriveC(kStartMenu)) && uninstallEntry().isEmpty();
        },
        60000);
    if (!gone)
        *why = u"after %1: the folder %2, the Start-menu folder %3, the Uninstall key %4"_s.arg(
            quiet, QFileInfo::exists(onDriveC(kInstalled)) ? u"stays"_s : u"went"_s,
            QFileInfo::exists(onDriveC(kStartMenu)) ? u"stays"_s : u"went"_s,
            uninstallEntry().isEmpty() ? u"went"_s : u"stays"_s);
    return gone;
}

void TstWine::installerInstallsRunsAndUninstalls() {
    if (setupExe().isEmpty() || !QFileInfo::exists(setupExe()))
        QSKIP("no installer to test (TAVRENA_WINE_SETUP)");
    QString why;
    if (!uninstallEntry().isEmpty())
        QVERIFY2(uninstallSilently(&why), qPrintable(u"an earlier copy: "_s + why));
    // What a run that was killed half way may have left without its Uninstall key, so that
    // the comparison below is with a drive that never had the board.
    QDir(onDriveC(kInstalled)).removeRecursively();
    QDir(onDriveC(kStartMenu)).removeRecursively();
    const QStringList before = driveCListing();
    QVERIFY2(installSilently(&why), qPrintable(why));

    // Each file of the shipped folder, as it is, and the uninstaller.
    const QDir shipped = QFileInfo(wineExe()).dir();
    const QDir installed(onDriveC(kInstalled));
    QDirIterator files(shipped.path(), QDir::Files, QDirIterator::Subdirectories);
    qint64 bytes = 0;
    int count = 0;
    while (files.hasNext()) {
        QFile original(files.next());
        QFile copy(installed.filePath(shipped.relativeFilePath(original.fileName())));
        QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(copy.fileName() + u" is missing"_s));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QVERIFY2(copy.readAll() == original.readAll(), qPrintable(copy.fileName()));
        bytes += original.size();
        ++count;
    }
    QVERIFY(count >= 4); // the two programs, README.txt and the licences
    QVERIFY(installed.exists(u"uninstall.exe"_s));

    // The Start-menu entries, for all users, name the installed programs.
    for (const auto& [link, target] :
         {std::pair{u"Tavrena.lnk"_s, u"tavrena.exe"_s},
          std::pair{u"Tavrena simulator.lnk"_s, u"tavrena-sim.exe"_s}}) {
        QFile shortcut(onDriveC(kStartMenu + u"\\"_s + link));
        QVERIFY2(shortcut.open(QIODevice::ReadOnly), qPrintable(link + u" is missing"_s));
        const QByteArray path = (kInstalled + u"\\"_s + target).toLatin1();
        QVERIFY2(shortcut.readAll().toLower().contains(path.toLower()),
                 qPrintable(link + u" does not name "_s + QString::fromLatin1(path)));
    }

    // The entry in "Apps".
    const QMap<QString, QString> entry = uninstallEntry();
    QCOMPARE(entry.value(u"DisplayName"_s), u"Tavrena"_s);
    QCOMPARE(entry.value(u"DisplayVersion"_s), qEnvironmentVariable("TAVRENA_VERSION"));
    QVERIFY(!entry.value(u"Publisher"_s).isEmpty());
    QCOMPARE(entry.value(u"DisplayIcon"_s), kInstalled + u"\\tavrena.exe,0"_s);
    QCOMPARE(entry.value(u"InstallLocation"_s), kInstalled);
    QCOMPARE(entry.value(u"UninstallString"_s), u"\"%1\\uninstall.exe\""_s.arg(kInstalled));
    QCOMPARE(entry.value(u"QuietUninstallString"_s), u"\"%1\\uninstall.exe\" /S"_s.arg(kInstalled));
    QCOMPARE(entry.value(u"NoModify"_s), u"0x1"_s);
    QCOMPARE(entry.value(u"NoRepair"_s), u"0x1"_s);
    // In KiB: the shipped files and the uninstaller.
    const qint64 estimated = entry.value(u"EstimatedSize"_s).toLongLong(nullptr, 16);
    QVERIFY2(estimated >= bytes / 1024 && estimated <= bytes / 1024 + 1024,
             qPrintable(u"EstimatedSize %1 KiB for %2 bytes"_s.arg(estimated).arg(bytes)));
    // Wine's own list of installed programs, as "Apps" lists them.
    QVERIFY(
        m_x.run(u"wine"_s, {u"uninstaller"_s, u"--list"_s}, nullptr, 30000).contains("|||Tavrena"));

    // The board from its Start-menu entry: its window, grey lanes, "Konec" ends it.
    Board board = startFromStartMenu();
    QVERIFY2(board.window, "the Start-menu entry showed no window titled 'Tavrena verze 1.03'");
    QTRY_COMPARE_WITH_TIMEOUT(clientArea().size(), QSize(1029, 700), 10000);
    QTest::qWait(1000); // painted
    const QImage shot = clientShot();
    m_x.keep(shot, u"wine-installed"_s);
    QVERIFY(countColour(shot, kLaneA, kGrey, 20) > 2000);
    QVERIFY(countColour(shot, kLaneB, kGrey, 20) > 2000);
    m_x.click(board.window, kKonec);
    int code = -1;
    QVERIFY2(ends(board, &code), "Konec did not end the installed board");
    QCOMPARE(code, 0);

    // Nothing stays: not a file on drive C:, not the key, not Wine's list entry.
    QVERIFY2(uninstallSilently(&why), qPrintable(why));
    const QStringList after = driveCListing();
    QStringList left, gone, goneElsewhere;
    for (const QString& path : after)
        if (!before.contains(path))
            left << path;
    // The uninstaller works only in the programs' folder and the Start menu: anything gone
    // from there was not its to remove. Elsewhere Wine tidies its own files as it runs.
    for (const QString& path : before)
        if (!after.contains(path))
            (path.startsWith(u"/Program"_s, Qt::CaseInsensitive) ? gone : goneElsewhere) << path;
    if (!goneElsewhere.isEmpty())
        qInfo("gone from drive C: outside the programs' folders: %s",
              qPrintable(goneElsewhere.join(u", "_s)));
    QVERIFY2(left.isEmpty(), qPrintable(u"left on drive C: "_s + left.join(u", "_s)));
    QVERIFY2(gone.isEmpty(), qPrintable(u"removed, not the installer's: "_s + gone.join(u", "_s)));
    QVERIFY(!m_x.run(u"wine"_s, {u"uninstaller"_s, u"--list"_s}, nullptr, 30000)
                 .contains("|||Tavrena"));
}

void TstWine::uninstallWhileTheBoardRuns() {
    if (setupExe().isEmpty() || !QFileInfo::exists(setupExe()))
        QSKIP("no installer to test (TAVRENA_WINE_SETUP)");
    QString why;
    QVERIFY2(installSilently(&why), qPrintable(why));
    Board board = startFromStartMenu();
    QVERIFY(board.window);
    // In place (_?=), so that its end is the uninstallation's: it gives up with error level
    // 2 and leaves the installation whole.
    const int code = runCommandLine(u"\"%1\\uninstall.exe\" /S _?=%1"_s.arg(kInstalled), 120000);
    QCOMPARE(code, 2);
    QVERIFY(QFileInfo::exists(onDriveC(kInstalled + u"\\tavrena.exe"_s)));
    QVERIFY(QFileInfo::exists(onDriveC(kInstalled + u"\\README.txt"_s)));
    QVERIFY(QFileInfo::exists(onDriveC(kStartMenu + u"\\Tavrena.lnk"_s)));
    QCOMPARE(uninstallEntry().value(u"DisplayName"_s), u"Tavrena"_s);
    QVERIFY(board.process->state() == QProcess::Running);
    // Closed, it goes.
    m_x.click(board.window, kKonec);
    int exitCode = -1;
    QVERIFY(ends(board, &exitCode));
    QVERIFY2(uninstallSilently(&why), qPrintable(why));
}

QTEST_GUILESS_MAIN(TstWine)
#include "tst_wine.moc"
