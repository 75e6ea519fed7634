#pragma once
// Helpers shared by the tests and the benchmarks: a tone that records instead of sounding,
// an answerer for modal dialogs, waits on the event loop, the resident memory and the
// processor time used, the programs under test and the children a test starts, and the
// offscreen screen.

#include "platform/tone.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace tavrena::test {

struct ToneCall {
    int frequency;
    int milliseconds;
    qint64 atMs; // since the recorder was made
};

// A tone that records its calls instead of sounding. By default each tone ends as soon as
// it has started (its `ended` runs inside Start); with `holdTones` it sounds until the test
// calls endTone(), so that a test decides when the device has finished.
class RecordingTone : public Tone {
public:
    RecordingTone() { m_clock.start(); }
    void Start(int frequency, int milliseconds, std::function<void()> ended) override {
        m_ended = nullptr; // a tone still sounding is cut without its end
        calls.push_back({frequency, milliseconds, m_clock.elapsed()});
        m_sounding = true;
        m_ended = std::move(ended);
        if (onBeep)
            onBeep();
        if (!holdTones)
            endTone();
    }
    bool Sounding() const override { return m_sounding; }
    bool Silent() const override { return silent; }
    void Stop() override {
        if (m_sounding)
            ++cuts;
        m_sounding = false;
        m_ended = nullptr;
    }
    // The sounding tone ends as a device's would: its `ended` runs now.
    void endTone() {
        if (!m_sounding)
            return;
        m_sounding = false;
        const std::function<void()> ended = std::move(m_ended);
        m_ended = nullptr;
        if (ended)
            ended();
    }
    std::vector<ToneCall> calls;
    std::function<void()> onBeep; // called as each tone starts
    bool holdTones = false;
    bool silent = false; // the tones end as a machine's without a sound device would
    int cuts = 0;        // tones silenced by Stop while sounding

private:
    QElapsedTimer m_clock;
    bool m_sounding = false;
    std::function<void()> m_ended;
};

// What a modal dialog showed before it was answered.
struct DialogSeen {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Answers the next modal message box by clicking the button whose text (mnemonics
// removed) is `buttonText` ("<Esc>" presses Escape), and records what it showed, all but
// the buttons before the answer. Waits up to `timeoutMs`.
class DialogAnswerer {
public:
    explicit DialogAnswerer(QString buttonText, int timeoutMs = 5000,
                            std::function<void()> onShown = {});
    ~DialogAnswerer(); // stops waiting: a later dialog is not this answerer's
    const DialogSeen& seen() const { return *m_seen; }

private:
    std::shared_ptr<DialogSeen> m_seen;
    QPointer<QTimer> m_poll;
};

// Runs the event loop for `ms` milliseconds.
void spin(int ms);

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`.
bool spinUntil(const std::function<bool()>& done, int ms);

// This process's resident memory in MiB (VmRSS).
double residentMb();

#ifndef _WIN32
// The processor time this process has used so far, user and system, in seconds (Linux).
double cpuSeconds();
#endif

// AddressSanitizer keeps freed memory in quarantine (up to 256 MB), so resident memory says
// nothing about growth in that build; the plain build checks it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryMeaningful = false;
#else
inline constexpr bool kMemoryMeaningful = true;
#endif

} // namespace tavrena::test

class QJsonObject;
class QProcess;
class QProcessEnvironment;

namespace tavrena::test {

// Ties a process that `process` will start to this test: the system kills it when the test
// process ends in any way (a failure, an abort, a time-out's kill), so that no child of a
// test outlives it holding a display, a port or the output that CTest reads.
void tieToTest(QProcess& process);

// The command line that runs `program` with `args` on this machine: as it is, or through the
// emulator that a cross build names in TAVRENA_EMULATOR ("qemu-aarch64-static -L SYSROOT"
// for the arm64 build on a PC). For wrappers such as `ip netns exec`.
QStringList programCommand(const QString& program, const QStringList& args = {});

// Whether the tests run under an emulator (TAVRENA_EMULATOR set): the programs run several
// times slower there, so what a test measures of their timing says nothing of the board's.
bool underEmulator();

// `ms` stretched by how many times slower this run's programs are than the machine's own
// (TAVRENA_TIME_SCALE, measured by a cross build's script; 1 without one): for a bound on
// what would be a fault, never for a figure the test measures.
int scaledMs(int ms);

// The programs under test: the scoreboard (TAVRENA_BINARY) and the simulator (TAVRENA_SIM,
// or else sim/tavrena-sim beside the scoreboard, where the build puts it).
QString boardBinary();
QString simBinary();

// Starts `program` with `args` as programCommand runs it.
void startProgram(QProcess& process, const QString& program, const QStringList& args = {});

// A TCP port on the loopback address that nothing listens on now.
quint16 freeTcpPort();

// The scoreboard started as a test drives it over UDP or a pseudo-terminal: boardBinary()
// with `args` and its web feed on a free loopback port, tied to the test (unless `board`
// already has a child process modifier of its own on Linux, which must then tie it), waiting up to
// 20 s for the "web page:" line the board prints once its feed listens. The feed's port, or
// 0 when the line never came (the board's standard error says why).
quint16 startBoardWithFeed(QProcess& board, const QStringList& args);

// The board's `path` (a JSON answer: /state, /results.json) on `port` of `host` (an address;
// the loopback address unless given), as JSON; empty when no whole answer came within
// `timeoutMs`.
QJsonObject feedJson(quint16 port, const QByteArray& path, int timeoutMs = 1000,
                     const QString& host = {});
// The board's /state, as feedJson gives it.
QJsonObject feedState(quint16 port, int timeoutMs = 1000, const QString& host = {});

// Starts `program` with `args` (as startProgram does) in `env`, its standard error passed on
// to the test's own; waits up to 5 s for it to start.
std::unique_ptr<QProcess> launchProgram(const QProcessEnvironment& env, const QString& program,
                                        const QStringList& args = {});

// The next whole line `process` writes to its read channel, waiting up to `timeoutMs`; empty
// when none came (the process ended or the time ran out).
QByteArray waitForLine(QProcess& process, int timeoutMs);

// Waits up to `timeoutMs` until the process `pid` has a handler of its own for `signal` (as
// /proc shows it; on Windows, until it shows a window, which takes WM_CLOSE); false when it
// never had one in that time or the process is gone.
bool waitUntilCatching(qint64 pid, int signal, int timeoutMs);

struct ChildResult {
    bool finished = false;
    int exitCode = -1;
    bool crashed = false;
    QByteArray output; // stdout and stderr together
    qint64 elapsedMs = 0;
};

// For test binaries that start no child of their own.
int noChild(const QString& scenario);

// Runs this test binary again as a child that plays `scenario` (see TAVRENA_TEST_MAIN).
ChildResult runChild(const QString& scenario, int timeoutMs = 15000,
                     const QStringList& extraEnv = {});

// The setting, for runChild's extraEnv, of the offscreen platform with one screen of `size`
// (at 96 dpi), whose configuration is written into the folder `folder`; empty if it could not
// be written.
QString offscreenScreen(const QString& folder, const QSize& size);

} // namespace tavrena::test

// A test main that also serves as the child process of runChild: with TAVRENA_CHILD set it
// calls `childFn(scenario)` inside a QApplication and returns its result.
#define TAVRENA_TEST_MAIN(TestClass, childFn)                                                      \
    int main(int argc, char** argv) {                                                              \
        QApplication app(argc, argv);                                                              \
        if (qEnvironmentVariableIsSet("TAVRENA_CHILD"))                                            \
            return childFn(qEnvironmentVariable("TAVRENA_CHILD"));                                 \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
