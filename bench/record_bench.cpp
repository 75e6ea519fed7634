// What recording costs: the extra CPU of the recorder at 200 records a second (a race at 100
// a second per lane, taken on the event loop's thread as the window takes them, written by
// the recorder's thread), the bytes a recording takes per hour and per 10-hour day, how late
// the simulator's replay sends records, beside how late a bare thread timed the same way is on
// this machine, and how fast the replay reads a long recording, beside `wc -l` on the file.
//
//   record_bench PATH/TO/tavrena-sim [seconds per CPU phase]

#include "core/recording_format.h"
#include "core/sim_scenarios.h"
#include "measure.h"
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
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace tavrena;

namespace {

using bench::processCpuSeconds;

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

// The machine's floor: the CPU share of a bare thread that only wakes as often as the
// recorder's writer writes while the race's records come (both lanes every 10 ms: one write a
// tick), hands as many bytes to the kernel (19.5 MB an hour: about 54 bytes a write) and syncs
// them to the disk once a second, read from the scheduler as the writer's is; -1 when it
// could not be read.
double bareWriterPhase(const QString& path, double seconds) {
    std::atomic<bool> stop{false};
    std::thread waker([&] {
        ::pthread_setname_np(::pthread_self(), "bare writer");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        const QByteArray bytes(54, 'x');
        std::mutex m;
        std::condition_variable cv;
        std::unique_lock lock(m);
        auto syncDue = std::chrono::steady_clock::now();
        while (!stop) {
            cv.wait_for(lock, std::chrono::milliseconds(10));
            if (::write(file.handle(), bytes.constData(), size_t(bytes.size())) < 0)
                return;
            if (std::chrono::steady_clock::now() >= syncDue) {
                ::fdatasync(file.handle());
                syncDue += std::chrono::milliseconds(Recorder::kSyncIntervalMs);
            }
        }
    });
    bench::ThreadShare share("bare writer");
    share.start();
    racePhase(nullptr, seconds);
    const double percent = share.percent();
    stop = true;
    waker.join();
    return percent;
}

// The machine's floor for replay timing: a bare thread that waits for a due time every 5 ms
// for `seconds` exactly as the replay does (real-time scheduling where allowed, asleep until
// 1.5 ms before, then watching the clock). Tells the largest lateness in ms, how many were
// later than 1 ms and whether it had real-time scheduling; a machine that stops a running
// thread for milliseconds shows here.
struct TimingFloor {
    double maxLateMs = 0;
    int overOneMs = 0;
    bool realtime = false;
};
TimingFloor bareTimingFloor(double seconds) {
    TimingFloor result;
    std::thread t([&] {
        sched_param realtime{};
        realtime.sched_priority = 1;
        result.realtime = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &realtime) == 0;
        using Clock = std::chrono::steady_clock;
        auto due = Clock::now() + std::chrono::milliseconds(5);
        const auto end = due + std::chrono::duration<double>(seconds);
        for (; due < end; due += std::chrono::milliseconds(5)) {
            std::this_thread::sleep_until(due - std::chrono::microseconds(1500));
            while (Clock::now() < due) {
            }
            const double late =
                std::chrono::duration<double, std::milli>(Clock::now() - due).count();
            result.maxLateMs = std::max(result.maxLateMs, late);
            result.overOneMs += late > 1.0 ? 1 : 0;
        }
    });
    t.join();
    return result;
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

// How fast the replay reads a long recording: a race of `hours` at 200 records a second, read
// to its end by `tavrena-sim replay --from` beyond it (only each lane's state at the end is
// sent), beside `wc -l` on the same file, which only counts its line feeds. Best of three of
// each, taken in turns, so that a busy moment of the machine hits both alike.
struct ReadingSpeed {
    qint64 lines = 0;
    qint64 bytes = 0;
    double replaySeconds = -1;
    double wcSeconds = -1;
};
ReadingSpeed readingSpeed(const QString& sim, const QString& path, double hours) {
    ReadingSpeed result;
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return result;
        sim::Device device(sim::Scenario::FalseStart, '0', 1);
        recording::Encoder e;
        QByteArray chunk = recording::headerLine(TAVRENA_VERSION, "LAN:8654,id=0",
                                                 QDateTime::currentDateTimeUtc());
        result.lines = 1;
        const qint64 endMs = qint64(hours * 3600 * 1000);
        for (qint64 ms = 0; ms < endMs; ms += 10) {
            for (const QByteArray& r : device.at(ms)) {
                e.append(chunk, ms * 1000 + 37, r);
                ++result.lines;
            }
            if (chunk.size() > 1024 * 1024 || ms + 10 >= endMs) {
                if (f.write(chunk) != chunk.size())
                    return result;
                chunk.resize(0);
            }
        }
        result.bytes = f.size();
    }
    const auto timed = [](const QString& program, const QStringList& args) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        p.start(program, args);
        const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit &&
                        p.exitCode() == 0;
        return ok ? double(clock.nsecsElapsed()) / 1e9 : -1.0;
    };
    const auto best = [](double& best, double seconds) {
        if (seconds > 0 && (best < 0 || seconds < best))
            best = seconds;
    };
    for (int i = 0; i < 3; ++i) {
        best(result.wcSeconds, timed(QStringLiteral("wc"), {QStringLiteral("-l"), path}));
        best(result.replaySeconds,
             timed(sim, {QStringLiteral("--udp"), QStringLiteral("127.0.0.1:9"),
                         QStringLiteral("replay"), path, QStringLiteral("--from"),
                         QStringLiteral("1000000000")}));
    }
    return result;
}

