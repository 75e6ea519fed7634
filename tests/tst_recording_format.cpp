// The recording file's lines: what a record becomes, that every byte comes back, the repeats,
// and what each kind of bad line is told as.

#include "core/recording_format.h"

#include <QBuffer>
#include <QTest>

using namespace tavrena::recording;
using namespace Qt::StringLiterals;

namespace {

QByteArray encodeOne(qint64 us, const QByteArray& record) {
    Encoder e;
    QByteArray out;
    e.append(out, us, record);
    return out;
}

// Only printable ASCII, and one line feed, at the end.
bool isOneTextLine(const QByteArray& line) {
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        const auto u = static_cast<unsigned char>(line[i]);
        if (u < 0x20 || u > 0x7E)
            return false;
    }
    return line.endsWith('\n');
}

} // namespace

class TstRecordingFormat : public QObject {
    Q_OBJECT
private slots:
    void line_data();
    void line();
    void everyByteComesBack();
    void repeats();
    void header();
    void badLine_data();
    void badLine();
    void badLineForgetsLanes();
    void reader();
};

void TstRecordingFormat::line_data() {
    QTest::addColumn<qint64>("us");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("usual record") << qint64(12'345'678) << "APL_00'05\"123A-----A000"_ba
                                  << "12.345678 APL_00'05\"123A-----A000\n"_ba;
    QTest::newRow("time zero") << qint64(0) << "B"_ba
                               << "0.000000 B\n"_ba;
    QTest::newRow("one microsecond") << qint64(1) << "B"_ba
                                     << "0.000001 B\n"_ba;
    QTest::newRow("ten hours") << qint64(36'000'000'000) << "A"_ba
                               << "36000.000000 A\n"_ba;
    QTest::newRow("backslash doubled") << qint64(0) << "A\\B"_ba
                                       << "0.000000 A\\\\B\n"_ba;
    QTest::newRow("line feed and CR escaped") << qint64(0) << "A\r\nB"_ba
                                              << "0.000000 A\\x0D\\x0AB\n"_ba;
    QTest::newRow("NUL, DEL, 0xFF escaped")
        << qint64(0) << QByteArray("A\0\x7F\xFF", 4) << "0.000000 A\\x00\\x7F\\xFF\n"_ba;
    QTest::newRow("Windows-1250 letters kept as their bytes: c-caron, s-caron")
        << qint64(0) << "A\xE8\x9A"_ba
        << "0.000000 A\\xE8\\x9A\n"_ba;
    QTest::newRow("spaces kept") << qint64(0) << "A  B "_ba
                                 << "0.000000 A  B \n"_ba;
    QTest::newRow("leading = escaped") << qint64(0) << "=A"_ba
                                       << "0.000000 \\x3DA\n"_ba;
    QTest::newRow("= inside kept") << qint64(0) << "A=B"_ba
                                   << "0.000000 A=B\n"_ba;
    QTest::newRow("empty record") << qint64(0) << QByteArray() << "0.000000 \n"_ba;
}

void TstRecordingFormat::line() {
    QFETCH(qint64, us);
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, expected);
    const QByteArray encoded = encodeOne(us, record);
    QCOMPARE(encoded, expected);
    Decoder d;
    QString error;
    const std::optional<Line> back = d.decode(QByteArrayView(encoded).chopped(1), error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->us, us);
    QCOMPARE(back->bytes, record);
}

void TstRecordingFormat::everyByteComesBack() {
    // Each byte alone, each byte as the lane of a record and its repeat, and all in one record.
    QByteArray all;
    QList<QByteArray> records;
    for (int b = 0; b <= 0xFF; ++b) {
        const char c = char(b);
        all.append(c);
        records << QByteArray(1, c) << QByteArray(1, c) + "PL_\\x" + QByteArray(1, c);
        records << records.last(); // a repeat of that lane
    }
    records << all << all;
    Encoder e;
    Decoder d;
    qint64 us = 0;
    for (const QByteArray& r : std::as_const(records)) {
        QByteArray out;
        e.append(out, ++us, r);
        QVERIFY2(isOneTextLine(out), out.constData());
        QString error;
        const std::optional<Line> back = d.decode(QByteArrayView(out).chopped(1), error);
        QVERIFY2(back, qPrintable(error + u": "_s + QString::fromLatin1(out)));
        QCOMPARE(back->bytes, r);
        QCOMPARE(back->us, us);
    }
}

