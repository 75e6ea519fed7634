// The web feed's budgets and figures: how long a datagram takes to reach the page in headless
// Chromium (to its DOM and to the frame that shows it), quiet and under load, beside a floor
// page (bench/floors/floor_page.html: the same stream, one element's text set per message);
// the feed's thread with 10 stream clients beside the board's own share and beside a bare
// thread sending the same messages to the same readers (bench/floors/bare_sender.h); and what
// Chromium as a whole spends showing the page at 1920 x 1080 while both lanes change every
// 10 ms, beside the floor page. Each pair takes turns for `rounds` windows; each budget is
// the median of the windows' ratios (or differences). (The load of 50 clients for a minute is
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

// Datagrams for lane A sent to the board, one every `gapMs` (and lane B beside each when
// `bothLanes`), every record different; then for each datagram the time until the page's
// lane A showed it or a newer one: in its DOM, and in the frame after (requestAnimationFrame).
struct PageLatency {
    std::vector<double> dom, frame;
    double load = -1; // the load average as the datagrams began
};
PageLatency latency(Browser& browser, BoardWithFeed& board, const QString& what, int count,
                    int gapMs, bool bothLanes) {
    browser.eval(uR"((() => {
        window.seen = [];
        const el = document.getElementById("A");
        new MutationObserver(() => {
            const entry = [el.textContent, performance.timeOrigin + performance.now()];
            window.seen.push(entry);
            requestAnimationFrame(() => entry.push(performance.timeOrigin + performance.now()));
        }).observe(el, { childList: true, characterData: true, subtree: true });
        return true; })())"_s);
    UdpSender sender;
    sim::Switches switches{};
    QStringList sentText;
    std::vector<double> sentAt;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 ms = 60'000 + qint64(sentText.size() + 1) * 13;
        sentText << QString::fromLatin1(sim::timeText(ms));
        sentAt.push_back(wallMs());
        sender.send(board.udp, sim::record('A', false, ms, switches, '0'));
        if (bothLanes)
            sender.send(board.udp, sim::record('B', false, ms + 7, switches, '0'));
        if (sentText.size() >= count)
            tick.stop();
    });
    const double loadBefore = bench::loadAverage();
    tick.start(gapMs);
    spinUntil([&] { return !tick.isActive(); }, count * gapMs * 10 + 10000);
    const double loadAfter = bench::loadAverage();
    spin(500);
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
        for (qsizetype i = next; i < sentText.size() && shown < 0; ++i)
            if (text.contains(sentText.at(i)))
                shown = i;
        if (shown < 0)
            continue;
        for (; next <= shown; ++next) {
            dom.push_back(entry.at(1).toDouble() - sentAt[size_t(next)]);
            if (entry.size() > 2)
                frame.push_back(entry.at(2).toDouble() - sentAt[size_t(next)]);
        }
    }
    row(u"%1: datagram to the DOM, median / p99 / max (%2 of %3)"_s.arg(what)
            .arg(dom.size())
            .arg(count),
        bench::latencyText(dom) + u" (%1)"_s.arg(bench::loadText(loadBefore, loadAfter)));
    row(u"%1: datagram to the frame that shows it, median / p99 / max"_s.arg(what),
        bench::latencyText(frame));
    return {dom, frame, loadBefore};
}

// CPU of this process (the board, its sending thread included), its sending thread (the
// feed's, or the bare sender's), and the refresh rate, for `seconds` with both lanes changing
// every 10 ms and 10 stream readers in a process of their own (none without a sender).
enum class Sender { none, feed, bare };
struct BoardRun {
    double cpuPercent = 0;
    double senderPercent = 0; // the sending thread; -1 when it was not found
    double ticksPerSecond = 0;
    double boardPercent() const { return cpuPercent - std::max(0.0, senderPercent); }
};
BoardRun boardCpu(double seconds, Sender sender) {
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
    spin(2000);
    const double before = bench::processCpuSeconds();
    bench::ThreadShare senderShare(sender == Sender::bare ? "bare sender" : "web feed");
    if (sender != Sender::none)
        senderShare.start();
    const quint64 ticksBefore = ticks;
    QElapsedTimer clock;
    clock.start();
    spin(int(seconds * 1000));
    const double elapsed = double(clock.elapsed()) / 1000;
    const double used = bench::processCpuSeconds() - before;
    const double senderPercent = sender != Sender::none ? senderShare.percent() : 0;
    readers.kill();
    readers.waitForFinished(5000);
    return {used * 100.0 / elapsed, senderPercent, double(ticks - ticksBefore) / elapsed};
}

// The CPU share of all of Chromium's processes for `seconds`, showing what it shows now.
double chromiumCpu(double seconds) {
    const qint64 self = QCoreApplication::applicationPid();
    const double before = bench::treeCpuSeconds(self, "chrom");
    QElapsedTimer clock;
    clock.start();
    spin(int(seconds * 1000));
    const double elapsed = double(clock.elapsed()) / 1000;
    return 100.0 * (bench::treeCpuSeconds(self, "chrom") - before) / elapsed;
}

