// The scoreboard's performance budget, measured side by side in one run on the real
// program in its own Xvfb session: start-up, idle and loaded CPU share, resident memory
// (reported). Then the board where it is used: as the designed window, and full screen on
// Xvfb screens of 1920 x 1080 and 3840 x 2160, both lanes changing on every refresh tick with
// every record different (sent every 9.7 ms): the program's and the X server's CPU share, resident
// memory, and the latency from a datagram sent to the changed pixels read back from the screen by
// this process. Beside each, the same figures for two floors (bench/floors/): the least board made
// with Qt Widgets (bare_qt_board) and the least made with Xlib alone (bare_board). The program
// and the Qt floor run side by side, each in an X server of its own, and take the same records
// at the same time: `rounds` CPU windows of `seconds` (a second of records left out before
// each, both started anew before each but the first and kept with their X servers to one
// core, another each window), then `rounds` rounds of latency, one change to each in turns.
// The budgets are figures of all the windows together: the program's CPU time over all of them
// at most 1.25 times the Qt floor's, the p99 of all its latency samples at most 3 ms over the
// Qt floor's. Before the load, the first record after start: from its datagram to lane A's
// pixels, which waits for whatever the board had not made ready when its size was set.
// (The in-process latency and the size adaptation click are measured by tavrena_bench.)
//
//   perf_budget PATH/TO/tavrena PATH/TO/tavrena-sim [seconds a window] [rounds]

#include "core/screen_layout.h"
#include "measure.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"
#include "testsupport/vnc_grab.h"
#include "testsupport/x_probe.h"
#include "testsupport/x_session.h"
#include "window/constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tavrena;
using namespace tavrena::test;