void TstRecordingFormat::repeats() {
    Encoder e;
    QByteArray out;
    const QByteArray a = "APL_00'01\"000A-----A000"_ba;
    const QByteArray b = "BPL_00'01\"000A-----A000"_ba;
    e.append(out, 0, a);
    e.append(out, 10'000, b);
    e.append(out, 20'000, a);            // same as lane A's last, B between
    e.append(out, 30'000, b);            // same as lane B's last
    e.append(out, 999'999, a);           // still within a second of A's full line
    e.append(out, 1'000'000, a);         // a second after A's full line: in full again
    e.append(out, 1'010'000, "APOX"_ba); // changed
    e.reset();                           // a new start of recording
    e.append(out, 0, "APOX"_ba);
    QCOMPARE(out, "0.000000 APL_00'01\"000A-----A000\n"
                  "0.010000 BPL_00'01\"000A-----A000\n"
                  "0.020000 =A\n"
                  "0.030000 =B\n"
                  "0.999999 =A\n"
                  "1.000000 APL_00'01\"000A-----A000\n"
                  "1.010000 APOX\n"
                  "0.000000 APOX\n"_ba);
    // A 23-byte record at 200 a second for ten hours, none repeated, fits in 300 MB.
    QByteArray worst;
    e.append(worst, 36'000'000'000, a);
    QVERIFY(worst.size() * 200 * 36'000 <= 300'000'000);
}

void TstRecordingFormat::header() {
    const QDateTime start(QDate(2026, 12, 15), QTime(9, 42, 54, 123), Qt::UTC);
    const QByteArray line = headerLine("1.0.3", "COM:/dev/my port\\1", start);
    QCOMPARE(line, "#tavrena-recording 1 program=1.0.3 link=COM:/dev/my\\x20port\\\\1 "
                   "start=2026-12-15T09:42:54.123Z\n"_ba);
    QVERIFY(looksLikeRecording(QByteArrayView(line).chopped(1)));
    Decoder d;
    QString error;
    const std::optional<Line> back = d.decode(QByteArrayView(line).chopped(1), error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->kind, Line::Kind::Header);
    QCOMPARE(back->header.version, 1);
    QCOMPARE(back->header.program, "1.0.3"_ba);
    QCOMPARE(back->header.link, "COM:/dev/my port\\1"_ba);
    QCOMPARE(back->header.start, start);
    QVERIFY(!looksLikeRecording("#tavrena-recordings 1"));
    QVERIFY(!looksLikeRecording("root:x:0:0:root:/root:/bin/bash"));
}

void TstRecordingFormat::badLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QByteArray() << u"empty line"_s;
    QTest::newRow("no time") << "APL_00'05\"123"_ba << u"bad time at column 1"_s;
    QTest::newRow("whole seconds only") << "12 APL"_ba << u"bad time at column 1"_s;
    QTest::newRow("five decimals") << "1.23456 APL"_ba << u"bad time at column 1"_s;
    QTest::newRow("thirteen digits of seconds")
        << "1234567890123.000000 A"_ba << u"bad time at column 1"_s;
    QTest::newRow("negative time") << "-1.000000 A"_ba << u"bad time at column 1"_s;
    QTest::newRow("no space") << "1.234567APL"_ba << u"no space after the time at column 9"_s;
    QTest::newRow("cut after the time") << "1.234567"_ba << u"no space after the time"_s;
    QTest::newRow("raw CR") << "1.234567 A\r"_ba << u"unescaped byte 0x0D at column 11"_s;
    QTest::newRow("raw 0xE9") << "1.234567 AB\xE9"_ba << u"unescaped byte 0xE9 at column 12"_s;
    QTest::newRow("unknown escape") << "1.234567 A\\q"_ba << u"bad escape at column 11"_s;
    QTest::newRow("escape cut short") << "1.234567 A\\x4"_ba << u"bad escape at column 11"_s;
    QTest::newRow("lone backslash at end") << "1.234567 A\\"_ba << u"bad escape at column 11"_s;
    QTest::newRow("repeat of nothing")
        << "1.234567 =A"_ba << u"repeat of lane 'A' with no record of it before"_s;
    QTest::newRow("repeat of two lanes") << "1.234567 =AB"_ba << u"one lane byte"_s;
    QTest::newRow("repeat of no lane") << "1.234567 ="_ba << u"one lane byte"_s;
    QTest::newRow("other comment") << "# made by hand"_ba << u"not a header line"_s;
    QTest::newRow("header of a later version")
        << "#tavrena-recording 2 program=2.0 link=LAN start=2026-12-15T09:00:00.000Z"_ba
        << u"format version 2 is not known"_s;
    QTest::newRow("header cut short")
        << "#tavrena-recording 1 program=1.0.3 link=LAN"_ba << u"start= missing"_s;
    QTest::newRow("header with a bad start")
        << "#tavrena-recording 1 program=1.0.3 link=LAN start=yesterday"_ba
        << u"start 'yesterday' is no ISO time"_s;
    QTest::newRow("header field without a value name")
        << "#tavrena-recording 1 program=1.0.3 LAN"_ba << u"field 4 is not NAME=VALUE"_s;
}

void TstRecordingFormat::badLine() {
    QFETCH(QByteArray, line);
    QFETCH(QString, error);
    Decoder d;
    QString got;
    QVERIFY(!d.decode(line, got));
    QVERIFY2(got.contains(error), qPrintable(got));
}

void TstRecordingFormat::badLineForgetsLanes() {
    // A damaged line may have been lane A's last full record: a repeat after it must not
    // stand for the record before it.
    Decoder d;
    QString error;
    QVERIFY(d.decode("0.000000 APL_1", error));
    QVERIFY(d.decode("0.010000 =A", error));
    QVERIFY(!d.decode("0.020000 APL_\\q", error));
    QVERIFY(!d.decode("0.030000 =A", error));
    QVERIFY2(error.contains(u"no record of it"_s), qPrintable(error));
    const std::optional<Line> l = d.decode("0.040000 APL_3", error);
    QVERIFY(l && d.decode("0.050000 =A", error)->bytes == "APL_3"_ba);
}

void TstRecordingFormat::reader() {
    QByteArray file = "#tavrena-recording 1 program=1 link=LAN start=2026-12-15T09:00:00.000Z\n"
                      "0.000000 AXY\n"
                      "0.001000 =A\n"_ba;
    file += "0.002000 B" + QByteArray(kMaxLineLength + 10, 'x') + '\n';
    file += "0.003000 =A\n" // the too-long line made it forget lane A
            "0.004000 BOK\n"
            "0.005000 AP"_ba; // cut by a kill
    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    Reader reader(buffer);
    QStringList seen;
    Reader::Item item;
    for (int pass = 0; pass < 2; ++pass) {
        seen.clear();
        while (reader.next(item))
            seen << u"%1 %2"_s.arg(item.lineNumber)
                        .arg(item.line ? QString::fromLatin1(item.line->bytes) : item.error);
        QCOMPARE(seen,
                 QStringList({u"1 "_s, u"2 AXY"_s, u"3 AXY"_s,
                              u"4 line longer than %1 bytes"_s.arg(kMaxLineLength),
                              u"5 repeat of lane 'A' with no record of it before"_s, u"6 BOK"_s,
                              u"7 truncated: no line feed at the end of the file"_s}));
        QVERIFY(reader.rewind());
    }
}

QTEST_GUILESS_MAIN(TstRecordingFormat)
#include "tst_recording_format.moc"
