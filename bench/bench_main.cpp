// Speed of the scoreboard's hot paths: the refresh tick, the serial line assembly, the LAN
// link's intake and latency, size adaptation and the alert tick with the real tone.
// Run: build/bench/tavrena_bench (offscreen unless QT_QPA_PLATFORM says otherwise).

#include "core/competition.h"
#include "core/line_assembly.h"
#include "core/start_list.h"
#include "core/status_record.h"
#include "measure.h"
#include "platform/tludpcomponent.h"
#include "platform/tone.h"
#include "record/results_file.h"
#include "testsupport/udp_sender.h"
#include "window/constants.h"
#include "window/event_view.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <thread>
#include <vector>

using namespace tavrena;

namespace {

QByteArray recordA(int ms) {
    const QByteArray t = QByteArray::number(ms % 100000).rightJustified(5, '0');
    return status::wholeRecord('A', false, "00'" + t.left(2) + '"' + t.mid(2), "A-----A", '0');
}

// A window shown offscreen, its timers stopped so that the benchmark drives the ticks.
struct Window {
    TForm1 form;
    Window() {
        form.Timer1->stop();
        form.Timer2->stop();
        form.show();
        QCoreApplication::processEvents();
    }
};

// In-process part of the start-up: from building the window to its first refresh tick.
void BM_WindowToFirstTick(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        TForm1 form;
        form.show();
        bool ticked = false;
        QObject::connect(form.Timer1, &QTimer::timeout, [&] { ticked = true; });
        while (!ticked)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_WindowToFirstTick)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_RefreshTickUnchanged(benchmark::State& state) {
    Window w;
    w.form.Intake_record(recordA(1234));
    for (auto _ : state) {
        w.form.Timer1Timer(&w.form);
        QCoreApplication::processEvents(); // the repaint, if any, is part of the cost
    }
}
BENCHMARK(BM_RefreshTickUnchanged);

void BM_RefreshTickChanging(benchmark::State& state) {
    Window w;
    int ms = 0;
    for (auto _ : state) {
        w.form.Intake_record(recordA(++ms));
        w.form.Timer1Timer(&w.form);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_RefreshTickChanging);

// The same with an event's names under the digits: beside BM_RefreshTickChanging in the same
// run, their ratio is what names cost the board.
void BM_RefreshTickChangingWithNames(benchmark::State& state) {
    Window w;
    event::StartListProblem problem;
    w.form.startEvent(
        event::Competition(*event::readStartList(
            "A;A team;B;B team\nJana Nováková;TJ Brno;Eva Malá;Sokol Praha\n", problem)),
        nullptr);
    int ms = 0;
    for (auto _ : state) {
        w.form.Intake_record(recordA(++ms));
        w.form.Timer1Timer(&w.form);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_RefreshTickChangingWithNames);

// Reading a start list of 10 000 heats, as --start-list does before the window opens.
void BM_StartList10000(benchmark::State& state) {
    QByteArray bytes = "round;A;A team;B;B team\n";
    for (int i = 1; i <= 10000; ++i)
        bytes += "Kvalifikace;Závodník " + QByteArray::number(2 * i) + ";TJ Brno;Závodník " +
                 QByteArray::number(2 * i + 1) + ";Sokol Praha\n";
    for (auto _ : state) {
        event::StartListProblem problem;
        benchmark::DoNotOptimize(event::readStartList(bytes, problem));
    }
}
BENCHMARK(BM_StartList10000)->Unit(benchmark::kMillisecond);

// What a settled result costs the window's thread with --results: its line made and written
// to the file before the next record is shown. Arg 1: the sync of the line before is done,
// as when seconds pass between finishes; arg 0: lines back to back, each write beside the
// writer thread's sync of the one before (the worst case, two lanes settling at once). The
// file lies beside the benchmark, on the build's disk.
void BM_ResultsFileLine(benchmark::State& state) {
    const bool synced = state.range(0) != 0;
    QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/results-XXXXXX"));
    QString error;
    const auto file = ResultsFile::open(dir.filePath(QStringLiteral("results.csv")), error);
    if (!file) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    event::Heat heat;
    heat.round = QStringLiteral("Kvalifikace");
    heat.lanes = {event::Climber{QStringLiteral("Jana Nováková"), QStringLiteral("TJ Brno")},
                  event::Climber{QStringLiteral("Eva Malá"), QStringLiteral("Sokol Praha")}};
    const event::LaneResult result{0, event::Status::Finished, "00'06\"251", 6251};
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        benchmark::DoNotOptimize(
            file->append(event::resultsFileLine(QDateTime::currentDateTime(), heat, 1, result)));
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (synced)
            file->waitForSync();
    }
}
BENCHMARK(BM_ResultsFileLine)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

QByteArray serialStream(int records) {
    QByteArray stream;
    stream.reserve(records * 24);
    for (int i = 0; i < records; ++i)
        stream +=
            (i % 2 ? "BPL_00'05\"123-------xx0" : "APL_00'05\"123-------xx0") + QByteArray("\n");
    return stream;
}

void BM_LineAssembly(benchmark::State& state) {
    const int records = 100000;
    const QByteArray stream = serialStream(records);
    const qsizetype chunk = state.range(0);
    LineAssembler lines(kMaxUnfinishedLine);
    QByteArray buffer;
    qint64 taken = 0;
    for (auto _ : state) {
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            taken += lines.feed(buffer,
                                QByteArrayView(stream).sliced(at, qMin(chunk, stream.size() - at)),
                                [](QByteArrayView r) { benchmark::DoNotOptimize(r.data()); });
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["ns_per_record"] =
        benchmark::Counter(double(records) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(taken);
}
// One data event's worth at 9600 baud, a full input queue, and a whole backlog at once.
BENCHMARK(BM_LineAssembly)->Arg(24)->Arg(4096)->Arg(2400000);

void BM_LineAssemblyIntoScoreboard(benchmark::State& state) {
    Window w;
    const QByteArray stream = serialStream(10000);
    LineAssembler lines(kMaxUnfinishedLine);
    for (auto _ : state) {
        for (qsizetype at = 0; at < stream.size(); at += 4096)
            lines.feed(w.form.Links->Rx_text,
                       QByteArrayView(stream).sliced(at, qMin<qsizetype>(4096, stream.size() - at)),
                       [&](QByteArrayView r) { w.form.Intake_record(r); });
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
}
BENCHMARK(BM_LineAssemblyIntoScoreboard);

// Datagrams taken in per second from a local sender that sends as fast as it can, while
// the refresh keeps ticking on its own timer.
void BM_LanIntake(benchmark::State& state) {
    for (auto _ : state) {
        TForm1 form;
        form.show();
        const quint16 port = test::freeUdpPort();
        form.LUDP->Port = port;
        form.Button_connect_Eth->click();
        long ticks = 0;
        long received = 0;
        QObject::connect(form.Timer1, &QTimer::timeout, [&] { ++ticks; });
        QObject::connect(form.LUDP, &TLUDPComponent::OnReceive, [&] { ++received; });
        std::atomic<bool> stop{false};
        std::atomic<long> sent{0};
        std::thread sender([&] {
            test::UdpSender s;
            for (int i = 0; !stop && i < 5000000; ++i)
                if (s.send(port, recordA(i)))
                    ++sent;
        });
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        const double secs = clock.elapsed() / 1000.0;
        stop = true;
        sender.join();
        state.counters["sent_per_s"] = sent / secs;
        state.counters["taken_per_s"] = received / secs;
        state.counters["ticks_per_s"] = ticks / secs;
    }
}
BENCHMARK(BM_LanIntake)->Iterations(1)->Unit(benchmark::kMillisecond);

// From a datagram's send to the new caption on lane A, with the refresh on its own timer.
void BM_LanLatency(benchmark::State& state) {
    TForm1 form;
    form.show();
    const quint16 port = test::freeUdpPort();
    form.LUDP->Port = port;
    form.Button_connect_Eth->click();
    test::UdpSender sender;
    std::vector<double> latencies;
    int n = 0;
    for (auto _ : state) {
        // Send at a random phase of the refresh.
        QEventLoop pause;
        QTimer::singleShot(3 + (n * 7) % 11, Qt::PreciseTimer, &pause, &QEventLoop::quit);
        pause.exec();
        const QByteArray rec = recordA(++n);
        const QString expected = QStringLiteral("A ") + QString::fromLatin1(rec.mid(4, 9));
        QElapsedTimer t;
        t.start();
        sender.send(port, rec);
        while (form.Label1->caption() != expected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        latencies.push_back(t.nsecsElapsed() / 1e6);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    if (!latencies.empty()) {
        state.counters["median_ms"] = bench::median(latencies);
        state.counters["p99_ms"] = bench::percentile(latencies, 0.99);
    }
}
BENCHMARK(BM_LanLatency)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_SizeAdaptation(benchmark::State& state) {
    Window w;
    w.form.resize(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        w.form.Button1Click(&w.form);
    state.counters["points"] = w.form.Label1->fontSize();
}
BENCHMARK(BM_SizeAdaptation)->Args({1029, 700})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

// The alert tick with the machine's real tone: how long the tick holds the thread, and how
// long from the tick to the tone's end, when the alert timer is armed again.
void BM_AlertTickWithTone(benchmark::State& state) {
    Window w;
    w.form.Intake_record("APO_00'01\"000");
    double heldMs = 0;
    for (auto _ : state) {
        // Every measured tick a red phase with its tone: lane A's black phase comes first,
        // unmeasured, and lane B, without a mark, sets the shared tone flag again.
        if (w.form.board().picture().a.background == colour::red) {
            w.form.Timer2Timer(&w.form);
            w.form.Timer2->stop();
        }
        QElapsedTimer clock;
        clock.start();
        w.form.Timer2Timer(&w.form);
        heldMs = std::max(heldMs, double(clock.nsecsElapsed()) / 1e6);
        while (!w.form.Timer2->isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        w.form.Timer2->stop();
    }
    state.counters["thread_held_ms"] = heldMs;
}
BENCHMARK(BM_AlertTickWithTone)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Offscreen on a 1920 x 1080 screen, where the window opens at its designed size.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM",
                "offscreen:configfile=" TAVRENA_SOURCE_DIR "/tests/offscreen-screen.json");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