namespace {

using bench::Usage;
using bench::usageOf;

// The Qt floor's port while it runs beside the program, which holds the board's.
constexpr quint16 kFloorUdpPort = kUdpPort + 1;
// Records sent before a CPU window begins, left out of it: the program wakes, its lanes take
// their colours again, and its caches are warm.
constexpr int kWarmUpMs = 1000;

// Waits `seconds`, looking at the resident size `rssOf()` gives every 200 ms: the largest
// seen (MB). `clock`, when given, is started as the window begins.
double largestRssOver(double seconds, const std::function<double()>& rssOf,
                      QElapsedTimer* clock = nullptr) {
    QElapsedTimer own;
    QElapsedTimer& c = clock ? *clock : own;
    c.start();
    double rss = rssOf();
    while (c.elapsed() < seconds * 1000) {
        QThread::msleep(200);
        rss = qMax(rss, rssOf());
    }
    return rss;
}

// CPU share of one core over `seconds`, and the largest resident size seen.
Usage sample(qint64 pid, double seconds) {
    const Usage before = usageOf(pid);
    QElapsedTimer clock;
    const double rss = largestRssOver(
        seconds, [pid] { return usageOf(pid).rssMb; }, &clock);
    const Usage after = usageOf(pid);
    return {100.0 * (after.cpuSeconds - before.cpuSeconds) / (clock.elapsed() / 1000.0), rss};
}

// A reported figure: a table row of what was measured and its value.
void row(const QString& what, const QString& value) {
    std::printf("| %s | %s |\n", qPrintable(what), qPrintable(value));
    std::fflush(stdout);
}

QString fixed(double value, const char* unit, int decimals = 1) {
    return QString::number(value, 'f', decimals) + QLatin1String(unit);
}

// A lane record whose time text is `ms` milliseconds, for device ID 0.
QByteArray laneRecord(char lane, int ms) {
    const QByteArray t = QByteArray::number(ms % 100000).rightJustified(5, '0');
    return QByteArray(1, lane) + "PL_00'" + t.left(2) + "\"" + t.mid(2) + "A-----Axx0";
}

// Sends both lanes every 9.7 ms, every record different, to each of UDP `ports` on this
// machine until stopped; which port is sent to first turns each time. A little faster than the
// programs' 10 ms refresh tick, so that every tick has a new record and the records sweep every
// phase of the tick three times a second: sent every 10 ms, they would keep one phase for
// seconds, a different one for each program, and a phase where the records arrive on both
// sides of the ticks at random leaves some ticks without a change and so changes the CPU a
// window costs.
class Load {
public:
    void start(std::vector<quint16> ports = {kUdpPort}) {
        m_run = true;
        m_thread = std::thread([this, ports] {
            test::UdpSender sender;
            timespec next{};
            clock_gettime(CLOCK_MONOTONIC, &next);
            for (size_t n = 1; m_run; ++n) {
                for (size_t k = 0; k < ports.size(); ++k) {
                    const quint16 port = ports[(n + k) % ports.size()];
                    sender.send(port, laneRecord('A', int(10 * n + 3)));
                    sender.send(port, laneRecord('B', int(10 * n + 7)));
                }
                next.tv_nsec += 9'700'000;
                if (next.tv_nsec >= 1'000'000'000) {
                    next.tv_nsec -= 1'000'000'000;
                    ++next.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            }
        });
    }
    void stop() {
        m_run = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    ~Load() { stop(); }

private:
    std::atomic<bool> m_run{false};
    std::thread m_thread;
};

// Where the board is used: one X screen of `screen`, the program started with `args`.
struct Presentation {
    QString name;
    QString screen; // "WIDTHxHEIGHT"
    QStringList args;
    bool budget; // the program and the Qt floor take turns, judged against each other
    bool peer;   // and Chromium showing the floor page takes its turn beside them
};

struct PresentationResult {
    double cpu = 0, serverCpu = 0, rss = 0;
    double wakeUps = 0; // the program's wake-ups a second, all its threads
    QString perThread;  // the same per thread
    QString load;       // the load average over the window
    double loadAtStart = -1;
    double firstChangeMs = -1;   // the first record after start, datagram to pixels
    std::vector<double> latency; // ms
    bool ok = false;
};

bool isFullScreen(const Presentation& where) {
    return where.args.contains(QStringLiteral("--fullscreen"));
}

// The program's client area there: the whole screen in full screen, else as designed.
QSize clientSize(const Presentation& where) {
    if (!isFullScreen(where))
        return QSize(kClientWidth, kClientHeight);
    return QSize(where.screen.section(u'x', 0, 0).toInt(),
                 where.screen.section(u'x', 1, 1).toInt());
}

// A designed rectangle where it is in the client area there.
QRect inClient(const QRect& designed, const Presentation& where) {
    return scaledRect(designed, QSize(kClientWidth, kClientHeight), clientSize(where));
}

// Lane A's area on the screen where the window's client area starts at `origin`.
QRect laneAOnScreen(const Presentation& where, QPoint origin) {
    return isFullScreen(where) ? inClient(kLabel1Rect, where) : kLabel1Rect.translated(origin);
}

// The bare boards drawn where the program draws: a digit-sized cell at the right of each
// lane, in a window of the program's size.
QStringList bareBoardArgs(const Presentation& where) {
    const bool full = isFullScreen(where);
    const QSize window = clientSize(where);
    const QRect a = inClient(kLabel1Rect, where);
    const QRect b = inClient(kLabel2Rect, where);
    const int cellH = a.height() * 8 / 10, cellW = a.height() * 45 / 100;
    const QPoint cell(a.right() - a.width() / 20 - cellW, a.top() + a.height() / 10);
    QStringList args{QString::fromUtf8(kWindowCaption)};
    for (const int n : {window.width(), window.height(), full ? 1 : 0, cell.x(), cell.y(), cellW,
                        cellH, b.top() - a.top()})
        args << QString::number(n);
    return args;
}

// A program shown where the board is used, in an X server of its own, taking records on UDP
// `port`: the place of lane A on the screen and the first record after start, datagram to
// pixels (a strip across the middle of lane A, where its grey digits turn to the new time).
struct Shown {
    XSession x;
    std::unique_ptr<QProcess> app;
    quint16 port = kUdpPort;
    QRect laneA;
    double firstChangeMs = -1;
    bool ok = false;
};

void show(Shown& shown, const Presentation& where, const QString& program, const QStringList& args,
          quint16 port) {
    shown.port = port;
    shown.x.setScreens({where.screen + QStringLiteral("x24")});
    QString why;
    if (!shown.x.start(&why)) {
        std::fprintf(stderr, "perf_budget: %s\n", qPrintable(why));
        return;
    }
    shown.app = shown.x.launch(program, args);
    const quint64 window = shown.x.waitForWindow(QString::fromUtf8(kWindowCaption), 10000);
    if (!window) {
        std::fprintf(stderr, "perf_budget: the window did not appear\n");
        return;
    }
    QThread::msleep(2000); // placed, full screen, fitted, connected
    shown.laneA = laneAOnScreen(where, shown.x.clientOrigin(window));
    XProbe probe(shown.x.display());
    test::UdpSender sender;
    const QRect strip(shown.laneA.x(), shown.laneA.center().y() - 8, shown.laneA.width(), 16);
    QByteArray before, now;
    if (probe.ok() && probe.grab(strip, before)) {
        QElapsedTimer t;
        t.start();
        sender.send(port, laneRecord('A', 98765));
        do {
            probe.grab(strip, now);
        } while (now == before && t.elapsed() < 5000);
        if (now != before)
            shown.firstChangeMs = t.nsecsElapsed() / 1e6;
    }
    shown.ok = true;
}

void close(Shown& shown) {
    if (!shown.app)
        return;
    shown.app->terminate();
    shown.app->waitForFinished(3000);
    shown.app.reset();
}

// The program of `shown` started anew in its X server, `settleMs` given to it once its window
// is there: false, after saying why, when its window did not appear.
bool restart(Shown& shown, const QString& program, const QStringList& args, int settleMs) {
    close(shown);
    // Gone before the new one's window is looked for; then a moment of the tick that moves.
    QThread::msleep(300 + static_cast<unsigned long>(QRandomGenerator::global()->bounded(10)));
    shown.app = shown.x.launch(program, args);
    if (!shown.x.waitForWindow(QString::fromUtf8(kWindowCaption), 10000)) {
        std::fprintf(stderr, "perf_budget: the window did not appear again\n");
        shown.ok = false;
        return false;
    }
    QThread::msleep(static_cast<unsigned long>(settleMs));
    return true;
}

// Every thread of process `pid` kept to CPU `cpu` (the threads it starts later follow the
// thread that starts them).
void keepToCpu(qint64 pid, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sched_setaffinity(task.toInt(), sizeof set, &set);
}

// One window of `seconds`, both lanes sent every 9.7 ms to every program of `shown` at once
// from `warmUpMs` before it (left out): for each program, its CPU share and its X server's
// (each the threads' own CPU time over the window's wall time), wake-ups and resident memory,
// all in the same window. With `cpu` at 0 or more, every program and its X server on that CPU
// alone.
std::vector<PresentationResult> cpuWindow(const std::vector<Shown*>& shown, double seconds,
                                          int warmUpMs, int cpu = -1) {
    std::vector<quint16> ports;
    std::vector<bench::ProcessWindow> itself, server;
    for (const Shown* s : shown) {
        ports.push_back(s->port);
        itself.emplace_back(s->app->processId());
        server.emplace_back(s->x.serverPid());
        if (cpu >= 0) {
            keepToCpu(s->app->processId(), cpu);
            keepToCpu(s->x.serverPid(), cpu);
        }
    }
    Load load;
    load.start(ports);
    QThread::msleep(static_cast<unsigned long>(warmUpMs));
    for (size_t i = 0; i < shown.size(); ++i) {
        itself[i].start();
        server[i].start();
    }
    std::vector<double> rss(shown.size(), 0);
    largestRssOver(seconds, [&] {
        for (size_t i = 0; i < shown.size(); ++i)
            rss[i] = qMax(rss[i], usageOf(shown[i]->app->processId()).rssMb);
        return 0.0;
    });
    std::vector<PresentationResult> results(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        itself[i].stop();
        server[i].stop();
        PresentationResult& r = results[i];
        r.cpu = itself[i].cpuPercent();
        r.serverCpu = server[i].cpuPercent();
        r.wakeUps = itself[i].wakeUpsPerSecond();
        r.perThread = itself[i].perThreadText();
        r.load = itself[i].load();
        r.loadAtStart = itself[i].loadAtStart();
        r.rss = rss[i];
        r.ok = true;
    }
    load.stop();
    return results;
}

// Latency to a shown program: where lane A's last digit is drawn, found by changing it; then
// each sample times one change of it from the datagram to the pixels, read as the X server
// holds them.
class LatencyProbe {
public:
    explicit LatencyProbe(const Shown& shown) : m_probe(shown.x.display()), m_port(shown.port) {
        const QRect laneA = shown.laneA;
        QByteArray a, b;
        for (int digit = 0; digit <= 10 && m_probe.ok(); ++digit) {
            m_sender.send(m_port, laneRecord('A', 12340 + digit % 10));
            QThread::msleep(150);
            m_probe.grab(laneA, b);
            if (!a.isEmpty() && a.size() == b.size()) {
                const qsizetype line = b.size() / laneA.height();
                for (int y = 0; y < laneA.height(); ++y)
                    for (int xx = 0; xx < laneA.width(); ++xx) {
                        const qsizetype at = y * line + xx * 4;
                        if (at + 4 <= b.size() &&
                            std::memcmp(a.constData() + at, b.constData() + at, 4))
                            m_cell |= QRect(laneA.x() + xx, laneA.y() + y, 1, 1);
                    }
            }
            a = b;
        }
        if (m_cell.isEmpty())
            std::fprintf(stderr, "perf_budget: lane A's digits were not seen changing\n");
    }
    // False when the digits were not seen changing.
    bool ok() const { return !m_cell.isEmpty(); }
    // The `i`th change, at a different phase of the refresh tick for each `i` (ms).
    double sample(int i) {
        QThread::usleep(static_cast<unsigned>(20000 + (i * 3700) % 10000));
        m_probe.grab(m_cell, m_baseline);
        QElapsedTimer t;
        t.start();
        m_sender.send(m_port, laneRecord('A', 12340 + (i * 7 + 1) % 10));
        do {
            m_probe.grab(m_cell, m_now);
        } while (m_now == m_baseline && t.elapsed() < 1000);
        return double(t.nsecsElapsed()) / 1e6;
    }

private:
    XProbe m_probe;
    test::UdpSender m_sender;
    quint16 m_port;
    QRect m_cell;
    QByteArray m_baseline, m_now;
};

bool latencyProbe(Shown& shown, int samples, std::vector<double>& latency) {
    LatencyProbe probe(shown);
    for (int i = 0; i < samples && probe.ok(); ++i)
        latency.push_back(probe.sample(i));
    return probe.ok();
}

// A program alone there: one window of its CPU and then its latency.
PresentationResult measure(const Presentation& where, const QString& program,
                           const QStringList& args, double seconds, int samples) {
    PresentationResult result;
    Shown shown;
    show(shown, where, program, args, kUdpPort);
    if (!shown.ok)
        return result;
    result = cpuWindow({&shown}, seconds, 500).front();
    result.firstChangeMs = shown.firstChangeMs;
    result.ok = latencyProbe(shown, samples, result.latency);
    close(shown);
    return result;
}

// The peer's way of showing the same: Chromium full screen on an X screen of `where`, showing
// the floor page (bench/floors/floor_page.html with "both": both lanes' times, each message's text
// set into two elements) from the web feed of a board that takes the same records off screen and is
// not counted, under the same load. The CPU share is all of Chromium's processes'; there is no
// latency probe.
PresentationResult measureFloorPage(const Presentation& where, const QString& tavrena,
                                    const QString& floorPage, double seconds) {
    PresentationResult result;
    XSession x;
    x.setScreens({where.screen + QStringLiteral("x24")});
    QString why;
    if (!x.start(&why)) {
        std::fprintf(stderr, "perf_budget: %s\n", qPrintable(why));
        return result;
    }
    const quint16 feedPort = freeTcpPort();
    auto board = x.launch(tavrena,
                          {QStringLiteral("--lan"), QStringLiteral("--web"),
                           QStringLiteral("127.0.0.1:%1").arg(feedPort)},
                          {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
    QThread::msleep(1500);
    QTemporaryDir profile;
    const QString size = where.screen.section(u'x', 0, 0) + u',' + where.screen.section(u'x', 1, 1);
    // Its complaints (no system bus here) kept out of the figures: the shell becomes Chromium.
    auto chromium =
        x.launch(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("exec chromium \"$@\" 2>/dev/null"),
                  QStringLiteral("sh"), QStringLiteral("--kiosk"), QStringLiteral("--no-sandbox"),
                  QStringLiteral("--no-first-run"), QStringLiteral("--noerrdialogs"),
                  QStringLiteral("--disable-background-networking"),
                  QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                  QStringLiteral("--password-store=basic"), QStringLiteral("--window-position=0,0"),
                  QStringLiteral("--window-size=") + size,
                  QStringLiteral("--user-data-dir=") + profile.path(),
                  QUrl::fromLocalFile(floorPage).toString() +
                      QStringLiteral("?port=%1&both").arg(feedPort)});
    const auto shown = [&x] {
        return !x.run(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--name"), QStringLiteral("^floor page")})
                    .trimmed()
                    .isEmpty();
    };
    QElapsedTimer waited;
    waited.start();
    while (!shown() && waited.elapsed() < 20000)
        QThread::msleep(100);
    if (!shown()) {
        std::fprintf(stderr, "perf_budget: Chromium showed no floor page\n");
        return result;
    }
    Load load;
    load.start();
    QThread::msleep(3000); // laid out, the stream read
    const qint64 root = chromium->processId();
    bench::ProcessWindow server(x.serverPid());
    server.start();
    const double load1 = bench::loadAverage();
    const double before = bench::treeCpuSeconds(root, "chrom");
    QElapsedTimer clock;
    const double rss = largestRssOver(
        seconds,
        [root] {
            QList<qint64> pids;
            bench::treeCpuSeconds(root, "chrom", &pids);
            double sum = 0;
            for (const qint64 pid : pids)
                sum += usageOf(pid).rssMb;
            return sum;
        },
        &clock);
    result.cpu = 100.0 * (bench::treeCpuSeconds(root, "chrom") - before) /
                 (double(clock.nsecsElapsed()) / 1e9);
    server.stop();
    result.serverCpu = server.cpuPercent();
    result.rss = rss;
    result.loadAtStart = load1;
    result.load = bench::loadText(load1, bench::loadAverage());
    load.stop();
    result.ok = true;
    chromium->terminate();
    chromium->waitForFinished(5000);
    board->terminate();
    board->waitForFinished(3000);
    return result;
}

// The rows of a program's latency to pixels and of its first record after start, when
// measured.
void latencyRow(const QString& name, const std::vector<double>& latency) {
    if (!latency.empty())
        row(name +
                QStringLiteral(", latency to pixels, median / p99 / max (%1)").arg(latency.size()),
            bench::latencyText(latency));
}
void firstChangeRow(const QString& name, double firstChangeMs) {
    if (firstChangeMs >= 0)
        row(name + QStringLiteral(", first record after start to pixels"),
            fixed(firstChangeMs, " ms"));
}

void presentationRows(const QString& name, const PresentationResult& r) {
    if (!r.ok) {
        row(name, QStringLiteral("not measured"));
        return;
    }
    row(name + QStringLiteral(", CPU share: itself / X server"),
        fixed(r.cpu, " %", 2) + QStringLiteral(" / ") + fixed(r.serverCpu, " %", 2) +
            QStringLiteral(" (%1)").arg(r.load));
    row(name + QStringLiteral(", wake-ups a second: all threads (each thread)"),
        QStringLiteral("%1 (%2)").arg(r.wakeUps, 0, 'f', 0).arg(r.perThread));
    row(name + QStringLiteral(", resident memory"), fixed(r.rss, " MB", 0));
    latencyRow(name, r.latency);
    firstChangeRow(name, r.firstChangeMs);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: perf_budget TAVRENA TAVRENA_SIM [seconds] [rounds]\n");
        return 2;
    }
    const QString tavrena = QString::fromLocal8Bit(argv[1]);
    const QString sim = QString::fromLocal8Bit(argv[2]);
    const double seconds = argc > 3 ? QByteArray(argv[3]).toDouble() : 8.0;
    const int rounds = argc > 4 ? std::max(1, QByteArray(argv[4]).toInt()) : 3;
    const int samples = 200;
    // The program and its floor side by side in `rounds` CPU windows and `rounds` rounds of
    // latency, 100 changes a side each in turns; Chromium showing the floor page in at most
    // three windows.
    const int latencySamples = 100;
    const int peerWindows = std::min(rounds, 3);

    XSession x;
    QString why;
    if (!x.start(&why)) {
        std::fprintf(stderr, "perf_budget: %s\n", qPrintable(why));
        return 1;
    }
    const QString title = QString::fromUtf8(kWindowCaption);

    // Start-up: from exec to the window mapped, best of five starts.
    qint64 bestStart = -1;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        auto p = x.launch(tavrena);
        const quint64 w = x.waitForWindow(title, 10000);
        const qint64 ms = clock.elapsed();
        if (w && (bestStart < 0 || ms < bestStart))
            bestStart = ms;
        p->terminate();
        p->waitForFinished(3000);
    }

    auto app1 = x.launch(tavrena);
    const quint64 window = x.waitForWindow(title, 10000);
    if (!window) {
        std::fprintf(stderr, "perf_budget: the window did not appear\n");
        return 1;
    }
    QThread::msleep(1000);
    const qint64 pid1 = app1->processId();
    bench::ProcessWindow idle(pid1);
    idle.start();
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    idle.stop();

    // Idle with the LAN link listening and no device sending, long after the lanes turned
    // grey: nothing can change until a record or a click comes. Beside it, in the same
    // windows, a process that only sleeps: the least any process costs, as measured here.
    x.activate(window);
    x.click(window, kButtonConnectEthRect.center()); // "Připojit přes LAN!"
    QThread::msleep(2000);
    QProcess sleeper;
    test::tieToTest(sleeper);
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("100000")});
    sleeper.waitForStarted();
    QThread::msleep(500); // loaded and asleep
    struct IdleWindow {
        double board, sleeper, wakeUps, load;
        QString perThread, loadText;
    };
    std::vector<IdleWindow> idleWindows;
    for (int round = 0; round < rounds; ++round) {
        bench::ProcessWindow board(pid1), sleeping(sleeper.processId());
        board.start();
        sleeping.start();
        QThread::msleep(static_cast<unsigned long>(seconds * 1000));
        board.stop();
        sleeping.stop();
        idleWindows.push_back({board.cpuPercent(), sleeping.cpuPercent(), board.wakeUpsPerSecond(),
                               board.loadAtStart(), board.perThreadText(), board.load()});
    }
    sleeper.kill();
    sleeper.waitForFinished(3000);