QString percents(const std::vector<double>& shares, const std::vector<double>& loads = {}) {
    QStringList each;
    for (size_t i = 0; i < shares.size(); ++i)
        each << (i < loads.size()
                     ? u"%1 at load %2"_s.arg(shares[i], 0, 'f', 2).arg(loads[i], 0, 'f', 1)
                     : QString::number(shares[i], 'f', 2));
    return u"%1 % (%2)"_s.arg(bench::median(shares), 0, 'f', 2).arg(each.join(u", "_s));
}

// Pages beside the floor page, in turns in the same windows: first, for `rounds` windows,
// the latency to the DOM while both lanes change every 10 ms (the floor page first, then each
// page), then Chromium's CPU at 1920 x 1080 while the board takes both lanes every 10 ms.
// Each page is its query on the board's page URL ("" for the page as it is).
struct PageBesideFloor {
    QString query;
    QString latencyRow; // the latency rows' name, "%1" for the window
    std::vector<double> latencyDiff, latencyLoads, cpu, cpuRatio, cpuLoads;
};
struct FloorWindows {
    std::vector<double> cpu, loads;
};
FloorWindows besideTheFloor(Browser& browser, BoardWithFeed& board, const QString& floorRow,
                            std::vector<PageBesideFloor>& pages, double seconds, int rounds) {
    const QString floorPage =
        QUrl::fromLocalFile(QStringLiteral(TAVRENA_FLOORS_DIR "/floor_page.html")).toString() +
        u"?port=%1"_s.arg(board.feed->port());
    for (int round = 1; round <= rounds; ++round) {
        browser.navigate(floorPage);
        spin(1500);
        const PageLatency floor = latency(browser, board, floorRow.arg(round), 500, 10, true);
        for (PageBesideFloor& page : pages) {
            browser.navigate(board.pageUrl() + page.query);
            spin(1500);
            const PageLatency seen =
                latency(browser, board, page.latencyRow.arg(round), 500, 10, true);
            if (!seen.dom.empty() && !floor.dom.empty()) {
                page.latencyDiff.push_back(bench::percentile(seen.dom, 0.99) -
                                           bench::percentile(floor.dom, 0.99));
                page.latencyLoads.push_back(floor.load);
            }
        }
    }
    FloorWindows floor;
    QTimer feeder;
    feedBothLanes(board.form, feeder);
    for (int round = 0; round < rounds; ++round) {
        browser.navigate(floorPage);
        spin(2000);
        floor.loads.push_back(bench::loadAverage());
        floor.cpu.push_back(chromiumCpu(seconds));
        for (PageBesideFloor& page : pages) {
            browser.navigate(board.pageUrl() + page.query);
            spin(2000);
            page.cpuLoads.push_back(bench::loadAverage());
            page.cpu.push_back(chromiumCpu(seconds));
            if (floor.cpu.back() > 0)
                page.cpuRatio.push_back(page.cpu.back() / floor.cpu.back());
        }
    }
    feeder.stop();
    return floor;
}

