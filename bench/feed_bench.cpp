// The web feed's budgets and figures: how long a datagram takes to reach the page in headless
// Chromium (to its DOM and to the frame that shows it), quiet and under load, beside a floor
// page (bench/floors/floor_page.html: the same stream, one element's text set per message);
// the feed's thread with 10 stream clients beside the board's own share and beside a bare
// thread sending the same messages to the same readers (bench/floors/bare_sender.h); and what
// Chromium as a whole spends showing the page at 1920 x 1080 while both lanes change every
// 10 ms, beside the floor page. The page and the floor page are shown side by side, each in a
// Chromium of its own, from the same records in the same `rounds` windows, and judged on all
// the windows together (the p99 of all the latencies, the CPU time over all the windows); so
// are the boards with the feed, with the bare sender and without either, each in a process of
// its own, side by side in the same `rounds` windows. (The load of 50 clients for a minute is
// tst_feed_load's.)
//
//   feed_bench [seconds a window] [rounds]      (default 8 and 3)
//   feed_bench pages SECONDS ROUNDS QUERY...     (each page query beside the floor page)

#include "core/sim_scenarios.h"
#include "feed/feed_thread.h"
#include "floors/bare_sender.h"
#include "measure.h"
#include "platform/tludpcomponent.h"
#include "testsupport/devtools_browser.h"
#include "testsupport/feed_load.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"
#include "window/unit1.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

double wallMs() {
    using namespace std::chrono;
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) /
           1000.0;
}

void row(const QString& what, const QString& value) {
    std::printf("| %s | %s |\n", qPrintable(what), qPrintable(value));
    std::fflush(stdout);
}

// A board in this process with its LAN link open on a free port and its feed on another.
struct BoardWithFeed {
    TForm1 form;
    RecordingTone tone;
    quint16 udp = 0;
    std::unique_ptr<FeedThread> feed;
    BoardWithFeed() {
        form.setTone(&tone);
        form.show();
        udp = freeUdpPort();
        form.LUDP->Port = udp;
        form.Button_connect_EthClick(nullptr);
        feed = std::make_unique<FeedThread>(form.picture());
        feed->listen(QHostAddress::LocalHost, 0);
    }
    QString pageUrl() const { return u"http://127.0.0.1:%1/"_s.arg(feed->port()); }
};

// From now on, what the page in `browser` shows in lane A each time it changes: its text and
// the time, in its DOM and in the frame after (requestAnimationFrame).
void watchLaneA(Browser& browser) {
    browser.eval(uR"((() => {
        window.seen = [];
        const el = document.getElementById("A");
        new MutationObserver(() => {
            const entry = [el.textContent, performance.timeOrigin + performance.now()];
            window.seen.push(entry);
            requestAnimationFrame(() => entry.push(performance.timeOrigin + performance.now()));
        }).observe(el, { childList: true, characterData: true, subtree: true });
        return true; })())"_s);
}

// Datagrams for lane A sent to the board, one every `gapMs` (and lane B beside each when
// `bothLanes`), every record different: each one's time text and when it was sent.
struct Sent {
    QStringList text;
    std::vector<double> at;
    double loadBefore = -1, loadAfter = -1;
};
Sent sendRecords(BoardWithFeed& board, int count, int gapMs, bool bothLanes) {
    UdpSender sender;
    sim::Switches switches{};
    Sent sent;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 ms = 60'000 + qint64(sent.text.size() + 1) * 13;
        sent.text << QString::fromLatin1(sim::timeText(ms));
        sent.at.push_back(wallMs());
        sender.send(board.udp, sim::record('A', false, ms, switches, '0'));
        if (bothLanes)
            sender.send(board.udp, sim::record('B', false, ms + 7, switches, '0'));
        if (sent.text.size() >= count)
            tick.stop();
    });
    sent.loadBefore = bench::loadAverage();
    tick.start(gapMs);
    spinUntil([&] { return !tick.isActive(); }, count * gapMs * 10 + 10000);
    sent.loadAfter = bench::loadAverage();
    spin(500);
    return sent;
}