    // Under load: both lanes at 100 records a second over UDP, digits changing every tick.
    QProcess load;
    test::tieToTest(load);
    load.start(sim, {QStringLiteral("race"), QStringLiteral("--rate"), QStringLiteral("100")});
    load.waitForStarted();
    // The running part of each heat, when both lanes' digits change on every tick: from the
    // start signal 2 s into the heat until the faster climber tops out, at 5 s at the soonest.
    QThread::msleep(2200);
    const Usage busy = sample(app1->processId(), 4.5);
    load.terminate();
    load.waitForFinished(3000);
    app1->terminate();
    app1->waitForFinished(3000);

    std::printf("### The program in the designed window\n\n| measure | value |\n|---|---|\n");
    row(QStringLiteral("start-up, exec to window mapped (best of 5)"), fixed(bestStart, " ms", 0));
    row(QStringLiteral("idle, window shown, no link: CPU share, wake-ups a second (each thread)"),
        fixed(idle.cpuPercent(), " %", 3) + QStringLiteral(", %1 (%2) (%3)")
                                                .arg(idle.wakeUpsPerSecond(), 0, 'f', 1)
                                                .arg(idle.perThreadText(), idle.load()));
    std::vector<double> idleOver, idleLoads;
    for (size_t i = 0; i < idleWindows.size(); ++i) {
        const IdleWindow& w = idleWindows[i];
        row(QStringLiteral("idle, LAN link listening, nothing sent (window %1): CPU share of the "
                           "board / of a process that only sleeps")
                .arg(i + 1),
            fixed(w.board, " %", 3) + QStringLiteral(" / ") + fixed(w.sleeper, " %", 3) +
                QStringLiteral(" (%1)").arg(w.loadText));
        row(QStringLiteral("idle, LAN link listening, nothing sent (window %1): the board's "
                           "wake-ups a second (each thread)")
                .arg(i + 1),
            QStringLiteral("%1 (%2)").arg(w.wakeUps, 0, 'f', 1).arg(w.perThread));
        idleOver.push_back(w.board - w.sleeper);
        idleLoads.push_back(w.load);
    }
    row(QStringLiteral("CPU share, race running at 100 records a second per lane"),
        fixed(busy.cpuSeconds, " %", 2));
    row(QStringLiteral("resident memory, largest seen"),
        fixed(qMax(usageOf(pid1).rssMb, busy.rssMb), " MB", 0));

