// What recording costs: the extra CPU of the recorder at 200 records a second (a race at 100
// a second per lane, taken on the event loop's thread as the window takes them, written by
// the recorder's thread), the bytes a recording takes per hour and per 10-hour day, and how
// late the simulator's replay sends records.
//
//   record_bench PATH/TO/tavrena-sim [seconds per CPU phase]

#include "core/recording_format.h"
#include "core/sim_scenarios.h"
#include "record/recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>
#include <thread>

using namespace tavrena;

namespace {

double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU share of one core while a race is taken in at 100 records a second per lane for
// `seconds`, handed to `recorder` when there is one.
double racePhase(Recorder* recorder, double seconds) {
    sim::Device device(sim::Scenario::FalseStart, '0', 1);
    QElapsedTimer clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(10);
    volatile qsizetype sink = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (const QByteArray& r : device.at(clock.elapsed())) {
            sink = sink + r.size(); // what the board does with it is not measured here
            if (recorder)
                recorder->take(r);
        }
        if (clock.elapsed() >= seconds * 1000)
            QCoreApplication::quit();
    });
    const double before = processCpuSeconds();
    clock.start();
    tick.start();
    QCoreApplication::exec();
    return 100.0 * (processCpuSeconds() - before) / (double(clock.elapsed()) / 1000.0);
}

// The machine's floor: CPU share of the race loop with a bare thread that only wakes every
// hand-over time, as the recorder's writer does while records come.
double bareWakePhase(double seconds) {
    std::atomic<bool> stop{false};
    std::thread waker([&] {
        std::mutex m;
        std::condition_variable cv;
        std::unique_lock lock(m);
        while (!stop)
            cv.wait_for(lock, std::chrono::milliseconds(Recorder::kHandOverMs));
    });
    const double share = racePhase(nullptr, seconds);
    stop = true;
    waker.join();
    return share;
}

// Bytes of a recording of `hours` at 200 records a second: the race scenario as recorded, or
// every record different from its lane's last.
qint64 dayBytes(double hours, bool everyRecordDifferent) {
    sim::Device device(sim::Scenario::FalseStart, '0', 1);
    recording::Encoder e;
    QByteArray line;
    qint64 total =
        recording::headerLine(TAVRENA_VERSION, "LAN:8654,id=0", QDateTime::currentDateTimeUtc())
            .size();
    const qint64 endMs = qint64(hours * 3600 * 1000);
    for (qint64 ms = 0; ms < endMs; ms += 10) {
        const QList<QByteArray> records =
            everyRecordDifferent ? QList<QByteArray>{sim::record('A', false, ms, {}, '0'),
                                                     sim::record('B', false, ms, {}, '0')}
                                 : device.at(ms);
        for (const QByteArray& r : records) {
            line.resize(0);
            e.append(line, ms * 1000 + 37, r);
            total += line.size();
        }
    }
    return total;
}

void row(const char* what, const QString& value, const char* target) {
    std::printf("| %-58s | %-22s | %-10s |\n", what, qPrintable(value), target);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: record_bench TAVRENA_SIM [seconds]\n");
        return 2;
    }
    const QString sim = QString::fromLocal8Bit(argv[1]);
    const double seconds = argc > 2 ? QByteArray(argv[2]).toDouble() : 20.0;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.rec"));

    // Side by side, twice each, so that a busy moment of the machine shows as a spread.
    double without[2], with[2], bare[2];
    qint64 recordedBytes = 0;
    for (int i = 0; i < 2; ++i) {
        without[i] = racePhase(nullptr, seconds / 2);
        bare[i] = bareWakePhase(seconds / 2);
        QFile::remove(path);
        QString error;
        std::unique_ptr<Recorder> recorder = Recorder::open(path, error);
        if (!recorder) {
            std::fprintf(stderr, "record_bench: %s\n", qPrintable(error));
            return 1;
        }
        recorder->begin("LAN:8654,id=0");
        with[i] = racePhase(recorder.get(), seconds / 2);
        recorder.reset();
        recordedBytes = QFileInfo(path).size();
    }
    const double extraLow = qMin(with[0], with[1]) - qMax(without[0], without[1]);
    const double extraHigh = qMax(with[0], with[1]) - qMin(without[0], without[1]);
    const double extra = (with[0] + with[1] - without[0] - without[1]) / 2;

    // One hour, ten times: the race repeats its heats.
    const qint64 raceDay = dayBytes(1, false) * 10;
    const qint64 worstDay = dayBytes(1, true) * 10;

    // Replay lateness: a generated 20 s recording at 200 records a second, played at speed 1.
    QByteArray generated =
        recording::headerLine(TAVRENA_VERSION, "LAN:8654,id=0", QDateTime::currentDateTimeUtc());
    {
        recording::Encoder e;
        for (qint64 i = 0; i < 20 * 200; ++i)
            e.append(generated, i * 5000, sim::record(i % 2 ? 'B' : 'A', false, i * 5, {}, '0'));
        QFile f(dir.filePath(QStringLiteral("replay.rec")));
        if (!f.open(QIODevice::WriteOnly) || f.write(generated) != generated.size())
            return 1;
    }
    QProcess replay;
    replay.start(sim, {QStringLiteral("-v"), QStringLiteral("--udp"), QStringLiteral("127.0.0.1:9"),
                       QStringLiteral("replay"), dir.filePath(QStringLiteral("replay.rec"))});
    replay.waitForFinished(60000);
    const QByteArray summary = replay.readAllStandardError().trimmed();
    const qsizetype lateness = summary.indexOf("lateness");

    std::printf("| measure | value | target |\n|---|---|---|\n");
    row("recording's extra CPU at 200 records/s (race), one core",
        QStringLiteral("%1 % (%2 to %3)")
            .arg(extra, 0, 'f', 2)
            .arg(extraLow, 0, 'f', 2)
            .arg(extraHigh, 0, 'f', 2),
        "< 0.5 %");
    row("CPU of the race loop alone / with recording (means)",
        QStringLiteral("%1 % / %2 %")
            .arg((without[0] + without[1]) / 2, 0, 'f', 2)
            .arg((with[0] + with[1]) / 2, 0, 'f', 2),
        "");
    row("this machine's floor: a bare thread waking as the writer does",
        QStringLiteral("%1 %").arg((bare[0] + bare[1] - without[0] - without[1]) / 2, 0, 'f', 2),
        "");
    row("recording size, race at 200 records/s",
        QStringLiteral("%1 MB/hour")
            .arg(double(recordedBytes) / (seconds / 2) * 3600 / 1e6, 0, 'f', 1),
        "");
    row("10-hour day at 200 records/s: race / every record different",
        QStringLiteral("%1 MB / %2 MB").arg(raceDay / 1'000'000).arg(worstDay / 1'000'000),
        "<= 300 MB");
    row("replay lateness at speed 1, 200 records/s (max, mean)",
        lateness < 0 ? QStringLiteral("no summary")
                     : QString::fromLatin1(summary.mid(lateness + 9)),
        "1 ms");
    return 0;
}