// For each datagram of `sent`, the time until the page in `browser` (watched since before they
// were sent) showed it or a newer one in lane A: in its DOM, and in the frame after; a row each.
struct PageLatency {
    std::vector<double> dom, frame;
    double load = -1; // the load average as the datagrams began
};
PageLatency seenIn(Browser& browser, const Sent& sent, const QString& what) {
    const QJsonArray seen =
        QJsonDocument::fromJson(browser.eval(u"JSON.stringify(window.seen)"_s).toString().toUtf8())
            .array();
    // Which datagram each change shows; they only move forward.
    std::vector<double> dom, frame;
    qsizetype next = 0;
    for (const auto& s : seen) {
        const QJsonArray entry = s.toArray();
        const QString text = entry.at(0).toString();
        qsizetype shown = -1;
        for (qsizetype i = next; i < sent.text.size() && shown < 0; ++i)
            if (text.contains(sent.text.at(i)))
                shown = i;
        if (shown < 0)
            continue;
        for (; next <= shown; ++next) {
            dom.push_back(entry.at(1).toDouble() - sent.at[size_t(next)]);
            if (entry.size() > 2)
                frame.push_back(entry.at(2).toDouble() - sent.at[size_t(next)]);
        }
    }
    row(u"%1: datagram to the DOM, median / p99 / max (%2 of %3)"_s.arg(what)
            .arg(dom.size())
            .arg(sent.text.size()),
        bench::latencyText(dom) + u" (%1)"_s.arg(bench::loadText(sent.loadBefore, sent.loadAfter)));
    row(u"%1: datagram to the frame that shows it, median / p99 / max"_s.arg(what),
        bench::latencyText(frame));
    return {dom, frame, sent.loadBefore};
}

// CPU of this process (the board, its sending thread included), its sending thread (the
// feed's, or the bare sender's), and the refresh rate, in `windows` windows of `seconds` one
// after another with both lanes changing every 10 ms and 10 stream readers in a process of
// their own (none without a sender). The first window begins at `startMs` on wallMs()'s clock,
// so that boards in processes of their own take their windows at the same moments.
enum class Sender { none, feed, bare };
struct BoardRun {
    double cpuPercent = 0;
    double senderPercent = 0; // the sending thread; -1 when it was not found
    double ticksPerSecond = 0;
    double load = -1; // the load average as the window began
    double boardPercent() const { return cpuPercent - std::max(0.0, senderPercent); }
};
std::vector<BoardRun> boardWindows(Sender sender, double seconds, int windows, double startMs) {
    constexpr int kReaders = 10;
    TForm1 form;
    RecordingTone tone;
    form.setTone(&tone);
    form.show();
    QTimer feeder;
    feedBothLanes(form, feeder);
    std::unique_ptr<FeedThread> feed;
    std::unique_ptr<bench::BareSender> bare;
    quint16 port = 0;
    if (sender == Sender::feed) {
        feed = std::make_unique<FeedThread>(form.picture());
        feed->listen(QHostAddress::LocalHost, 0);
        port = feed->port();
    } else if (sender == Sender::bare) {
        bare = std::make_unique<bench::BareSender>(kReaders);
        QObject::connect(
            &form.picture(), &BoardPicture::changed, &form,
            [&bare](const Picture& p) { bare->offer(p); }, Qt::DirectConnection);
        port = bare->port();
    }
    QProcess readers;
    if (port != 0) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TAVRENA_FEED_PORT"_s, QString::number(port));
        env.insert(u"TAVRENA_FEED_CLIENTS"_s, QString::number(kReaders));
        readers.setProcessEnvironment(env);
        tieToTest(readers);
        readers.start(QCoreApplication::applicationFilePath(), {u"readers"_s});
    }
    quint64 ticks = 0;
    QObject::connect(form.Timer1, &QTimer::timeout, [&] { ++ticks; });
    std::vector<BoardRun> runs;
    for (int w = 0; w < windows; ++w) {
        const double from = startMs + w * seconds * 1000;
        spinUntil([&] { return wallMs() >= from; }, int(from - wallMs()) + 1000);
        BoardRun run;
        run.load = bench::loadAverage();
        const double before = bench::processCpuSeconds();
        bench::ThreadShare senderShare(sender == Sender::bare ? "bare sender" : "web feed");
        if (sender != Sender::none)
            senderShare.start();
        const quint64 ticksBefore = ticks;
        QElapsedTimer clock;
        clock.start();
        spinUntil([&] { return wallMs() >= from + seconds * 1000; }, int(seconds * 1000) + 1000);
        const double elapsed = double(clock.nsecsElapsed()) / 1e9;
        run.cpuPercent = (bench::processCpuSeconds() - before) * 100.0 / elapsed;
        run.senderPercent = sender != Sender::none ? senderShare.percent() : 0;
        run.ticksPerSecond = double(ticks - ticksBefore) / elapsed;
        runs.push_back(run);
    }
    readers.kill();
    readers.waitForFinished(5000);
    return runs;
}

