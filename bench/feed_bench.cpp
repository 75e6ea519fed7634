// The web feed's budget: how long a datagram takes to change the page's DOM in headless
// Chromium (median and p99; target p99 <= 20 ms), the board's extra CPU with 10 stream
// clients (its feed thread's share; target < 1 % of a core), and the load of 50 clients for a
// minute with both lanes changing every 10 ms (target: refresh >= 98 ticks/s, memory flat).
//
//   feed_bench [load-seconds]      (default 60)

#include "core/sim_scenarios.h"
#include "feed/feed_thread.h"
#include "platform/tludpcomponent.h"
#include "proc_usage.h"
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
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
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

double cpuSecondsOfSelf() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<size_t>(p * double(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// Datagram sent to the board's LAN port -> the page's lane A text changed in Chromium.
void latency() {
    TForm1 form;
    RecordingTone tone;
    form.setTone(&tone);
    form.show();
    const quint16 udp = freeUdpPort();
    form.LUDP->Port = udp;
    form.Button_connect_EthClick(nullptr);
    FeedThread feed(form.picture());
    if (!feed.listen(QHostAddress::LocalHost, 0).isEmpty())
        return;
    Browser browser;
    const QString why = browser.start(u"http://127.0.0.1:%1/"_s.arg(feed.port()));
    if (!why.isEmpty()) {
        std::printf("feed latency: not measured (%s)\n", qPrintable(why));
        return;
    }
    spin(1500);
    browser.eval(uR"((() => {
        window.seen = [];
        const el = document.getElementById("A");
        new MutationObserver(() => window.seen.push(
            [el.textContent, performance.timeOrigin + performance.now()]))
            .observe(el, { childList: true, characterData: true, subtree: true });
        return true; })())"_s);
    UdpSender sender;
    sim::Switches switches{};
    std::vector<std::pair<QString, double>> sent;
    for (int i = 1; i <= 300; ++i) {
        const qint64 ms = 60'000 + i * 13;
        const QByteArray record = sim::record('A', false, ms, switches, '0');
        sent.emplace_back(QString::fromLatin1(sim::timeText(ms)), wallMs());
        sender.send(udp, record);
        spin(40);
    }
    spin(300);
    const QJsonArray seen =
        QJsonDocument::fromJson(browser.eval(u"JSON.stringify(window.seen)"_s).toString().toUtf8())
            .array();
    std::vector<double> delays;
    for (const auto& [text, at] : sent)
        for (const auto& s : seen) {
            const QJsonArray entry = s.toArray();
            if (entry.at(0).toString().contains(text)) {
                delays.push_back(entry.at(1).toDouble() - at);
                break;
            }
        }
    std::printf("feed latency, datagram to page DOM change: median %.1f ms, p99 %.1f ms "
                "(%zu of %zu seen; target p99 <= 20 ms)\n",
                percentile(delays, 0.5), percentile(delays, 0.99), delays.size(), sent.size());
}

struct BoardRun {
    double cpuPercent = 0;
    double feedPercent = 0; // the feed's own thread; -1 when it was not found
    double ticksPerSecond = 0;
};

// CPU of this process (the board, its feed thread included) and its refresh rate for
// `seconds` with both lanes changing every 10 ms.
BoardRun boardCpu(int seconds, int clients) {
    TForm1 form;
    RecordingTone tone;
    form.setTone(&tone);
    form.show();
    QTimer feeder;
    feedBothLanes(form, feeder);
    std::unique_ptr<FeedThread> feed;
    QProcess readers;
    if (clients > 0) {
        feed = std::make_unique<FeedThread>(form.picture());
        feed->listen(QHostAddress::LocalHost, 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"TAVRENA_FEED_PORT"_s, QString::number(feed->port()));
        env.insert(u"TAVRENA_FEED_CLIENTS"_s, QString::number(clients));
        readers.setProcessEnvironment(env);
        tieToTest(readers);
        readers.start(QCoreApplication::applicationFilePath(), {u"readers"_s});
    }
    quint64 ticks = 0;
    QObject::connect(form.Timer1, &QTimer::timeout, [&] { ++ticks; });
    spin(2000);
    const double before = cpuSecondsOfSelf();
    bench::ThreadShare feedShare("web feed");
    if (feed)
        feedShare.start();
    const quint64 ticksBefore = ticks;
    spin(seconds * 1000);
    const double used = cpuSecondsOfSelf() - before;
    const double feedPercent = feed ? feedShare.percent() : 0;
    readers.kill();
    readers.waitForFinished(5000);
    return {used * 100.0 / seconds, feedPercent, double(ticks - ticksBefore) / seconds};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.value(1) == u"readers"_s)
        return readStreams();
    const int loadSeconds = args.size() > 1 ? args.at(1).toInt() : 60;

    latency();

    const BoardRun off = boardCpu(10, 0);
    const BoardRun on = boardCpu(10, 10);
    // The feed's work is on its own thread; the window's part is leaving each change in the
    // feed's mailbox. The whole board's difference is printed as well, but on a shared or virtual
    // machine it swings by more than the feed costs.
    std::printf("feed CPU, board with 10 stream clients: the feed's thread %.2f %% of a core "
                "(target < 1 %%); whole board %.2f %% -> %.2f %%; refresh %.1f -> %.1f "
                "ticks/s\n",
                on.feedPercent, off.cpuPercent, on.cpuPercent, off.ticksPerSecond,
                on.ticksPerSecond);

    const FeedLoad load = runFeedLoad(5, loadSeconds, 50, QCoreApplication::applicationFilePath(),
                                      {u"readers"_s}, {});
    std::printf("feed load, 50 clients + 1 never reading, lanes every 10 ms for %d s: refresh "
                "%.1f ticks/s (target >= 98), resident %.1f -> %.1f MiB, largest client queue "
                "%lld bytes\n",
                loadSeconds, load.ticksPerSecond, double(load.rssStartKiB) / 1024.0,
                double(load.rssEndKiB) / 1024.0, load.largestQueue);
    return 0;
}
