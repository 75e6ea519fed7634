// The recording file's lines: what a record becomes, that every byte comes back, the repeats,
// and what each kind of bad line is told as.

#include "core/recording_format.h"

#include <QBuffer>
#include <QTest>

using namespace tavrena::recording;
using namespace Qt::StringLiterals;

namespace {

// A header line, without its line feed.
const QByteArray kHeader =
    "#tavrena-recording 1 program=1 link=LAN start=2026-12-15T09:00:00.000Z"_ba;

// A fresh Encoder knows no lane yet, so the record comes out in full, never as a repeat. The
// returned line still ends in its line feed, which callers cut off before decoding.
QByteArray encodeOne(qint64 us, const QByteArray& record) {
    Encoder e;
    QByteArray out;
    e.append(out, us, record);
    return out;
}

// Only printable ASCII, and one line feed, at the end.
bool isOneTextLine(const QByteArray& line) {
    // Stops one byte short: the last byte may only be the line feed checked below, so a line feed
    // anywhere earlier fails as a byte under 0x20. The cast keeps bytes from 0x80 up positive
    // where char is signed.
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        const auto u = static_cast<unsigned char>(line[i]);
        if (u < 0x20 || u > 0x7E)
            return false;
    }
    // An empty line skips the loop and fails here.
    return line.endsWith('\n');
}

} // namespace

// Qt Test runs the private slots in order and pairs NAME_data() with NAME(), which then runs once
// per row; a renamed slot needs its partner renamed too. Each test makes its own Encoder, Decoder
// or Reader, so no lanes carry over from one test or row to the next.
class TstRecordingFormat : public QObject {
    Q_OBJECT
private slots:
    void line_data();
    void line();
    void everyByteComesBack();
    void repeats();
    void repeatOnlyOfTheWholeRecord_data();
    void repeatOnlyOfTheWholeRecord();
    void header();
    void badLine_data();
    void badLine();
    void badLineForgetsLanes();
    void reader();
    void readerLines_data();
    void readerLines();
    void headerCheckAgreesWithReader_data();
    void headerCheckAgreesWithReader();
};

// Each row gives a time in microseconds, the raw record, and the line it must become, line feed
// included. 12'345'678 us is 12 whole seconds and 345'678 us, so "12.345678"; the fraction is
// padded with zeros to six digits, as 1 us shows.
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
    // The length 4 is given because the record holds a NUL, at which a plain C string would end.
    QTest::newRow("NUL, DEL, 0xFF escaped")
        << qint64(0) << QByteArray("A\0\x7F\xFF", 4) << "0.000000 A\\x00\\x7F\\xFF\n"_ba;
    QTest::newRow("Windows-1250 letters kept as their bytes: c-caron, s-caron")
        << qint64(0) << "A\xE8\x9A"_ba
        << "0.000000 A\\xE8\\x9A\n"_ba;
    // The space at the end belongs to the record, so neither side may trim the line.
    QTest::newRow("spaces kept") << qint64(0) << "A  B "_ba
                                 << "0.000000 A  B \n"_ba;
    // A record that began with a raw '=' would read back as a repeat of a lane. Only the first
    // byte has this meaning, which is why the next row keeps '=' as it is.
    QTest::newRow("leading = escaped") << qint64(0) << "=A"_ba
                                       << "0.000000 \\x3DA\n"_ba;
    QTest::newRow("= inside kept") << qint64(0) << "A=B"_ba
                                   << "0.000000 A=B\n"_ba;
    // '#' is escaped even inside a record, so a raw one in a record line can only be a start glued
    // to it; badLine_data has the row that relies on this.
    QTest::newRow("# escaped") << qint64(0) << "A#B"_ba
                               << "0.000000 A\\x23B\n"_ba;
    // 24 * 3600 s = 86'400 s is still taken; badLine_data refuses the time one microsecond later.
    QTest::newRow("a day, the latest time") << qint64(86'400'000'000) << "A"_ba
                                            << "86400.000000 A\n"_ba;
    // The space after the time stays even with nothing behind it, since the decoder refuses a time
    // with no space after it.
    QTest::newRow("empty record") << qint64(0) << QByteArray() << "0.000000 \n"_ba;
}

