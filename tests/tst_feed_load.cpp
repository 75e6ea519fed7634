// The web feed under load: 50 stream clients in another process and one that never reads,
// for a minute while both lanes change every 10 ms. The feed keeps serving them all, holds
// no queue for the stalled one and this process's memory stays flat. The refresh rate it
// kept is printed: the benchmarks do not run this load again.

#include "testsupport/feed_load.h"
#include "testsupport/testsupport.h"

#include <QApplication>
#include <QTest>

using namespace tavrena::test;
using namespace Qt::StringLiterals;

class TstFeedLoad : public QObject {
    Q_OBJECT
private slots:
    void fiftyClientsForAMinute();
};

void TstFeedLoad::fiftyClientsForAMinute() {
    const FeedLoad load = runFeedLoad(5, 60, 50, QCoreApplication::applicationFilePath(), {},
                                      {u"TAVRENA_CHILD=readers"_s});
    qInfo("refresh %.1f ticks/s, %llu pictures, resident %lld KiB -> %lld KiB, largest queue "
          "%lld bytes",
          load.ticksPerSecond, static_cast<unsigned long long>(load.pictures), load.rssStartKiB,
          load.rssEndKiB, load.largestQueue);
    QVERIFY(load.pictures > 1000); // the lanes did change all along
    QCOMPARE(load.streamsAtEnd, 51);
    // Nothing piles up for the client that never reads: one message past 4 KiB at most.
    QVERIFY2(load.largestQueue <= 4096 + 512, qPrintable(QString::number(load.largestQueue)));
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine holds freed memory; resident size says nothing here.
#else
    QVERIFY2(load.rssEndKiB - load.rssStartKiB < 8 * 1024,
             qPrintable(u"%1 -> %2 KiB"_s.arg(load.rssStartKiB).arg(load.rssEndKiB)));
#endif
}

int childMain(const QString& scenario) {
    if (scenario == u"readers"_s)
        return readStreams();
    return noChild(scenario);
}

TAVRENA_TEST_MAIN(TstFeedLoad, childMain)
#include "tst_feed_load.moc"