    // Where the board is used; each in its own X server of that size.
    const QStringList lan{QStringLiteral("--lan")};
    const QStringList fullLan{QStringLiteral("--fullscreen"), QStringLiteral("--lan")};
    const Presentation places[] = {
        {QStringLiteral("window 1029 x 700"), QStringLiteral("1280x800"), lan, true, false},
        {QStringLiteral("full screen 1920 x 1080"), QStringLiteral("1920x1080"), fullLan, true,
         true},
        {QStringLiteral("full screen 3840 x 2160"), QStringLiteral("3840x2160"), fullLan, true,
         false},
    };
    // Each beside two floors in the same place, under the same load and the same probe: the
    // least board made with the program's toolkit (Qt Widgets), and the least made without
    // one (Xlib). Where there is a budget, the program and the Qt floor take turns, so that a
    // busy spell of the machine falls on both alike.
    const QString floors = QCoreApplication::applicationDirPath();
    const QString qtFloor = floors + QStringLiteral("/bare_qt_board");
    struct Budget {
        QString place;
        std::vector<double> cpu, latency, loads, latencyLoads, peer, peerLoads;
        double cpuAll = -1, latencyAll = -1; // of all windows together
    };
    const QString floorPage = QStringLiteral(TAVRENA_FLOORS_DIR "/floor_page.html");
    QList<Budget> budgets;
    for (const Presentation& where : places) {
        std::printf("\n### %s, both lanes every 9.7 ms, every record different\n\n"
                    "| measure | value |\n|---|---|\n",
                    qPrintable(where.name));
        Budget budget{where.name, {}, {}, {}, {}, {}, {}, -1, -1};
        if (where.budget) {
            // The program and the Qt floor shown side by side, each in an X server of its own
            // and on a port of its own, taking the same records at the same time: their CPU in
            // the same windows (a busy spell of the machine falls on both alike), judged on all
            // the windows' CPU time together; then their latency, one change to each in turns,
            // judged on the p99 of all the rounds' changes together.
            Shown board, floor;
            const QStringList floorArgs = bareBoardArgs(where) << QString::number(kFloorUdpPort);
            show(board, where, tavrena, where.args, kUdpPort);
            show(floor, where, qtFloor, floorArgs, kFloorUdpPort);
            std::vector<double> boardCpu, boardServerCpu;
            double boardSum = 0, floorSum = 0;
            for (int w = 1; w <= rounds && board.ok && floor.ok; ++w) {
                // Both programs tick every 10 ms, each on a schedule of its own: which of them
                // works right after the other, on a machine of two cores, stays as it is for
                // as long as both run and moves what a tick costs either, and so may whatever
                // else a process keeps from its start. Both start anew before each window after
                // the first, at other moments of each other's tick.
                if (w > 1 && (!restart(board, tavrena, where.args, 2000) ||
                              !restart(floor, qtFloor, floorArgs, 1000)))
                    break;
                // Both, and their X servers, on the same core, another each window: on a
                // virtual machine each core is slowed by the host apart from the other, and a
                // program and its X server on one core cost up to twice what they cost on the
                // other in the same second.
                const int cores = int(std::thread::hardware_concurrency());
                const auto window = cpuWindow({&board, &floor}, seconds, kWarmUpMs,
                                              cores >= 2 ? (w - 1) % cores : -1);
                const QString suffix = QStringLiteral(" (window %1)").arg(w);
                const PresentationResult &b = window[0], &f = window[1];
                presentationRows(QStringLiteral("board") + suffix, b);
                presentationRows(QStringLiteral("floor: bare Qt board") + suffix, f);
                boardCpu.push_back(b.cpu);
                boardServerCpu.push_back(b.serverCpu);
                boardSum += b.cpu;
                floorSum += f.cpu;
                if (f.cpu > 0) {
                    budget.cpu.push_back(b.cpu / f.cpu);
                    budget.loads.push_back(b.loadAtStart);
                }
            }
            if (floorSum > 0)
                budget.cpuAll = boardSum / floorSum;
            LatencyProbe onBoard(board), onFloor(floor);
            std::vector<double> allBoard, allFloor;
            for (int round = 1; round <= rounds && onBoard.ok() && onFloor.ok(); ++round) {
                std::vector<double> b, f;
                const double load = bench::loadAverage();
                for (int i = 0; i < latencySamples; ++i) {
                    // One change to each in turns, which goes first turning too.
                    const int k = (round - 1) * latencySamples + i;
                    if (k % 2) {
                        f.push_back(onFloor.sample(k));
                        b.push_back(onBoard.sample(k));
                    } else {
                        b.push_back(onBoard.sample(k));
                        f.push_back(onFloor.sample(k));
                    }
                }
                const QString suffix = QStringLiteral(" (round %1)").arg(round);
                latencyRow(QStringLiteral("board") + suffix, b);
                latencyRow(QStringLiteral("floor: bare Qt board") + suffix, f);
                budget.latency.push_back(bench::percentile(b, 0.99) - bench::percentile(f, 0.99));
                budget.latencyLoads.push_back(load);
                allBoard.insert(allBoard.end(), b.begin(), b.end());
                allFloor.insert(allFloor.end(), f.begin(), f.end());
            }
            if (!allBoard.empty()) {
                latencyRow(QStringLiteral("board, all rounds"), allBoard);
                latencyRow(QStringLiteral("floor: bare Qt board, all rounds"), allFloor);
                budget.latencyAll =
                    bench::percentile(allBoard, 0.99) - bench::percentile(allFloor, 0.99);
            }
            firstChangeRow(QStringLiteral("board"), board.firstChangeMs);
            firstChangeRow(QStringLiteral("floor: bare Qt board"), floor.firstChangeMs);
            close(board);
            close(floor);
            // A browser showing the same times, from a board of its own off screen (on the
            // board's port), each window beside one of the board's above.
            for (int round = 1; where.peer && round <= peerWindows; ++round) {
                const QString suffix = QStringLiteral(" (window %1)").arg(round);
                const PresentationResult page =
                    measureFloorPage(where, tavrena, floorPage, seconds);
                if (!page.ok) {
                    row(QStringLiteral("Chromium showing the floor page") + suffix,
                        QStringLiteral("not measured"));
                    continue;
                }
                row(QStringLiteral("Chromium showing the floor page full screen") + suffix +
                        QStringLiteral(", CPU share: all its processes / X server"),
                    fixed(page.cpu, " %", 2) + QStringLiteral(" / ") +
                        fixed(page.serverCpu, " %", 2) + QStringLiteral(" (%1)").arg(page.load));
                row(QStringLiteral("Chromium showing the floor page full screen") + suffix +
                        QStringLiteral(", resident memory of all its processes"),
                    fixed(page.rss, " MB", 0));
                const double boardShare =
                    size_t(round) <= boardCpu.size() ? boardCpu[size_t(round) - 1] : -1;
                if (boardShare > 0) {
                    budget.peer.push_back(page.cpu / boardShare);
                    budget.peerLoads.push_back(page.loadAtStart);
                    row(QStringLiteral("Chromium showing the same / the board") + suffix +
                            QStringLiteral(": CPU, and CPU with the X server's"),
                        QStringLiteral("%1x, %2x")
                            .arg(page.cpu / boardShare, 0, 'f', 1)
                            .arg((page.cpu + page.serverCpu) /
                                     (boardShare + boardServerCpu[size_t(round) - 1]),
                                 0, 'f', 1));
                }
            }
        } else {
            presentationRows(QStringLiteral("board"),
                             measure(where, tavrena, where.args, seconds, samples));
        }
        presentationRows(QStringLiteral("floor: bare X11 board"),
                         measure(where, floors + QStringLiteral("/bare_board"),
                                 bareBoardArgs(where), seconds, samples));
        if (where.budget)
            budgets.append(budget);
    }
    std::printf("\n### Budgets of the board\n\n");
    bench::budgetHeader();
    for (const Budget& b : budgets) {
        bench::budgetRow(b.place + QStringLiteral(": board CPU / bare Qt board CPU"), b.cpu,
                         b.cpuAll, "all windows", 1.25, "x", b.loads);
        bench::budgetRow(b.place + QStringLiteral(": board latency p99 - bare Qt board p99"),
                         b.latency, b.latencyAll, "all rounds", 3, " ms", b.latencyLoads);
        // A browser showing the same times costs several times the board: the board at
        // most a quarter of it.
        if (!b.peer.empty()) {
            std::vector<double> share;
            for (const double r : b.peer)
                share.push_back(1.0 / r);
            bench::budgetRow(b.place +
                                 QStringLiteral(": board CPU / Chromium's showing the floor page"),
                             share, 0.25, "x", b.peerLoads);
        }
    }
    bench::budgetRow(QStringLiteral("idle, LAN link listening, nothing sent: board CPU - a "
                                    "sleeping process's"),
                     idleOver, 0.1, " %", idleLoads);
    // The machine may be shared: what else ran shows in the load average.
    QFile loadAverage(QStringLiteral("/proc/loadavg"));
    if (loadAverage.open(QIODevice::ReadOnly))
        std::printf("\nload average (1, 5, 15 min) at the end: %s\n",
                    loadAverage.readAll().split(' ').mid(0, 3).join(' ').constData());
    return 0;
}