// Checks both directions with one row: the exact text of the line, then that decoding it gives
// back the same time and bytes.
void TstRecordingFormat::line() {
    QFETCH(qint64, us);
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, expected);
    const QByteArray encoded = encodeOne(us, record);
    QCOMPARE(encoded, expected);
    Decoder d;
    QString error;
    // decode() takes a line without its line feed, hence chopped(1).
    const std::optional<Line> back = d.decode(QByteArrayView(encoded).chopped(1), error);
    // QVERIFY2 leaves the test when back is empty, so the lines below never dereference an empty
    // optional.
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->us, us);
    QCOMPARE(back->bytes, record);
}

void TstRecordingFormat::everyByteComesBack() {
    // Each byte alone, each byte as the lane of a record and its repeat, and all in one record.
    QByteArray all;
    QList<QByteArray> records;
    // An int counter, since an 8-bit one could never pass 0xFF and the loop would not end.
    for (int b = 0; b <= 0xFF; ++b) {
        const char c = char(b);
        all.append(c);
        // The middle of the second record is a real backslash and an 'x', text that looks like an
        // escape. It must come back as those two characters and not swallow the byte after it.
        records << QByteArray(1, c) << QByteArray(1, c) + "PL_\\x" + QByteArray(1, c);
        records << records.last(); // a repeat of that lane
    }
    // Two more records on the 256 * 3 before them, 770 in all. The second is the same as the
    // first, so it tests a repeat of a long record whose lane byte is NUL.
    records << all << all;
    // One Encoder and one Decoder serve all the records. A repeat line names only its lane, so it
    // reads back right only while the decoder remembers the same last record per lane as the
    // encoder.
    Encoder e;
    Decoder d;
    qint64 us = 0;
    for (const QByteArray& r : std::as_const(records)) {
        QByteArray out;
        // Times run from 1 to 770 us, always rising and far inside the second in which a repeat
        // may stand for a full line.
        e.append(out, ++us, r);
        // Checked for repeats too: a lane byte such as 0x0A must not appear raw in a line of any
        // kind.
        QVERIFY2(isOneTextLine(out), out.constData());
        QString error;
        const std::optional<Line> back = d.decode(QByteArrayView(out).chopped(1), error);
        QVERIFY2(back, qPrintable(error + u": "_s + QString::fromLatin1(out)));
        QCOMPARE(back->bytes, r);
        QCOMPARE(back->us, us);
    }
}

