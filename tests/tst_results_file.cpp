// The results file: lines appended to what is there, column names only in a new file, a line
// cut short ended first, each line in the file when append() returns, the syncs, and a file
// that stops (a full disk, a failed sync, a second board).

#include "record/results_file.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <cstring>

using namespace tavrena;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives a marker instead of empty bytes, so a missing file cannot
// pass for an empty one in a comparison.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// WriteOnly truncates, so the file holds just these bytes once the QFile goes out of scope. A
// failed QVERIFY returns from this helper alone; the calling test runs on.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The first three bytes are the UTF-8 byte order mark. The \xBF escape ends only because t is no
// hex digit; a first column name starting with a to f would be swallowed by it.
const QByteArray kNames = "\xEF\xBB\xBFtime,round,heat,lane,name,team,result,ms,status\n";

} // namespace

class TstResultsFile : public QObject {
    Q_OBJECT
private slots:
    void appendsAfterWhatIsThere_data();
    void appendsAfterWhatIsThere();
    void eachLineWrittenAtOnceAndSynced();
    void fullDiskStops();
    void failedSyncStops();
    void secondBoardRefused();
};

void TstResultsFile::appendsAfterWhatIsThere_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after"); // after two lines "x\n" "y\n"
    QTest::newRow("new file: column names first") << false << ""_ba << kNames + "x\ny\n";
    QTest::newRow("empty file: column names first") << true << ""_ba << kNames + "x\ny\n";
    QTest::newRow("earlier results kept") << true << "a\nb\n"_ba
                                          << "a\nb\nx\ny\n"_ba;
    // The earlier bytes end in c without a line feed, so one must go in before x; otherwise the
    // file would read b,cx.
    QTest::newRow("a line cut short is ended") << true << "a\nb,c"_ba
                                               << "a\nb,c\nx\ny\n"_ba;
}

void TstResultsFile::appendsAfterWhatIsThere() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"results.csv"_s);
    if (exists)
        write(path, before);
    QString error;
    {
        auto file = ResultsFile::open(path, error);
        QVERIFY2(file, qPrintable(error));
        QVERIFY(file->append("x\n"));
        QVERIFY(file->append("y\n"));
    }
    QCOMPARE(contents(path), after);
}

void TstResultsFile::eachLineWrittenAtOnceAndSynced() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"results.csv"_s);
    write(path, "a\n");
    std::atomic<int> syncs{0};
    QString error;
    // Takes the place of the sync; 0 means success. The counter is atomic, so this may run on
    // another thread than the test.
    auto file = ResultsFile::open(path, error, [&](int) {
        ++syncs;
        return 0;
    });
    QVERIFY2(file, qPrintable(error));
    for (int i = 0; i < 3; ++i) {
        const QByteArray line = QByteArray::number(i) + ",line\n";
        QVERIFY(file->append(line));
        // Read through another descriptor at once: what a killed program leaves.
        QVERIFY(contents(path).endsWith(line));
        file->waitForSync();
        QVERIFY(syncs >= 1);
    }
    QCOMPARE(contents(path), "a\n0,line\n1,line\n2,line\n"_ba);
}

void TstResultsFile::fullDiskStops() {
    // Linux's /dev/full opens normally but fails each write with ENOSPC, which gives a full disk
    // without filling one.
    if (!QFile::exists(u"/dev/full"_s))
        QSKIP("no /dev/full here");
    QString error;
    auto file = ResultsFile::open(u"/dev/full"_s, error);
    QVERIFY2(file, qPrintable(error));
    QSignalSpy stopped(file.get(), &ResultsFile::stopped);
    QVERIFY(!file->append("x\n"));
    QVERIFY(file->failed());
    QVERIFY(!file->append("y\n"));
    // Two appends were refused, yet one signal is expected. QTRY_COMPARE runs the event loop while
    // it waits, so a queued signal can arrive too.
    QTRY_COMPARE(stopped.size(), 1);
    QCOMPARE(stopped[0][0].toString(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
}

void TstResultsFile::failedSyncStops() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"results.csv"_s);
    write(path, "a\n");
    QString error;
    auto file = ResultsFile::open(path, error, [](int) {
        errno = EIO;
        return -1;
    });
    QVERIFY2(file, qPrintable(error));
    QSignalSpy stopped(file.get(), &ResultsFile::stopped);
    // The line reaches the file before the sync fails, so this append still succeeds. The failure
    // shows from the next one on, after waitForSync() has let the sync finish.
    QVERIFY(file->append("x\n"));
    file->waitForSync();
    QVERIFY(file->failed());
    QVERIFY(!file->append("y\n"));
    QTRY_COMPARE(stopped.size(), 1);
    QCOMPARE(contents(path), "a\nx\n"_ba); // what was written stays
}

void TstResultsFile::secondBoardRefused() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"results.csv"_s);
    QString error;
    auto first = ResultsFile::open(path, error);
    QVERIFY2(first, qPrintable(error));
    // first must stay alive here, since it is what makes the second open of the same path fail.
    QVERIFY(!ResultsFile::open(path, error));
    QVERIFY(error.contains(u"another program"_s));
    QVERIFY(!ResultsFile::open(dir.path(), error)); // a folder
}

QTEST_GUILESS_MAIN(TstResultsFile)
#include "tst_results_file.moc"