// `feed_bench board none|feed|bare SECONDS WINDOWS START_MS`: boardWindows(), a line a window.
int boardWindowsMain(const QStringList& args) {
    const QString which = args.value(2);
    const Sender sender = which == u"feed"_s   ? Sender::feed
                          : which == u"bare"_s ? Sender::bare
                                               : Sender::none;
    for (const BoardRun& r : boardWindows(sender, args.value(3).toDouble(), args.value(4).toInt(),
                                          args.value(5).toDouble()))
        std::printf("%f %f %f %f\n", r.cpuPercent, r.senderPercent, r.ticksPerSecond, r.load);
    return 0;
}

// The board without a sender, with the feed and with the bare sender, each in a process of
// its own, side by side in the same `windows` windows of `seconds` (a busy spell of the machine
// falls on all three alike): each one's windows, or none when it failed.
std::array<std::vector<BoardRun>, 3> boardsSideBySide(double seconds, int windows) {
    const QStringList senders{u"none"_s, u"feed"_s, u"bare"_s};
    // Set up (the readers connected) and a second and more of records left out.
    const double startMs = wallMs() + 4000;
    std::array<QProcess, 3> boards;
    for (size_t i = 0; i < boards.size(); ++i) {
        tieToTest(boards[i]);
        boards[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
        boards[i].start(QCoreApplication::applicationFilePath(),
                        {u"board"_s, senders.at(qsizetype(i)), QString::number(seconds),
                         QString::number(windows), QString::number(startMs, 'f', 0)});
    }
    std::array<std::vector<BoardRun>, 3> runs;
    for (size_t i = 0; i < boards.size(); ++i) {
        boards[i].waitForFinished(int(4000 + seconds * windows * 1000) + 30000);
        if (boards[i].exitStatus() != QProcess::NormalExit || boards[i].exitCode() != 0) {
            std::fprintf(stderr, "feed_bench: the board with sender %s failed\n",
                         qPrintable(senders.at(qsizetype(i))));
            continue;
        }
        for (const QByteArray& line : boards[i].readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 4)
                runs[i].push_back(
                    {f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble()});
        }
    }
    return runs;
}

QString percents(const std::vector<double>& shares, const std::vector<double>& loads = {}) {
    QStringList each;
    for (size_t i = 0; i < shares.size(); ++i)
        each << (i < loads.size()
                     ? u"%1 at load %2"_s.arg(shares[i], 0, 'f', 2).arg(loads[i], 0, 'f', 1)
                     : QString::number(shares[i], 'f', 2));
    return u"%1 % (%2)"_s.arg(bench::median(shares), 0, 'f', 2).arg(each.join(u", "_s));
}

// Pages beside the floor page, each page and the floor page in a Chromium of its own, both
// showing the same records at the same time (a busy spell of the machine falls on both
// alike): first, for `rounds` windows, the latency to the DOM while both lanes change every
// 10 ms, then Chromium's CPU at 1920 x 1080 while the board takes both lanes every 10 ms.
// Each page is its query on the board's page URL ("" for the page as it is). The budgets are
// judged on all the windows together: the p99 of all the page's latencies against the p99 of
// all the floor page's, and Chromium's CPU time over all the windows.
struct PageBesideFloor {
    QString query;
    QString name; // "the page", "the page ?layout=bar"
    std::vector<double> latencyDiff, latencyLoads, cpu, cpuRatio, cpuLoads, floorCpu;
    std::vector<double> dom, floorDom; // of all the windows
    double latencyAll() const {
        return dom.empty() || floorDom.empty()
                   ? -1
                   : bench::percentile(dom, 0.99) - bench::percentile(floorDom, 0.99);
    }
    double cpuAll() const {
        const double floor = bench::sum(floorCpu);
        return floor > 0 ? bench::sum(cpu) / floor : -1;
    }
};