// Follows one Encoder through two mixed lanes. Each lane keeps its own last record, so B's lines
// between A's do not stop A from repeating.
void TstRecordingFormat::repeats() {
    Encoder e;
    QByteArray out;
    const QByteArray a = "APL_00'01\"000A-----A000"_ba;
    const QByteArray b = "BPL_00'01\"000A-----A000"_ba;
    e.append(out, 0, a);
    e.append(out, 10'000, b);
    e.append(out, 20'000, a);            // same as lane A's last, B between
    e.append(out, 30'000, b);            // same as lane B's last
    // The second is counted from the full line at 0, not from the latest repeat. So 999'999 us
    // still gives "=A", while 1'000'000 us, one microsecond after that repeat, is written in full.
    e.append(out, 999'999, a);           // still within a second of A's full line
    e.append(out, 1'000'000, a);         // a second after A's full line: in full again
    e.append(out, 1'010'000, "APOX"_ba); // changed
    // Forgets the lanes. Without it the same "APOX" could be written as "=A", which a decoder that
    // begins at the new start could not resolve.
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
    // Lane A last held "APOX", so this is a full line: 12 bytes of time, a space, 23 of record and
    // a line feed, 37 in all. 37 * 200 * 36'000 = 266'400'000 bytes; the limit leaves room for 41
    // bytes a line, not 42.
    e.append(worst, 36'000'000'000, a);
    QVERIFY(worst.size() * 200 * 36'000 <= 300'000'000);
}

void TstRecordingFormat::repeatOnlyOfTheWholeRecord_data() {
    // Two records of one lane 10 ms apart: the second is a repeat only when every byte is the
    // same, the switches and the device ID at the end included.
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("secondLine");
    const QByteArray r = "APL_00'01\"000A-----A000"_ba;
    QTest::newRow("the same record") << r << r << "0.010000 =A\n"_ba;
    QTest::newRow("another switch closed") << r << "APL_00'01\"000AA----A000"_ba
                                           << "0.010000 APL_00'01\"000AA----A000\n"_ba;
    QTest::newRow("the last switch open") << r << "APL_00'01\"000A------000"_ba
                                          << "0.010000 APL_00'01\"000A------000\n"_ba;
    QTest::newRow("another device ID") << r << "APL_00'01\"000A-----A001"_ba
                                       << "0.010000 APL_00'01\"000A-----A001\n"_ba;
    // These last two rows differ from the first record only in length, so comparing just the bytes
    // both have in common would wrongly make them repeats.
    QTest::newRow("a byte longer") << r << r + '!' << "0.010000 " + r + "!\n";
    QTest::newRow("a byte shorter") << r << r.chopped(1) << "0.010000 " + r.chopped(1) + '\n';
}

void TstRecordingFormat::repeatOnlyOfTheWholeRecord() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, secondLine);
    Encoder e;
    QByteArray out;
    e.append(out, 0, first);
    // Where the first line ends, its line feed included; what follows is the second line alone.
    const qsizetype firstEnd = out.size();
    e.append(out, 10'000, second);
    QCOMPARE(out.sliced(firstEnd), secondLine);
    // And it reads back as what was taken.
    Decoder d;
    QString error;
    // The first line must be decoded first, since "=A" means nothing to a decoder that has no
    // record of lane A.
    QVERIFY(d.decode(QByteArrayView(out).first(firstEnd - 1), error));
    const std::optional<Line> back = d.decode(QByteArrayView(secondLine).chopped(1), error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->bytes, second);
}

void TstRecordingFormat::header() {
    // The milliseconds are not zero, so a header that dropped them would fail the comparison of
    // the start below.
    const QDateTime start(QDate(2026, 12, 15), QTime(9, 42, 54, 123), Qt::UTC);
    // Spaces separate the header's fields, so the one inside the link becomes \x20, and its
    // backslash is doubled. Decoding must undo both.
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
    // The tag has to be a whole word: a longer word that merely begins with it is no recording.
    QVERIFY(!looksLikeRecording("#tavrena-recordings 1"));
    QVERIFY(!looksLikeRecording("root:x:0:0:root:/root:/bin/bash"));
}

// Each row's error is only a part of the full message. Columns are counted in bytes from 1: in
// "1.234567 A\q" the time fills 1 to 8, the space is 9, 'A' is 10, and the bad escape is told at
// its backslash, 11.
void TstRecordingFormat::badLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QByteArray() << u"empty line"_s;
    QTest::newRow("no time") << "APL_00'05\"123"_ba << u"bad time at column 1"_s;
    QTest::newRow("whole seconds only") << "12 APL"_ba << u"bad time at column 1"_s;
    QTest::newRow("five decimals") << "1.23456 APL"_ba << u"bad time at column 1"_s;
    // Thirteen digits fail as a malformed time, while twelve, further down, reach the check
    // against a day. Twelve digits of seconds stay under 10^18 us, which fits in a qint64;
    // thirteen could pass its limit of about 9.2 * 10^18.
    QTest::newRow("thirteen digits of seconds")
        << "1234567890123.000000 A"_ba << u"bad time at column 1"_s;
    QTest::newRow("negative time") << "-1.000000 A"_ba << u"bad time at column 1"_s;
    // The message gives whole seconds only, so it reads 86400 s although the time is a microsecond
    // past that.
    QTest::newRow("a microsecond more than a day")
        << "86400.000001 A"_ba << u"time 86400 s is more than a day (86400 s) after its start"_s;
    QTest::newRow("twelve digits of seconds")
        << "999999999999.000000 A"_ba << u"time 999999999999 s is more than a day"_s;
    QTest::newRow("leading space") << " 1.000000 A"_ba << u"bad time at column 1"_s;
    // The time and its space take 10 bytes and the torn record 17, so the '#' stands at column 28.
    QTest::newRow("a header glued to a torn record")
        << "20.376947 BPL_00'01\"870A---#tavrena-recording 1 program=1.0.3 link=LAN "
           "start=2026-12-15T09:00:00.000Z"_ba
        << u"torn: a start of recording glued to it at column 28"_s;
    QTest::newRow("no space") << "1.234567APL"_ba << u"no space after the time at column 9"_s;
    QTest::newRow("cut after the time") << "1.234567"_ba << u"no space after the time"_s;
    // The decoder itself takes no raw CR, not even at the end. Only the Reader drops the CR of a
    // CR LF ending, as readerLines_data shows.
    QTest::newRow("raw CR") << "1.234567 A\r"_ba << u"unescaped byte 0x0D at column 11"_s;
    QTest::newRow("raw 0xE9") << "1.234567 AB\xE9"_ba << u"unescaped byte 0xE9 at column 12"_s;
    QTest::newRow("unknown escape") << "1.234567 A\\q"_ba << u"bad escape at column 11"_s;
    QTest::newRow("escape cut short") << "1.234567 A\\x4"_ba << u"bad escape at column 11"_s;
    QTest::newRow("lone backslash at end") << "1.234567 A\\"_ba << u"bad escape at column 11"_s;
    // badLine() uses a new Decoder for each row, so lane 'A' has no record here.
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
    // Fields are counted from 1 with the tag as the first: tag, version, program=, then "LAN" as
    // the fourth.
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
    // Shows that the repeat works before the damaged line, so the failure of the same "=A" after
    // it comes from the damage.
    QVERIFY(d.decode("0.010000 =A", error));
    QVERIFY(!d.decode("0.020000 APL_\\q", error));
    QVERIFY(!d.decode("0.030000 =A", error));
    QVERIFY2(error.contains(u"no record of it"_s), qPrintable(error));
    // A new full record makes the lane usable again, and the repeat then stands for APL_3, not for
    // APL_1.
    const std::optional<Line> l = d.decode("0.040000 APL_3", error);
    QVERIFY(l && d.decode("0.050000 =A", error)->bytes == "APL_3"_ba);
}

void TstRecordingFormat::reader() {
    QByteArray file = kHeader + "\n"
                                "0.000000 AXY\n"
                                "0.001000 =A\n"_ba;
    // The prefix is 10 bytes, so this line is 20 over the limit. It is of lane B, yet lane A is
    // forgotten too: a line that could not be read may have belonged to any lane.
    file += "0.002000 B" + QByteArray(kMaxLineLength + 10, 'x') + '\n';
    file += "0.003000 =A\n" // the too-long line made it forget lane A
            "0.004000 BOK\n"
            "0.005000 AP"_ba; // cut by a kill
    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    Reader reader(buffer);
    QStringList seen;
    Reader::Item item;
    // Two passes, because rewind() must bring back the state as well as the position: line numbers
    // start at 1 again and the same repeats must resolve or fail.
    for (int pass = 0; pass < 2; ++pass) {
        seen.clear();
        // next() returns true for bad lines too; each item holds either a line or an error. A
        // header carries no record bytes, so it shows as "1 " with nothing after.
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

void TstRecordingFormat::readerLines_data() {
    // A file as the reader takes it: each line as "NUMBER bytes" or "NUMBER error".
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("lines");
    // Exactly kMaxLineLength bytes: 10 of prefix and the rest 'x'. The line ending does not count
    // towards the limit, whether LF or CR LF. sliced(9) in the rows below cuts the time and its
    // space, leaving the record.
    const QByteArray longest = "0.001000 B" + QByteArray(kMaxLineLength - 10, 'x');
    QTest::newRow("CR LF line ends as LF")
        << kHeader + "\r\n0.000000 A1\r\n0.001000 =A\r\n0.002000 B\\x0D\r\n"
        << QStringList{u"1 "_s, u"2 A1"_s, u"3 A1"_s, u"4 B\r"_s};
    QTest::newRow("a raw CR inside a record")
        << kHeader + "\n0.000000 A\r1\n"
        << QStringList{u"1 "_s, u"2 unescaped byte 0x0D at column 11"_s};
    // Both long lines have the same time, which is allowed: only an earlier time is refused.
    QTest::newRow("the longest line, with LF and with CR LF")
        << kHeader + '\n' + longest + '\n' + longest + "\r\n"
        << QStringList{u"1 "_s, u"2 "_s + QString::fromLatin1(longest.sliced(9)),
                       u"3 "_s + QString::fromLatin1(longest.sliced(9))};
    // One byte over is refused with either ending, and the reader picks up again at the next line
    // with its count intact.
    QTest::newRow("a byte over the longest, with LF and with CR LF")
        << kHeader + '\n' + longest + "y\n" + longest + "y\r\n0.002000 A2\n"
        << QStringList{u"1 "_s, u"2 line longer than %1 bytes"_s.arg(kMaxLineLength),
                       u"3 line longer than %1 bytes"_s.arg(kMaxLineLength), u"4 A2"_s};
    // Told as too long rather than truncated, although both are true of it.
    QTest::newRow("a line over the longest at the end, without its LF")
        << kHeader + '\n' + longest + QByteArray(kMaxLineLength, 'y')
        << QStringList{u"1 "_s, u"2 line longer than %1 bytes"_s.arg(kMaxLineLength)};
    QTest::newRow("lines over many buffers' worth")
        << kHeader + '\n' + QByteArray(3 * 1024 * 1024, 'z') + "\n0.000000 A1\n"
        << QStringList{u"1 "_s, u"2 line longer than %1 bytes"_s.arg(kMaxLineLength), u"3 A1"_s};
    QTest::newRow("a torn line marked by the next start")
        << kHeader + "\n0.000000 A1\n0.001000 BPL_00'0\n#tavrena-torn\n" + kHeader +
               "\n0.000000 =B\n0.000000 A2\n"
        << QStringList{u"1 "_s,
                       u"2 A1"_s,
                       u"3 torn: cut short when writing stopped (line 4 marks it)"_s,
                       u"5 "_s,
                       u"6 repeat of lane 'B' with no record of it before"_s,
                       u"7 A2"_s};
    QTest::newRow("a torn mark with CR LF, at the end")
        << kHeader + "\r\n0.000000 A1\r\n#tavrena-torn\r\n"
        << QStringList{u"1 "_s, u"2 torn: cut short when writing stopped (line 3 marks it)"_s};
    QTest::newRow("a time earlier than the record before")
        << kHeader + "\n0.500000 A1\n0.100000 A2\n0.600000 A3\n"
        << QStringList{u"1 "_s, u"2 A1"_s,
                       u"3 time 0.100000 s is earlier than the record before it (0.500000 s)"_s,
                       u"4 A3"_s};
    QTest::newRow("a torn first header: its start's records play")
        << "#tavrena-recording 1 pro\n#tavrena-torn\n" + kHeader + "\n0.000000 A1\n"
        << QStringList{u"1 torn: cut short when writing stopped (line 2 marks it)"_s, u"3 "_s,
                       u"4 A1"_s};
    QTest::newRow("an earlier time after a bad line: a lost start")
        << kHeader + "\n0.500000 A1\n#tavrena-recording 1\n0.000000 A2\n"
        << QStringList{u"1 "_s, u"2 A1"_s, u"3 bad header: program= missing"_s, u"4 A2"_s};
}

void TstRecordingFormat::readerLines() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, lines);
    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    Reader reader(buffer);
    QStringList seen;
    Reader::Item item;
    while (reader.next(item))
        seen << u"%1 %2"_s.arg(item.lineNumber)
                    .arg(item.line ? QString::fromLatin1(item.line->bytes) : item.error);
    // Errors are compared by their start.
    QCOMPARE(seen.size(), lines.size());
    // The sizes were compared first, so both indexes stay in range.
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(seen[i].startsWith(lines[i]), qPrintable(seen[i] + u" / "_s + lines[i]));
}

void TstRecordingFormat::headerCheckAgreesWithReader_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("refusal"); // empty: a recording
    QTest::addColumn<int>("headerLine");  // with a recording: the line of its first header
    const QString noHeader = u"its first line is no '#tavrena-recording' line"_s;
    QTest::newRow("a header") << kHeader + "\n0.000000 A\n" << QString() << 1;
    QTest::newRow("a header with CR LF") << kHeader + "\r\n0.000000 A\r\n" << QString() << 1;
    // Even a complete header is refused without its line feed, since nothing shows that it was
    // written to its end.
    QTest::newRow("a header alone, without its LF") << kHeader << u"line 1: truncated"_s << 0;
    QTest::newRow("leading spaces") << "  " + kHeader + '\n' << noHeader << 0;
    // The tag is matched here, so the complaint is about the header's contents and not that the
    // line is no recording line.
    QTest::newRow("a tab before the LF") << kHeader + "\t\n" << u"line 1: bad header"_s << 0;
    QTest::newRow("a UTF-8 byte order mark") << "\xEF\xBB\xBF" + kHeader + '\n' << noHeader << 0;
    QTest::newRow("a later version")
        << "#tavrena-recording 2 program=2 link=LAN start=2026-12-15T09:00:00.000Z\n"_ba
        << u"line 1: bad header: format version 2 is not known"_s << 0;
    QTest::newRow("the tag alone")
        << "#tavrena-recording\n"_ba << u"line 1: bad header: no format version"_s << 0;
    QTest::newRow("a longer tag") << "#tavrena-recordings 1\n"_ba << noHeader << 0;
    QTest::newRow("records only") << "0.000000 A\n"_ba << noHeader << 0;
    QTest::newRow("empty") << QByteArray() << u"it is empty"_s << 0;
    // A power cut during the first header; the next start ended and marked it.
    const QByteArray torn = "#tavrena-recording 1 program=1.0.3 li\n#tavrena-torn\n"_ba;
    QTest::newRow("a torn first header, then a start") << torn + kHeader + "\n0.000000 A\n"
                                                       << QString() << 3;
    QTest::newRow("a first header torn in its tag, CR LF")
        << "#tavre\r\n#tavrena-torn\r\n" + kHeader + "\r\n"
        << QString() << 3;
    QTest::newRow("two torn starts, then a start")
        << torn + "#tavrena-rec\n#tavrena-torn\n" + kHeader + "\n0.000000 A\n"
        << QString() << 5;
    QTest::newRow("a torn first header alone") << torn << u"nothing follows its torn line 1"_s << 0;
    QTest::newRow("a torn first header, then records")
        << torn + "0.000000 A\n"
        << u"line 3, after its torn line 1, is no '#tavrena-recording' line"_s << 0;
    QTest::newRow("a torn first header, then a start cut short")
        << torn + kHeader.first(30) << u"line 3: truncated"_s << 0;
    QTest::newRow("a torn first header, then a later version")
        << torn + "#tavrena-recording 2 program=2 link=LAN start=2026-12-15T09:00:00.000Z\n"_ba
        << u"line 3: bad header: format version 2 is not known"_s << 0;
    QTest::newRow("a bad first header, not marked torn")
        << "#tavrena-recording 1 program=1.0.3 link=LA\n" + kHeader + '\n'
        << u"line 1: bad header: start= missing"_s << 0;
}

void TstRecordingFormat::headerCheckAgreesWithReader() {
    // What the check takes, the reader reads as a header, after torn lines only; what it
    // refuses, the reader does not.
    QFETCH(QByteArray, file);
    QFETCH(QString, refusal);
    QFETCH(int, headerLine);
    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    Reader reader(buffer);
    QString error;
    // Called before next() on the same reader, so the check must leave it at the start of the
    // file; the line numbers compared below would be off otherwise.
    QCOMPARE(reader.opensRecording(error), refusal.isEmpty());
    QVERIFY2(refusal.isEmpty() ? error.isEmpty() : error.startsWith(refusal), qPrintable(error));
    Reader::Item item;
    QStringList before; // the bad lines before the first good one
    // Stops at the first good line, or at the end of the file with only bad lines collected.
    while (reader.next(item) && !item.line)
        before << u"%1: %2"_s.arg(item.lineNumber).arg(item.error);
    const bool header = item.line && item.line->kind == Line::Kind::Header;
    QCOMPARE(header && before.isEmpty(), refusal.isEmpty() && headerLine == 1);
    if (refusal.isEmpty()) {
        QVERIFY(header);
        QCOMPARE(item.lineNumber, qint64(headerLine));
        // Each line passed over is a torn one, told with its number and its mark's.
        QCOMPARE(before.size(), (headerLine - 1) / 2);
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(
                before[i],
                u"%1: torn: cut short when writing stopped (line %2 marks it)"_s.arg(2 * i + 1).arg(
                    2 * i + 2));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below has to
// stay, because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstRecordingFormat)
#include "tst_recording_format.moc"
