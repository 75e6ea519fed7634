/*
 * Puts the web feed under load and measures how the board in the same process copes. runFeedLoad
 * joins a record feeder, a child process of readers and one stalled client to a single feed, lets
 * them warm up, then measures. The child is expected to call readStreams, which takes the port and
 * the number of streams from its environment. The board, the feeder and the stalled client share
 * the calling thread, so its event loop must keep turning during both periods.
 */
#include "testsupport/feed_load.h"

#include "core/sim_scenarios.h"
#include "feed/feed_thread.h"
#include "testsupport/testsupport.h"
#include "window/unit1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace tavrena::test {

void feedBothLanes(TForm1& form, QTimer& feeder) {
    feeder.setTimerType(Qt::PreciseTimer);
    // The records carry a time of their own that grows by 10 for each tick, however late the tick
    // comes: first 10 for A and 13 for B, then 20 and 23.
    QObject::connect(&feeder, &QTimer::timeout, &form, [&form, ms = qint64(0)]() mutable {
        const sim::Switches switches{};
        ms += 10;
        form.takeSerialBytes(sim::record('A', false, ms, switches, '0') + '\n' +
                             sim::record('B', false, ms + 3, switches, '0') + '\n');
    });
    feeder.start(10);
}

qint64 residentKiB() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

FeedLoad runFeedLoad(int warmupS, int measureS, int clients, const QString& program,
                     const QStringList& args, const QStringList& env) {
    FeedLoad result;
    TForm1 form;
    RecordingTone tone;
    form.setTone(&tone);
    form.show();
    FeedThread feed(form.picture());
    // listen returns an error text, empty on success. Port 0 lets the system choose, so the
    // readers are told feed.port() below. On failure the result keeps its zeros.
    if (!feed.listen(QHostAddress::LocalHost, 0).isEmpty())
        return result;

    // Both lanes change every 10 ms, as the serial link would hand them over.
    QTimer feeder;
    feedBothLanes(form, feeder);
    quint64 ticks = 0;
    QObject::connect(form.Timer1, &QTimer::timeout, [&] { ++ticks; });

    QProcess readers;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TAVRENA_FEED_PORT"_s, QString::number(feed.port()));
    environment.insert(u"TAVRENA_FEED_CLIENTS"_s, QString::number(clients));
    // Split at the first "=" only: "A=b=c" sets A to "b=c". These come last, so they can replace
    // the variables set above.
    for (const QString& kv : env)
        environment.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    readers.setProcessEnvironment(environment);
    tieToTest(readers);
    startProgram(readers, program, args);

    // One that never reads: its socket takes no more than a small buffer from the kernel (its
    // kernel's receive buffer takes the rest, more than a minute's worth).
    QTcpSocket stalled;
    stalled.setReadBufferSize(1024);
    stalled.connectToHost(QHostAddress::LocalHost, feed.port());
    stalled.write("GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n");

    spin(warmupS * 1000);
    result.rssStartKiB = residentKiB();
    // The starting counts are taken after the warm-up, so that connecting and first allocations
    // stay out of the figures.
    const quint64 ticksBefore = ticks;
    const quint64 picturesBefore = form.picture().changes();
    QElapsedTimer clock;
    clock.start();
    spin(measureS * 1000);
    // Divided by the time that really passed, as spin may overrun: 300 ticks in 10050 ms give
    // about 29.9 a second.
    result.ticksPerSecond = double(ticks - ticksBefore) * 1000.0 / double(clock.elapsed());
    result.pictures = form.picture().changes() - picturesBefore;
    result.rssEndKiB = residentKiB();
    result.largestQueue = feed.largestQueue();
    // Read while the readers still run; killing them first would end the streams being counted.
    result.streamsAtEnd = feed.streams();
    feeder.stop();
    readers.kill();
    readers.waitForFinished(5000);
    return result;
}

int readStreams() {
    const quint16 port = qEnvironmentVariableIntValue("TAVRENA_FEED_PORT");
    const int n = qEnvironmentVariableIntValue("TAVRENA_FEED_CLIENTS");
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < n; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket* s = socket.get();
        // What arrives is thrown away, but it must be read, or the stream would stall. The plain
        // pointer stays valid when its owner moves into the vector.
        QObject::connect(s, &QTcpSocket::readyRead, [s] { s->readAll(); });
        // Four from each loopback address from 127.0.0.2 on, as from screens of their own:
        // the feed serves a handful of connections from one address.
        s->bind(QHostAddress(quint32(0x7F000002 + i / 4)));
        s->connectToHost(QHostAddress::LocalHost, port);
        s->write("GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n");
        sockets.push_back(std::move(socket));
    }
    return QCoreApplication::exec();
}

} // namespace tavrena::test
