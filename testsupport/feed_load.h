#pragma once
// A load on the web feed, shared by its load test and its benchmark: the board runs in this
// process with both lanes changing every 10 ms, `clients` stream readers in a child process,
// and one more client here that never reads.

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QTimer;

namespace tavrena {
class TForm1;
}

namespace tavrena::test {

struct FeedLoad {
    double ticksPerSecond = 0; // the window's refresh timer while measured
    qint64 rssStartKiB = 0;    // this process after the warm-up
    qint64 rssEndKiB = 0;      // and at the end
    qint64 largestQueue = 0;   // the most bytes any stream client had waiting
    int streamsAtEnd = 0;      // stream clients still served at the end
    quint64 pictures = 0;      // pictures the board showed while measured
};

// Runs the load for `warmupS` and then `measureS` seconds. The readers are `program` started
// with TAVRENA_FEED_PORT and TAVRENA_FEED_CLIENTS in its environment plus `env`; it is
// expected to call readStreams.
FeedLoad runFeedLoad(int warmupS, int measureS, int clients, const QString& program,
                     const QStringList& args, const QStringList& env);

// The readers' side: opens TAVRENA_FEED_CLIENTS streams on TAVRENA_FEED_PORT, four from each
// loopback address from 127.0.0.2 on, and reads them until it is killed.
int readStreams();

// Hands the window a new record for both lanes every 10 ms, as the serial link would, for as
// long as `feeder` runs; `feeder` is started here.
void feedBothLanes(TForm1& form, QTimer& feeder);

// This process's resident memory, from /proc.
qint64 residentKiB();

} // namespace tavrena::test