// The CPU share of all of the processes of each of `browsers` over the same `seconds`,
// showing what they show now.
std::vector<double> chromiumCpu(const std::vector<Browser*>& browsers, double seconds) {
    std::vector<double> before;
    for (Browser* b : browsers)
        before.push_back(bench::treeCpuSeconds(b->processId(), "chrom"));
    QElapsedTimer clock;
    clock.start();
    spin(int(seconds * 1000));
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    std::vector<double> shares;
    for (size_t i = 0; i < browsers.size(); ++i)
        shares.push_back(100.0 *
                         (bench::treeCpuSeconds(browsers[i]->processId(), "chrom") - before[i]) /
                         elapsed);
    return shares;
}

void besideTheFloor(Browser& floorBrowser, Browser& pageBrowser, BoardWithFeed& board,
                    std::vector<PageBesideFloor>& pages, double seconds, int rounds) {
    const QString floorPage =
        QUrl::fromLocalFile(QStringLiteral(TAVRENA_FLOORS_DIR "/floor_page.html")).toString() +
        u"?port=%1"_s.arg(board.feed->port());
    floorBrowser.navigate(floorPage);
    for (int round = 1; round <= rounds; ++round) {
        for (PageBesideFloor& page : pages) {
            pageBrowser.navigate(board.pageUrl() + page.query);
            spin(1500);
            watchLaneA(floorBrowser);
            watchLaneA(pageBrowser);
            const Sent sent = sendRecords(board, 500, 10, true);
            const QString lanes = u", both lanes every 10 ms (window %1)"_s.arg(round);
            const PageLatency floor =
                seenIn(floorBrowser, sent, u"floor page beside %1"_s.arg(page.name) + lanes);
            const PageLatency seen = seenIn(pageBrowser, sent, page.name + lanes);
            if (!seen.dom.empty() && !floor.dom.empty()) {
                page.latencyDiff.push_back(bench::percentile(seen.dom, 0.99) -
                                           bench::percentile(floor.dom, 0.99));
                page.latencyLoads.push_back(floor.load);
                page.dom.insert(page.dom.end(), seen.dom.begin(), seen.dom.end());
                page.floorDom.insert(page.floorDom.end(), floor.dom.begin(), floor.dom.end());
            }
        }
    }
    QTimer feeder;
    feedBothLanes(board.form, feeder);
    for (int round = 0; round < rounds; ++round) {
        for (PageBesideFloor& page : pages) {
            pageBrowser.navigate(board.pageUrl() + page.query);
            spin(2000);
            page.cpuLoads.push_back(bench::loadAverage());
            const std::vector<double> shares = chromiumCpu({&pageBrowser, &floorBrowser}, seconds);
            page.cpu.push_back(shares[0]);
            page.floorCpu.push_back(shares[1]);
            if (shares[1] > 0)
                page.cpuRatio.push_back(shares[0] / shares[1]);
        }
    }
    feeder.stop();
}

// The rows of each page's latency over all the windows, and of its Chromium's CPU and the floor
// page's beside it.
void besideTheFloorRows(const std::vector<PageBesideFloor>& pages) {
    for (const PageBesideFloor& page : pages) {
        row(u"%1, both lanes every 10 ms, all windows: datagram to the DOM, median / p99 / max"_s
                .arg(page.name),
            bench::latencyText(page.dom));
        row(u"floor page beside %1, all windows: datagram to the DOM, median / p99 / max"_s.arg(
                page.name),
            bench::latencyText(page.floorDom));
        row(u"Chromium, all its processes, showing %1 at 1920 x 1080, lanes every 10 ms"_s.arg(
                page.name),
            percents(page.cpu, page.cpuLoads));
        row(u"floor: Chromium showing the floor page beside it, in the same windows"_s,
            percents(page.floorCpu, page.cpuLoads));
    }
}

