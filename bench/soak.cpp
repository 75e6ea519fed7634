// A soak run of the real program: both lanes at 100 records a second over UDP for the
// given time, in its own Xvfb session. Resident memory and CPU share are sampled every
// second and reported; the run fails if memory grows after the warm-up.
//
//   soak PATH/TO/tavrena PATH/TO/tavrena-sim SECONDS

#include "measure.h"
#include "testsupport/testsupport.h"
#include "testsupport/x_session.h"
#include "window/constants.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cstdio>

using namespace tavrena;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: soak TAVRENA TAVRENA_SIM SECONDS\n");
        return 2;
    }
    const int seconds = QByteArray(argv[3]).toInt();
    // Memory is compared from the end of the warm-up: a minute, or a third of a short run.
    const int warmUp = qMin(60, seconds / 3);
    test::XSession x;
    QString why;
    if (!x.start(&why)) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(why));
        return 1;
    }
    auto scoreboard = x.launch(QString::fromLocal8Bit(argv[1]));
    const quint64 window = x.waitForWindow(QString::fromUtf8(kWindowCaption), 10000);
    if (!window) {
        std::fprintf(stderr, "soak: the window did not appear\n");
        return 1;
    }
    x.activate(window);
    x.click(window, kButtonConnectEthRect.center()); // "Připojit přes LAN!"
    QProcess device;
    test::tieToTest(device);
    device.start(QString::fromLocal8Bit(argv[2]),
                 {QStringLiteral("race"), QStringLiteral("--rate"), QStringLiteral("100")});
    device.waitForStarted();

    const qint64 pid = scoreboard->processId();
    bench::Usage last = bench::usageOf(pid);
    double rssAtWarmUp = 0;
    double rssMax = 0;
    double cpuMax = 0;
    double cpuSum = 0;
    std::printf("second, resident MB, CPU %%\n");
    for (int s = 1; s <= seconds && scoreboard->state() == QProcess::Running; ++s) {
        QThread::sleep(1);
        const bench::Usage now = bench::usageOf(pid);
        const double cpu = 100.0 * (now.cpuSeconds - last.cpuSeconds);
        last = now;
        std::printf("%d, %.1f, %.1f\n", s, now.rssMb, cpu);
        std::fflush(stdout);
        if (s == warmUp)
            rssAtWarmUp = now.rssMb;
        if (s > warmUp)
            rssMax = qMax(rssMax, now.rssMb);
        cpuMax = qMax(cpuMax, cpu);
        cpuSum += cpu;
    }
    const bool alive = scoreboard->state() == QProcess::Running;
    device.terminate();
    device.waitForFinished(3000);
    scoreboard->terminate();
    scoreboard->waitForFinished(3000);
    const double growth = rssMax - rssAtWarmUp;
    std::printf("soak: %d s, CPU mean %.2f %% (max %.1f %%), resident %.1f MB after warm-up, "
                "%.1f MB at most later (growth %.1f MB)\n",
                seconds, cpuSum / seconds, cpuMax, rssAtWarmUp, rssMax, growth);
    if (!alive) {
        std::printf("soak: FAILED, the scoreboard ended during the run\n");
        return 1;
    }
    if (growth > 2.0) {
        std::printf("soak: FAILED, memory grew after the warm-up\n");
        return 1;
    }
    return 0;
}