// Shares of several windows: "median % (first, second, ...)".
QString windowsText(const std::vector<double>& shares) {
    QStringList each;
    for (const double share : shares) {
        if (share < 0)
            return QStringLiteral("not measured");
        each << QString::number(share, 'f', 2);
    }
    return QStringLiteral("%1 % (%2)")
        .arg(bench::median(shares), 0, 'f', 2)
        .arg(each.join(QStringLiteral(", ")));
}

void row(const char* what, const QString& value) {
    std::printf("| %s | %s |\n", what, qPrintable(value));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: record_bench TAVRENA_SIM [seconds a window] [rounds]\n");
        return 2;
    }
    const QString sim = QString::fromLocal8Bit(argv[1]);
    const double seconds = argc > 2 ? QByteArray(argv[2]).toDouble() : 6.0; // a window
    const int rounds = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 3;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.rec"));

    // Side by side, in turns, so that a busy moment of the machine falls on all alike.
    std::vector<double> without, with, bare, writer, ratio;
    qint64 recordedBytes = 0;
    for (int i = 0; i < rounds; ++i) {
        without.push_back(racePhase(nullptr, seconds));
        bare.push_back(bareWriterPhase(dir.filePath(QStringLiteral("bare")), seconds));
        QFile::remove(path);
        QString error;
        std::unique_ptr<Recorder> recorder = Recorder::open(path, error);
        if (!recorder) {
            std::fprintf(stderr, "record_bench: %s\n", qPrintable(error));
            return 1;
        }
        recorder->begin("LAN:8654,id=0");
        bench::ThreadShare share("recorder"); // the writer names itself as it starts
        share.start();
        with.push_back(racePhase(recorder.get(), seconds));
        writer.push_back(share.percent());
        recorder.reset();
        recordedBytes = QFileInfo(path).size();
        if (writer.back() >= 0 && bare.back() > 0)
            ratio.push_back(writer.back() / bare.back());
    }
    std::vector<double> extra;
    for (int i = 0; i < rounds; ++i)
        extra.push_back(with[size_t(i)] - without[size_t(i)]);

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
    // -v prints every record sent; a pipe that nobody reads while it runs would hold it up.
    replay.setStandardOutputFile(QProcess::nullDevice());
    replay.start(sim, {QStringLiteral("-v"), QStringLiteral("--udp"), QStringLiteral("127.0.0.1:9"),
                       QStringLiteral("replay"), dir.filePath(QStringLiteral("replay.rec"))});
    replay.waitForFinished(60000);
    const QByteArray summary = replay.readAllStandardError().trimmed();
    const qsizetype lateness = summary.indexOf("lateness");
    const TimingFloor timingFloor = bareTimingFloor(20);

    // Reading: a 3-hour race, about 2.2 million lines.
    const ReadingSpeed reading = readingSpeed(sim, dir.filePath(QStringLiteral("long.rec")), 3);
    QFile::remove(dir.filePath(QStringLiteral("long.rec")));
    const auto linesPerSecond = [&](double seconds) {
        return seconds > 0 ? QStringLiteral("%1 M lines/s (%2 s)")
                                 .arg(double(reading.lines) / seconds / 1e6, 0, 'f', 2)
                                 .arg(seconds, 0, 'f', 2)
                           : QStringLiteral("failed");
    };

    std::printf("### Recording and replay\n\n| measure | value |\n|---|---|\n");
    // The recorder's own thread is read from the scheduler; its other part, encoding each
    // record as it is taken, is a few hundred nanoseconds a record. The whole process's
    // difference swings by more than that on a shared or virtual machine.
    row("recording's extra CPU at 200 records/s (race): the recorder's thread",
        windowsText(writer));
    row("the same, whole process with recording minus without", windowsText(extra));
    row("CPU of the race loop alone / with recording (medians)",
        QStringLiteral("%1 % / %2 %")
            .arg(bench::median(without), 0, 'f', 2)
            .arg(bench::median(with), 0, 'f', 2));
    row("floor: a bare thread waking, writing and syncing as the writer", windowsText(bare));
    row("recording size, race at 200 records/s",
        QStringLiteral("%1 MB/hour").arg(double(recordedBytes) / seconds * 3600 / 1e6, 0, 'f', 1));
    row("10-hour day at 200 records/s: race / every record different",
        QStringLiteral("%1 MB / %2 MB").arg(raceDay / 1'000'000).arg(worstDay / 1'000'000));
    row("replay lateness at speed 1, 200 records/s (max, mean)",
        lateness < 0 ? QStringLiteral("no summary")
                     : QString::fromLatin1(summary.mid(lateness + 9)));
    row("floor: a bare thread timed as the replay (max, over 1 ms)",
        QStringLiteral("max %1 ms, %2 of 4000 later than 1 ms%3")
            .arg(timingFloor.maxLateMs, 0, 'f', 3)
            .arg(timingFloor.overOneMs)
            .arg(timingFloor.realtime ? QStringLiteral(" (real-time scheduling)") : QString()));
    row("replay reading a 3-hour race to its end: lines a second",
        linesPerSecond(reading.replaySeconds) +
            (reading.replaySeconds > 0 && reading.wcSeconds > 0
                 ? QStringLiteral(", 1/%1 of wc -l")
                       .arg(reading.replaySeconds / reading.wcSeconds, 0, 'f', 0)
                 : QString()));
    row("the same file through wc -l (a floor: it only counts line feeds)",
        linesPerSecond(reading.wcSeconds) +
            QStringLiteral(", %1 lines, %2 MB").arg(reading.lines).arg(reading.bytes / 1'000'000));
    std::printf("\n### Budget of the recorder\n\n");
    bench::budgetHeader();
    bench::budgetRow(QStringLiteral("recorder's thread / bare writing thread"), ratio, 1.5, "x");
    return 0;
}