// The budget rows of each page beside the floor page.
void besideTheFloorBudgets(const std::vector<PageBesideFloor>& pages) {
    for (const PageBesideFloor& page : pages) {
        bench::budgetRow(u"page latency to the DOM, p99: %1 - the floor page"_s.arg(page.name),
                         page.latencyDiff, page.latencyAll(), "all windows", 3, " ms",
                         page.latencyLoads);
        bench::budgetRow(u"Chromium CPU, %1 / the floor page, 1920 x 1080"_s.arg(page.name),
                         page.cpuRatio, page.cpuAll(), "all windows", 1.3, "x", page.cpuLoads);
    }
}

// Headless Chromium at 1920 x 1080 showing `url` (the board's page when empty); false after
// saying why on standard error.
bool startBrowser(Browser& browser, const BoardWithFeed& board, const QString& url = {}) {
    const QString why = browser.start(url.isEmpty() ? board.pageUrl() : url);
    if (!why.isEmpty()) {
        std::fprintf(stderr, "feed_bench: %s\n", qPrintable(why));
        return false;
    }
    browser.call(u"Emulation.setDeviceMetricsOverride"_s, {{u"width"_s, 1920},
                                                           {u"height"_s, 1080},
                                                           {u"deviceScaleFactor"_s, 1},
                                                           {u"mobile"_s, false}});
    return true;
}

PageBesideFloor pageNamed(const QString& query) {
    PageBesideFloor page;
    page.query = query;
    page.name = query.isEmpty() ? u"the page"_s : u"the page %1"_s.arg(query);
    return page;
}