// The board with its feed and headless Chromium showing its page at 1920 x 1080; false
// after saying why on standard error.
bool startBrowser(Browser& browser, const BoardWithFeed& board) {
    const QString why = browser.start(board.pageUrl());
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

// The page with each of `queries` (its layouts and options) beside the floor page, in turns
// in the same windows: a latency budget and a CPU budget each.
int pagesBesideTheFloor(double seconds, int rounds, const QStringList& queries) {
    std::printf("### The page's layouts beside the floor page\n\n| measure | value |\n|---|---|\n");
    BoardWithFeed board;
    Browser browser;
    if (!startBrowser(browser, board))
        return 1;
    const auto name = [](const QString& query) {
        return query.isEmpty() ? u"the page"_s : u"the page %1"_s.arg(query);
    };
    std::vector<PageBesideFloor> pages;
    for (const QString& query : queries)
        pages.push_back(
            {query, name(query) + u", both lanes every 10 ms (window %1)"_s, {}, {}, {}, {}, {}});
    const FloorWindows floor =
        besideTheFloor(browser, board, u"floor page, both lanes every 10 ms (window %1)"_s, pages,
                       seconds, rounds);
    for (const PageBesideFloor& page : pages)
        row(u"Chromium, all its processes, showing %1 at 1920 x 1080, lanes every 10 ms"_s.arg(
                name(page.query)),
            percents(page.cpu, page.cpuLoads));
    row(u"floor: Chromium showing the floor page, in the same windows"_s,
        percents(floor.cpu, floor.loads));
    std::printf("\n### Budgets of the page's layouts\n\n");
    bench::budgetHeader();
    for (const PageBesideFloor& page : pages) {
        bench::budgetRow(
            u"page latency to the DOM, p99: %1 - the floor page"_s.arg(name(page.query)),
            page.latencyDiff, 3, " ms", page.latencyLoads);
        bench::budgetRow(u"Chromium CPU, %1 / the floor page, 1920 x 1080"_s.arg(name(page.query)),
                         page.cpuRatio, 1.3, "x", page.cpuLoads);
    }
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
    if (args.value(1) == u"pages"_s)
        return pagesBesideTheFloor(args.size() > 2 ? args.at(2).toDouble() : 8.0,
                                   args.size() > 3 ? std::max(1, args.at(3).toInt()) : 3,
                                   args.mid(4));
    const double seconds = args.size() > 1 ? args.at(1).toDouble() : 8.0;
    const int rounds = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 3;

    std::printf("### The web feed\n\n| measure | value |\n|---|---|\n");
    std::vector<double> feedRatio, feedToBare, boardLoads;
    std::vector<PageBesideFloor> pages{
        {QString(), u"page latency, both lanes every 10 ms (window %1)"_s, {}, {}, {}, {}, {}}};
    {
        BoardWithFeed board;
        Browser browser;
        if (!startBrowser(browser, board))
            return 1;
        spin(1500);
        latency(browser, board, u"page latency, one record every 40 ms"_s, 300, 40, false);
        // The page and the floor page in turns, each taking both lanes every 10 ms; then
        // Chromium showing each while the board takes both lanes every 10 ms.
        const FloorWindows floor = besideTheFloor(
            browser, board, u"floor page latency, both lanes every 10 ms (window %1)"_s, pages,
            seconds, rounds);
        row(u"Chromium, all its processes, showing the page at 1920 x 1080, lanes every 10 ms"_s,
            percents(pages[0].cpu, pages[0].cpuLoads));
        row(u"floor: Chromium showing the floor page (one element's text set per message)"_s,
            percents(floor.cpu, floor.loads));
    }

    // The feed's thread with 10 stream clients, beside the board's own share in the same
    // window (the process without the feed's thread), and beside a bare thread sending the
    // same messages to the same readers; the board without a sender in turns.
    std::vector<double> off, on, feedThread, board, bareThread, bareBoard, bareRatio;
    for (int round = 0; round < rounds; ++round) {
        boardLoads.push_back(bench::loadAverage());
        const BoardRun without = boardCpu(seconds, Sender::none);
        const BoardRun with = boardCpu(seconds, Sender::feed);
        const BoardRun bare = boardCpu(seconds, Sender::bare);
        off.push_back(without.cpuPercent);
        on.push_back(with.cpuPercent);
        feedThread.push_back(with.senderPercent);
        board.push_back(with.boardPercent());
        bareThread.push_back(bare.senderPercent);
        bareBoard.push_back(bare.boardPercent());
        if (with.senderPercent >= 0 && bare.senderPercent > 0)
            feedToBare.push_back(with.senderPercent / bare.senderPercent);
        if (bare.senderPercent > 0 && bareBoard.back() > 0)
            bareRatio.push_back(bare.senderPercent / bareBoard.back());
        // The feed's share of the board's against the bare sender's: a thread that sends each
        // change to 10 readers costs about half what the board's own share does even bare, so
        // the feed is judged by how far above the bare sender's share it lies.
        if (with.senderPercent >= 0 && board.back() > 0 && bare.senderPercent > 0 &&
            bareBoard.back() > 0)
            feedRatio.push_back(with.senderPercent / board.back() /
                                (bare.senderPercent / bareBoard.back()));
        row(u"refresh, window %1: without / with 10 stream clients / with the bare sender"_s.arg(
                round + 1),
            u"%1 / %2 / %3 ticks/s (load %4)"_s.arg(without.ticksPerSecond, 0, 'f', 1)
                .arg(with.ticksPerSecond, 0, 'f', 1)
                .arg(bare.ticksPerSecond, 0, 'f', 1)
                .arg(boardLoads.back(), 0, 'f', 2));
    }
    row(u"the feed's thread with 10 stream clients, lanes every 10 ms"_s, percents(feedThread));
    row(u"the board's own share beside it (the process less the feed's thread)"_s, percents(board));
    row(u"floor: a bare thread sending the same messages to the same 10 readers"_s,
        percents(bareThread));
    row(u"the board's own share beside the bare sender"_s, percents(bareBoard));
    row(u"the bare sender / the board's own share beside it (median of the windows)"_s,
        u"%1x"_s.arg(bench::median(bareRatio), 0, 'f', 2));
    row(u"whole board without a feed / with 10 stream clients (medians)"_s,
        u"%1 % / %2 %"_s.arg(bench::median(off), 0, 'f', 2).arg(bench::median(on), 0, 'f', 2));

    std::printf("\n### Budgets of the web feed\n\n");
    bench::budgetHeader();
    bench::budgetRow(u"page latency to the DOM, p99: the page - the floor page"_s,
                     pages[0].latencyDiff, 3, " ms", pages[0].latencyLoads);
    bench::budgetRow(u"Chromium CPU, the page / the floor page, 1920 x 1080"_s, pages[0].cpuRatio,
                     1.3, "x", pages[0].cpuLoads);
    bench::budgetRow(u"the feed's thread with 10 clients / the board's own share, over the bare "
                     u"sender's / the board's own share beside it"_s,
                     feedRatio, 1.25, "x", boardLoads);
    bench::budgetRow(u"the feed's thread with 10 clients / the bare sender"_s, feedToBare, 1.25,
                     "x", boardLoads);
    return 0;
}
