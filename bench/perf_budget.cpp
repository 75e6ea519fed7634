// The scoreboard's performance budget, measured side by side in one run on the real
// program in its own Xvfb session: start-up, idle and loaded CPU share, resident memory.
// (Latency and the size adaptation click are measured by tavrena_bench.)
//
//   perf_budget PATH/TO/tavrena PATH/TO/tavrena-sim [seconds]

#include "proc_usage.h"
#include "testsupport/x_session.h"
#include "window/constants.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <unistd.h>

using namespace tavrena;
using namespace tavrena::test;

namespace {

using bench::Usage;
using bench::usageOf;

// CPU share of one core over `seconds`, and the largest resident size seen.
Usage sample(qint64 pid, double seconds) {
    const Usage before = usageOf(pid);
    double rss = before.rssMb;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) {
        QThread::msleep(200);
        rss = qMax(rss, usageOf(pid).rssMb);
    }
    const Usage after = usageOf(pid);
    return {100.0 * (after.cpuSeconds - before.cpuSeconds) / (clock.elapsed() / 1000.0), rss};
}

void row(const char* what, double value, const char* unit, const char* target, bool ok) {
    std::printf("| %-44s | %8.2f %-3s | %-12s | %-4s |\n", what, value, unit, target,
                ok ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: perf_budget TAVRENA TAVRENA_SIM [seconds]\n");
        return 2;
    }
    const QString tavrena = QString::fromLocal8Bit(argv[1]);
    const QString sim = QString::fromLocal8Bit(argv[2]);
    const double seconds = argc > 3 ? QByteArray(argv[3]).toDouble() : 10.0;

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
    const Usage idle = sample(app1->processId(), seconds);

    // Under load: both lanes at 100 records a second over UDP, digits changing every tick.
    x.activate(window);
    x.click(window, kButtonConnectEthRect.center()); // "Připojit přes LAN!"
    QProcess load;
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

    std::printf("| measure | value | target | |\n|---|---|---|---|\n");
    row("start-up, exec to window mapped (best of 5)", double(bestStart), "ms", "< 300 ms",
        bestStart >= 0 && bestStart < 300);
    row("idle CPU share, window shown, no link", idle.cpuSeconds, "%", "< 1 %",
        idle.cpuSeconds < 1);
    row("loaded CPU share, race running at 100/s per lane", busy.cpuSeconds, "%", "< 5 %",
        busy.cpuSeconds < 5);
    row("resident memory, largest seen", qMax(idle.rssMb, busy.rssMb), "MB", "< 60 MB",
        qMax(idle.rssMb, busy.rssMb) < 60);
    return 0;
}