// The page with each of `queries` (its layouts and options) beside the floor page in the same
// windows: a latency budget and a CPU budget each.
int pagesBesideTheFloor(double seconds, int rounds, const QStringList& queries) {
    std::printf("### The page's layouts beside the floor page\n\n| measure | value |\n|---|---|\n");
    BoardWithFeed board;
    Browser browser, floorBrowser;
    if (!startBrowser(browser, board) || !startBrowser(floorBrowser, board, u"about:blank"_s))
        return 1;
    std::vector<PageBesideFloor> pages;
    for (const QString& query : queries)
        pages.push_back(pageNamed(query));
    besideTheFloor(floorBrowser, browser, board, pages, seconds, rounds);
    besideTheFloorRows(pages);
    std::printf("\n### Budgets of the page's layouts\n\n");
    bench::budgetHeader();
    besideTheFloorBudgets(pages);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's event loop (app/main.cpp), in the board's thread and the feed's.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.value(1) == u"readers"_s)
        return readStreams();
    if (args.value(1) == u"board"_s)
        return boardWindowsMain(args);
    if (args.value(1) == u"pages"_s)
        return pagesBesideTheFloor(args.size() > 2 ? args.at(2).toDouble() : 8.0,
                                   args.size() > 3 ? std::max(1, args.at(3).toInt()) : 3,
                                   args.mid(4));
    const double seconds = args.size() > 1 ? args.at(1).toDouble() : 8.0;
    const int rounds = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 3;

    std::printf("### The web feed\n\n| measure | value |\n|---|---|\n");
    std::vector<double> feedRatio, feedToBare, boardLoads;
    std::vector<PageBesideFloor> pages{pageNamed(QString())};
    {
        BoardWithFeed board;
        Browser browser;
        if (!startBrowser(browser, board))
            return 1;
        spin(1500);
        watchLaneA(browser);
        seenIn(browser, sendRecords(board, 300, 40, false),
               u"page latency, one record every 40 ms"_s);
        // The page and the floor page side by side, each in a Chromium of its own, taking both
        // lanes every 10 ms; then Chromium showing each while the board takes both lanes every
        // 10 ms.
        Browser floorBrowser;
        if (!startBrowser(floorBrowser, board, u"about:blank"_s))
            return 1;
        besideTheFloor(floorBrowser, browser, board, pages, seconds, rounds);
        besideTheFloorRows(pages);
    }

    // The feed's thread with 10 stream clients, beside the board's own share in the same
    // window (the process without the feed's thread), and beside a bare thread sending the
    // same messages to the same readers; the board without a sender beside both.
    std::vector<double> off, on, feedThread, board, bareThread, bareBoard;
    const auto runs = boardsSideBySide(seconds, rounds);
    const size_t windows = std::min({runs[0].size(), runs[1].size(), runs[2].size()});
    for (size_t w = 0; w < windows; ++w) {
        const BoardRun &without = runs[0][w], &with = runs[1][w], &bare = runs[2][w];
        boardLoads.push_back(with.load);
        off.push_back(without.cpuPercent);
        on.push_back(with.cpuPercent);
        feedThread.push_back(with.senderPercent);
        board.push_back(with.boardPercent());
        bareThread.push_back(bare.senderPercent);
        bareBoard.push_back(bare.boardPercent());
        if (with.senderPercent >= 0 && bare.senderPercent > 0)
            feedToBare.push_back(with.senderPercent / bare.senderPercent);
        // The feed's share of the board's against the bare sender's: a thread that sends each
        // change to 10 readers costs about half what the board's own share does even bare, so
        // the feed is judged by how far above the bare sender's share it lies.
        if (with.senderPercent >= 0 && board.back() > 0 && bare.senderPercent > 0 &&
            bareBoard.back() > 0)
            feedRatio.push_back(with.senderPercent / board.back() /
                                (bare.senderPercent / bareBoard.back()));
        row(u"refresh, window %1: without / with 10 stream clients / with the bare sender"_s.arg(w +
                                                                                                 1),
            u"%1 / %2 / %3 ticks/s (load %4)"_s.arg(without.ticksPerSecond, 0, 'f', 1)
                .arg(with.ticksPerSecond, 0, 'f', 1)
                .arg(bare.ticksPerSecond, 0, 'f', 1)
                .arg(boardLoads.back(), 0, 'f', 2));
    }
    // Of all the windows together: their CPU time.
    using bench::sum;
    const bool measured =
        !feedThread.empty() && sum(board) > 0 && sum(bareThread) > 0 && sum(bareBoard) > 0 &&
        std::all_of(feedThread.begin(), feedThread.end(), [](double x) { return x >= 0; }) &&
        std::all_of(bareThread.begin(), bareThread.end(), [](double x) { return x >= 0; });
    const double feedRatioAll =
        measured ? sum(feedThread) / sum(board) / (sum(bareThread) / sum(bareBoard)) : -1;
    const double feedToBareAll = measured ? sum(feedThread) / sum(bareThread) : -1;
    row(u"the feed's thread with 10 stream clients, lanes every 10 ms"_s, percents(feedThread));
    row(u"the board's own share beside it (the process less the feed's thread)"_s, percents(board));
    row(u"floor: a bare thread sending the same messages to the same 10 readers"_s,
        percents(bareThread));
    row(u"the board's own share beside the bare sender"_s, percents(bareBoard));
    row(u"the bare sender / the board's own share beside it (all windows)"_s,
        measured ? u"%1x"_s.arg(sum(bareThread) / sum(bareBoard), 0, 'f', 2) : u"not measured"_s);
    row(u"whole board without a feed / with 10 stream clients (medians)"_s,
        u"%1 % / %2 %"_s.arg(bench::median(off), 0, 'f', 2).arg(bench::median(on), 0, 'f', 2));

    std::printf("\n### Budgets of the web feed\n\n");
    bench::budgetHeader();
    besideTheFloorBudgets(pages);
    if (!measured) {
        feedRatio.clear();
        feedToBare.clear();
    }
    bench::budgetRow(u"the feed's thread with 10 clients / the board's own share, over the bare "
                     u"sender's / the board's own share beside it"_s,
                     feedRatio, feedRatioAll, "all windows", 1.25, "x", boardLoads);
    bench::budgetRow(u"the feed's thread with 10 clients / the bare sender"_s, feedToBare,
                     feedToBareAll, "all windows", 1.25, "x", boardLoads);
    return 0;
}
