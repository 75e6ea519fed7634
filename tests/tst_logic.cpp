// The scoreboard's pure logic, table by table, on the core alone: what a record says, the line
// assembly, the refresh's captions and switch line, the staleness count, the device ID filter,
// the character set and the size search.

#include "core/charset.h"
#include "core/device_filter.h"
#include "core/largest_fit.h"
#include "core/line_assembly.h"
#include "core/refresh.h"
#include "core/status_record.h"
#include "testsupport/promised.h"

#include <QStringDecoder>
#include <QTest>

using namespace tavrena;
using namespace Qt::StringLiterals;
namespace promised = tavrena::test::promised;

// Compares the results of record reading and building, line cutting, display text, character
// mapping and a size search with literal expected values. Qt Test runs a slot that has a _data
// companion once for each row added there, and QFETCH picks up the row's columns by name. The
// class has no fields, so no slot depends on another having run. The line assembly slots drive one
// LineAssembler and a separate buffer through successive calls, whose order matters. Several
// tables rest on one record layout, counted from 0: lane letter at 0, alert mark at 2, time from
// 4, seven flags from 13, ID at 22.
class TstLogic : public QObject {
    Q_OBJECT
private slots:
    void accessors_data();
    void accessors();
    void wholeRecord_data();
    void wholeRecord();
    void lineAssembly_data();
    void lineAssembly();
    void lineAssemblyBound();
    void lineAssemblyHandsOnInPlace();
    void lineAssemblyDropsQuietLine();
    void laneCaption_data();
    void laneCaption();
    void switchLine_data();
    void switchLine();
    void staleness();
    void deviceId_data();
    void deviceId();
    void characters_data();
    void characters();
    void charactersAsWindows1250();
    void byteOfText_data();
    void byteOfText();
    void largestFittingSize_data();
    void largestFittingSize();
};

void TstLogic::accessors_data() {
    // Values are streamed in column order and must have exactly the column's type. A bare string
    // literal would go in as a QString, so byte columns spell out QByteArray.
    QTest::addColumn<QByteArray>("rec");
    QTest::addColumn<char>("lane");
    QTest::addColumn<bool>("alertA");
    QTest::addColumn<bool>("alertB");
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QString>("flags"); // "" when the record carries none
    QTest::addColumn<QString>("id");    // "" when the record carries none

    QTest::newRow("empty") << QByteArray() << '\0' << false << false << QByteArray() << u""_s
                           << u""_s;
    QTest::newRow("one char A") << QByteArray("A") << 'A' << false << false << QByteArray() << u""_s
                                << u""_s;
    // The O is at index 1 here. The mark counts only at index 2, so a two-character record cannot
    // carry one.
    QTest::newRow("two chars: no alert mark")
        << QByteArray("AO") << 'A' << false << false << QByteArray() << u""_s << u""_s;
    // The mark belongs to the lane named by the first letter: this record raises the alert for A
    // and leaves B false.
    QTest::newRow("three chars with mark")
        << QByteArray("APO") << 'A' << true << false << QByteArray() << u""_s << u""_s;
    QTest::newRow("lower-case o is no mark") << QByteArray("APo_00'01\"234") << 'A' << false
                                             << false << QByteArray("00'01\"234") << u""_s << u""_s;
    QTest::newRow("O elsewhere is no mark") << QByteArray("AOL_O0'01\"234") << 'A' << false << false
                                            << QByteArray("O0'01\"234") << u""_s << u""_s;
    QTest::newRow("lane B mark") << QByteArray("BPO_00'05\"000") << 'B' << false << true
                                 << QByteArray("00'05\"000") << u""_s << u""_s;
    // A record cut inside the time yields the part that is there, four characters from index 4,
    // and not an empty time.
    QTest::newRow("8 chars: part of the time")
        << QByteArray("APL_00'0") << 'A' << false << false << QByteArray("00'0") << u""_s << u""_s;
    QTest::newRow("initial record")
        << promised::startA << 'A' << false << false << QByteArray("00'00\"000") << u""_s << u""_s;
    // The seven flag bytes, indexes 13 to 19, are all present, yet no flags are reported: they
    // count only once the record reaches the ID at index 22. Compare the next row, which is one
    // byte longer.
    QTest::newRow("22 chars: no flags, no id")
        << QByteArray("APL_00'01\"234AAAAAAAxx") << 'A' << false << false
        << QByteArray("00'01\"234") << u""_s << u""_s;
    QTest::newRow("23 chars: all closed")
        << QByteArray("APL_00'01\"234AAAAAAAxx7") << 'A' << false << false
        << QByteArray("00'01\"234") << u"1111111"_s << u"7"_s;
    // Only a capital A means closed, so aAaAaAa reads as 0101010.
    QTest::newRow("23 chars: lower-case a is open")
        << QByteArray("APL_00'01\"234aAaAaAaxx0") << 'A' << false << false
        << QByteArray("00'01\"234") << u"0101010"_s << u"0"_s;
    QTest::newRow("40 chars: tail ignored")
        << QByteArray("BPL_00'09\"999A-----Axx3ZZZZZZZZZZZZZZZZZ") << 'B' << false << false
        << QByteArray("00'09\"999") << u"1000001"_s << u"3"_s;
    // The explicit lengths are needed because QByteArray would otherwise stop at the first NUL.
    // Index 2 holds the O, and the time is the two bytes from index 4, so neither NUL nor 0xFF may
    // end or alter a field.
    QTest::newRow("bytes 0x00 and 0xFF") << QByteArray("A\0O\xff\0\xff", 6) << 'A' << true << false
                                         << QByteArray("\0\xff", 2) << u""_s << u""_s;
}

void TstLogic::accessors() {
    QFETCH(QByteArray, rec);
    QFETCH(char, lane);
    QFETCH(bool, alertA);
    QFETCH(bool, alertB);
    QFETCH(QByteArray, time);
    QFETCH(QString, flags);
    QFETCH(QString, id);

    QCOMPARE(status::laneLetter(rec), lane);
    QCOMPARE(status::hasAlertMark(rec, 'A'), alertA);
    QCOMPARE(status::hasAlertMark(rec, 'B'), alertB);
    QCOMPARE(status::timeText(rec).toByteArray(), time);
    // The result is empty for a record without flags. In that case got stays a null QString, which
    // compares equal to the table's empty text.
    const auto f = status::switchFlags(rec);
    QString got;
    if (f)
        for (bool closed : *f)
            got += closed ? u'1' : u'0';
    QCOMPARE(got, flags);
    const auto d = status::deviceId(rec);
    // Latin-1 maps a byte to the code point of the same number, so the raw ID byte is compared
    // here without the display character set.
    QCOMPARE(d ? QString(QChar::fromLatin1(*d)) : QString(), id);
}

void TstLogic::wholeRecord_data() {
    QTest::addColumn<char>("lane");
    QTest::addColumn<bool>("alert");
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<char>("id");
    QTest::addColumn<QByteArray>("record");
    QTest::newRow("every field whole")
        << 'B' << true << QByteArray("00'05\"432") << QByteArray("A-A-A-A") << '7'
        << QByteArray("BPO_00'05\"432A-A-A-A007");
    // The time is filled to nine characters with zeros on the right, 00'1 becoming 00'100000, and
    // the flags to seven with dashes, AA becoming AA-----. The fixed widths keep the ID at index
    // 22.
    QTest::newRow("short time and flags padded")
        << 'A' << false << QByteArray("00'1") << QByteArray("AA") << '0'
        << QByteArray("APL_00'100000AA-----000");
    QTest::newRow("nothing given") << 'A' << false << QByteArray() << QByteArray() << '3'
                                   << QByteArray("APL_000000000-------003");
    // Input that is too long is cut to the same widths, nine characters of time and seven flags.
    // Otherwise the surplus would push the ID off its index.
    QTest::newRow("long time and flags cut")
        << 'A' << false << QByteArray("00'01\"2345678") << QByteArray("AAAAAAAAA") << 'x'
        << QByteArray("APL_00'01\"234AAAAAAA00x");
}

void TstLogic::wholeRecord() {
    QFETCH(char, lane);
    QFETCH(bool, alert);
    QFETCH(QByteArray, time);
    QFETCH(QByteArray, flags);
    QFETCH(char, id);
    QFETCH(QByteArray, record);
    const QByteArray got = status::wholeRecord(lane, alert, time, flags, id);
    QCOMPARE(got, record);
    // What the board reads of it is what was asked for.
    QCOMPARE(status::laneLetter(got), lane);
    QCOMPARE(status::hasAlertMark(got, lane), alert);
    // Comparing with an optional also fails when no ID is found, which would mean the record came
    // out shorter than 23 bytes.
    QCOMPARE(status::deviceId(got), std::optional<char>(id));
}

void TstLogic::lineAssembly_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("records");
    QTest::addColumn<QByteArray>("rest");

    using L = QList<QByteArray>;
    QTest::newRow("two records in one chunk")
        << L{"APL_1\nBPL_2\n"} << L{"APL_1", "BPL_2"} << QByteArray();
    // A record may be split at any byte. The pieces gather in the buffer, and the record is handed
    // on once, when the line feed arrives.
    QTest::newRow("one record in three pieces")
        << L{"APL", "_00'0", "1\"234\n"} << L{"APL_00'01\"234"} << QByteArray();
    QTest::newRow("not before its line feed") << L{"APL_00"} << L{} << QByteArray("APL_00");
    // An empty line yields no record, so a doubled line feed does not put a blank between A1 and
    // B2.
    QTest::newRow("two line feeds in a row") << L{"A1\n\nB2\n"} << L{"A1", "B2"} << QByteArray();
    QTest::newRow("only line feeds") << L{"\n\n\n"} << L{} << QByteArray();
    // Only the line feed separates records. A carriage return is ordinary content, which is why
    // the next row's lone CR is a record of one byte and not an empty line.
    QTest::newRow("CR LF keeps the CR") << L{"A1\r\nB2\r\n"} << L{"A1\r", "B2\r"} << QByteArray();
    QTest::newRow("CR alone is a record") << L{"\r\n"} << L{"\r"} << QByteArray();
    // This is one chunk of zero bytes, unlike L{}, which is a list with no chunks: feed is really
    // called and must leave the buffer empty.
    QTest::newRow("empty read") << L{QByteArray()} << L{} << QByteArray();
    QTest::newRow("tail kept") << L{"A1\nB2"} << L{"A1"} << QByteArray("B2");
    QTest::newRow("NUL and 0xFF kept")
        << L{QByteArray("A\0\xff\n", 4)} << L{QByteArray("A\0\xff", 3)} << QByteArray();
    QTest::newRow("line feed split from its record") << L{"X12", "\n"} << L{"X12"} << QByteArray();
}

void TstLogic::lineAssembly() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, records);
    QFETCH(QByteArray, rest);

    LineAssembler lines(kMaxUnfinishedLine);
    QByteArray buffer;
    QList<QByteArray> got;
    // One buffer serves all chunks, because the unfinished tail lives there between calls. The
    // sink copies the bytes, since a view does not own what it points to.
    for (const QByteArray& chunk : chunks)
        lines.feed(buffer, chunk, [&](QByteArrayView r) { got << r.toByteArray(); });
    QCOMPARE(got, records);
    QCOMPARE(buffer, rest);
}

void TstLogic::lineAssemblyBound() {
    LineAssembler lines(kMaxUnfinishedLine);
    QByteArray buffer;
    QList<QByteArray> got;
    auto sink = [&](QByteArrayView r) { got << r.toByteArray(); };

    // Exactly 64 KiB is still kept; one byte more drops the unfinished line.
    lines.feed(buffer, QByteArray(65536, 'z'), sink);
    QCOMPARE(buffer.size(), 65536);
    QVERIFY(!lines.discarding());
    lines.feed(buffer, "z", sink);
    QVERIFY(buffer.isEmpty());
    QVERIFY(lines.discarding());

    // The rest of the overlong line, however long, is skipped up to its line feed...
    for (int i = 0; i < 10; ++i)
        lines.feed(buffer, QByteArray(50000, 'y'), sink);
    QVERIFY(buffer.isEmpty());
    // The first line feed only ends the discarding, so the tail of the overlong line must not turn
    // up as a record. The same read then yields one full record and leaves B as the new unfinished
    // line.
    lines.feed(buffer, "tail-of-long-line\nAPL_00'02\"000\nB", sink);
    // ...and the next complete record is taken in as usual.
    QCOMPARE(got, QList<QByteArray>{"APL_00'02\"000"});
    QCOMPARE(buffer, QByteArray("B"));
    QVERIFY(!lines.discarding());
}

void TstLogic::lineAssemblyHandsOnInPlace() {
    // A record wholly inside one read is handed on where it lies in that read, not as a
    // copy; one begun in an earlier read comes whole from the kept tail.
    LineAssembler lines(kMaxUnfinishedLine);
    QByteArray buffer;
    const QByteArray reads[2] = {"APL_1\nBPL_2\nAPL_", "3\nBPL_4\n"};
    const QByteArray* current = nullptr;
    QList<QByteArray> got;
    QList<bool> inRead;
    // The sink notes for each record whether its whole range lies inside the read being fed. Both
    // ends are checked, so a view that starts in the read and runs past it would not count.
    auto sink = [&](QByteArrayView r) {
        got << r.toByteArray();
        inRead << (r.data() >= current->constData() &&
                   r.data() + r.size() <= current->constData() + current->size());
    };
    for (const QByteArray& read : reads) {
        // Must be set before feed, because the sink runs during that call and looks through this
        // pointer.
        current = &read;
        lines.feed(buffer, read, sink);
    }
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(got, (QList<QByteArray>{"APL_1", "BPL_2", "APL_3", "BPL_4"}));
    // APL_3 is the one record outside its read: APL_ was left over from the first read and is
    // joined in the buffer with the 3 from the second.
    QCOMPARE(inRead, (QList<bool>{true, true, false, true}));
    QVERIFY(buffer.isEmpty());
}

void TstLogic::lineAssemblyDropsQuietLine() {
    // An unfinished line that has had no byte for 101 refresh ticks is kept, on the 102nd it
    // is dropped (when the lanes turn grey); a byte in between starts the count again.
    LineAssembler lines(kMaxUnfinishedLine);
    QByteArray buffer;
    QList<QByteArray> got;
    auto sink = [&](QByteArrayView r) { got << r.toByteArray(); };
    lines.feed(buffer, "APL_00'0", sink);
    for (int tick = 1; tick <= 101; ++tick)
        QVERIFY2(!lines.dropIfQuiet(buffer), qPrintable(QString::number(tick)));
    // One byte resets the count. The two loops make 202 quiet ticks in all without a drop, which
    // would fail if the silence were added up across the byte.
    lines.feed(buffer, "1", sink);
    for (int tick = 1; tick <= 101; ++tick)
        QVERIFY2(!lines.dropIfQuiet(buffer), qPrintable(QString::number(tick)));
    QCOMPARE(buffer, QByteArray("APL_00'01"));
    // The 102nd tick since the last byte. The call both empties the buffer and reports that it did
    // so.
    QVERIFY(lines.dropIfQuiet(buffer));
    QVERIFY(buffer.isEmpty());
    // What comes next is a line of its own, not glued to the dropped half.
    lines.feed(buffer, "APL_00'02\"000\n", sink);
    QCOMPARE(got, QList<QByteArray>{"APL_00'02\"000"});
    // Nothing unfinished: nothing to drop, however long the silence.
    for (int tick = 0; tick < 500; ++tick)
        QVERIFY(!lines.dropIfQuiet(buffer));
}

void TstLogic::laneCaption_data() {
    QTest::addColumn<char>("letter");
    QTest::addColumn<QByteArray>("rec");
    QTest::addColumn<QByteArray>("caption");
    QTest::newRow("initial A") << 'A' << promised::startA << QByteArray("A 00'00\"000");
    QTest::newRow("initial B") << 'B' << promised::startB << QByteArray("B 00'00\"000");
    // With nothing from index 4 on, the caption is still the letter and its blank.
    QTest::newRow("4 chars: letter only") << 'A' << QByteArray("APL_") << QByteArray("A ");
    QTest::newRow("1 char") << 'A' << QByteArray("A") << QByteArray("A ");
    // Positions are counted from one here, so these are indexes 4 to 7. A short time is shown as
    // it is, without padding.
    QTest::newRow("8 chars: positions 5 to 8")
        << 'A' << QByteArray("APL_1234") << QByteArray("A 1234");
    // The caption stops after nine characters of time, so the flags that follow do not run into
    // it.
    QTest::newRow("long record: nine chars")
        << 'B' << QByteArray("BPL_01'23\"456AAAAAAAxx0") << QByteArray("B 01'23\"456");
}

void TstLogic::laneCaption() {
    QFETCH(char, letter);
    QFETCH(QByteArray, rec);
    QFETCH(QByteArray, caption);
    QCOMPARE(refresh::laneCaption(letter, rec), caption);
}

void TstLogic::switchLine_data() {
    QTest::addColumn<QByteArray>("rec");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("colour"); // "" = unchanged

    QTest::newRow("13 chars: nothing") << promised::startA << QByteArray() << u""_s;
    // With fewer than 23 characters there are no flags to judge. The text is empty and no colour
    // is given, which differs from the case of all switches open, where the colour is red.
    QTest::newRow("22 chars: nothing, colour kept")
        << QByteArray("APL_00'00\"000AAAAAAAxx") << QByteArray() << u""_s;
    // The seventh flag, the mode, alone decides the colour: closed gives silver, open gives red,
    // whatever the other six say. The flags A-----A therefore name the first and last switch and
    // give silver.
    QTest::newRow("A bottom and mode: silver")
        << QByteArray("APL_00'00\"000A-----Axx0") << QByteArray("A dole sepnut|Mod sepnut|")
        << u"silver"_s;
    QTest::newRow("six closed, mode open: red")
        << QByteArray("APL_00'00\"000AAAAAA-xx0")
        << QByteArray("A dole sepnut|B dole sepnut|A horni sepnut|B horni sepnut|"
                      "Start sepnut|Resert sepnut|")
        << u"red"_s;
    QTest::newRow("none closed: empty, red")
        << QByteArray("APL_00'00\"000-------xx0") << QByteArray() << u"red"_s;
    // The longest possible line: the seven pieces have 14, 14, 15, 15, 13, 14 and 11 characters
    // with their bars, 96 together. A changed wording also moves the limit checked in switchLine.
    QTest::newRow("all closed: 96 chars")
        << QByteArray("APL_00'00\"000AAAAAAAxx0")
        << QByteArray("A dole sepnut|B dole sepnut|A horni sepnut|B horni sepnut|"
                      "Start sepnut|Resert sepnut|Mod sepnut|")
        << u"silver"_s;
    QTest::newRow("lower-case a is open")
        << QByteArray("APL_00'00\"000aaaaaaaxx0") << QByteArray() << u"red"_s;
}

void TstLogic::switchLine() {
    QFETCH(QByteArray, rec);
    QFETCH(QByteArray, line);
    QFETCH(QString, colour);
    const refresh::SwitchLine got = refresh::switchLine(rec);
    QCOMPARE(got.text, line);
    QVERIFY(got.text.size() <= 96);
    // No colour becomes a null QString, equal to the table's empty text. Colours are read as
    // 0xRRGGBB, and an unexpected one shows up as "other" in the failure message.
    const QString gotColour = !got.fontColour                ? QString()
                              : *got.fontColour == 0xC0C0C0u ? QStringLiteral("silver")
                              : *got.fontColour == 0xFF0000u ? QStringLiteral("red")
                                                             : QStringLiteral("other");
    QCOMPARE(gotColour, colour);
}

void TstLogic::staleness() {
    // After a record (count 0) the n-th tick sees n - 1: grey on the 102nd tick.
    qint32 count = 0;
    for (int tick = 1; tick <= 101; ++tick)
        QVERIFY2(!refresh::staleStep(count), qPrintable(QString::number(tick)));
    QCOMPARE(count, 101);
    QVERIFY(refresh::staleStep(count));
    // The grey step sets the count to 1 and not 0. From 1 it takes 100 ticks to reach 101 and one
    // more to turn grey, so the period is 101 ticks, although the first grey came on tick 102.
    QCOMPARE(count, 1);
    // Without records the grey step recurs every 101 ticks, and the count stays in 0..101.
    int greys = 0;
    for (int tick = 0; tick < 101 * 5; ++tick) {
        greys += refresh::staleStep(count) ? 1 : 0;
        QVERIFY(count >= 0 && count <= 101);
    }
    // 505 ticks hold exactly five periods of 101. A reset to 0 would make the period 102 and leave
    // only four greys.
    QCOMPARE(greys, 5);
}

void TstLogic::deviceId_data() {
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("idText");
    QTest::addColumn<bool>("match");
    const QByteArray with0 = "APL_00'00\"000AAAAAAAxx0";
    QTest::newRow("23 bytes, id 0") << with0 << u"0"_s << true;
    QTest::newRow("id 1 against 0") << QByteArray("APL_00'00\"000AAAAAAAxx1") << u"0"_s << false;
    // The first 22 bytes end just before the ID, so there is nothing to compare and the datagram
    // is refused.
    QTest::newRow("22 bytes") << with0.left(22) << u"0"_s << false;
    // Bytes after index 22 do not matter, so a trailing line end does not stop the match.
    QTest::newRow("long datagram") << with0 + "\r\n" << u"0"_s << true;
    // The text must be exactly one character. A match on its first character alone would wrongly
    // accept 01 for device 0.
    QTest::newRow("two-character text") << with0 << u"01"_s << false;
    QTest::newRow("empty text") << with0 << u""_s << false;
    QTest::newRow("letter id, case matters")
        << QByteArray("APL_00'00\"000AAAAAAAxxa") << u"A"_s << false;
    QTest::newRow("byte 0xE9 against a typed e-acute: Windows-1250's é")
        << QByteArray("APL_00'00\"000AAAAAAAxx\xe9") << QStringLiteral("\u00e9") << true;
    QTest::newRow("byte 0xE8 against a typed c-caron")
        << QByteArray("APL_00'00\"000AAAAAAAxx\xe8") << QStringLiteral("\u010d") << true;
    QTest::newRow("byte 0xC8 (capital C-caron) against c-caron")
        << QByteArray("APL_00'00\"000AAAAAAAxx\xc8") << QStringLiteral("\u010d") << false;
    // Guards against reading the byte as Latin-1, where 0xE8 is e-grave. In Windows-1250 it is
    // c-caron, as two rows above.
    QTest::newRow("byte 0xE8 against its Latin-1 e-grave")
        << QByteArray("APL_00'00\"000AAAAAAAxx\xe8") << QStringLiteral("\u00e8") << false;
    // Byte 0x81 is shown as U+FFFD, so comparing decoded characters would make this a match. An
    // undefined byte must not match even the character it is displayed as.
    QTest::newRow("undefined byte 0x81 against the replacement character")
        << QByteArray("APL_00'00\"000AAAAAAAxx\x81") << QStringLiteral("\ufffd") << false;
}

void TstLogic::deviceId() {
    QFETCH(QByteArray, datagram);
    QFETCH(QString, idText);
    QFETCH(bool, match);
    QCOMPARE(deviceIdMatches(datagram, idText), match);
}

void TstLogic::characters_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("character");
    QTest::newRow("0x41 A") << 0x41 << u"A"_s;
    QTest::newRow("0x00 stays NUL") << 0x00 << QString(QChar(0));
    QTest::newRow("0x7F stays DEL") << 0x7F << QString(QChar(0x7F));
    QTest::newRow("0x80 euro") << 0x80 << QStringLiteral("\u20ac");
    QTest::newRow("0x8A S-caron") << 0x8A << QStringLiteral("\u0160");
    QTest::newRow("0x8E Z-caron") << 0x8E << QStringLiteral("\u017d");
    QTest::newRow("0x9A s-caron") << 0x9A << QStringLiteral("\u0161");
    QTest::newRow("0x9E z-caron") << 0x9E << QStringLiteral("\u017e");
    QTest::newRow("0xA0 no-break space") << 0xA0 << QStringLiteral("\u00a0");
    QTest::newRow("0xC8 C-caron") << 0xC8 << QStringLiteral("\u010c");
    QTest::newRow("0xD8 R-caron") << 0xD8 << QStringLiteral("\u0158");
    QTest::newRow("0xE8 c-caron") << 0xE8 << QStringLiteral("\u010d");
    QTest::newRow("0xEC e-caron") << 0xEC << QStringLiteral("\u011b");
    QTest::newRow("0xF8 r-caron") << 0xF8 << QStringLiteral("\u0159");
    QTest::newRow("0xF9 u-ring") << 0xF9 << QStringLiteral("\u016f");
    QTest::newRow("0xFF dot above") << 0xFF << QStringLiteral("\u02d9");
    // These five are the bytes Windows-1250 leaves undefined. addRow is used because it formats
    // the row's name from the value, which newRow cannot do.
    for (const int undefined : {0x81, 0x83, 0x88, 0x90, 0x98})
        QTest::addRow("0x%02X undefined: replacement character", undefined)
            << undefined << QStringLiteral("\ufffd");
}

void TstLogic::characters() {
    QFETCH(int, byte);
    QFETCH(QString, character);
    // The cast keeps bytes from 0x80 up positive on platforms where char is signed.
    QCOMPARE(QString(charset::character(static_cast<unsigned char>(byte))), character);
    const char b = char(byte);
    // The same byte goes through the text function as a view of length one, so both ways must
    // agree. The explicit length lets the NUL row work.
    QCOMPARE(charset::text(QByteArrayView(&b, 1)), character);
}

void TstLogic::charactersAsWindows1250() {
    // Every defined byte as the system's own Windows-1250 decoder reads it, where it has one,
    // and a device's Czech text whole.
    QCOMPARE(charset::text("\xe8\x9a\x9e\xf8\xec\xf9\xc8\x8a\x8e"),
             QStringLiteral("\u010d\u0161\u017e\u0159\u011b\u016f\u010c\u0160\u017d"));
    QStringDecoder decoder("windows-1250");
    if (!decoder.isValid())
        QSKIP("this Qt has no Windows-1250 decoder to compare with");
    // The counter is an int because no 8-bit type could leave this loop: its values never exceed
    // 0xFF.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char byte = char(b);
        const QString system = decoder.decode(QByteArrayView(&byte, 1));
        // Undefined bytes: decoders differ (a C1 control, U+FFFD); the table above has ours.
        if (system.size() != 1 || system.front().unicode() == 0xFFFD ||
            (system.front().unicode() >= 0x80 && system.front().unicode() <= 0x9F))
            continue;
        QVERIFY2(charset::text(QByteArrayView(&byte, 1)) == system,
                 qPrintable(u"0x%1"_s.arg(b, 2, 16)));
    }
}

void TstLogic::byteOfText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("byte"); // -1: none
    QTest::newRow("0") << u"0"_s << int('0');
    QTest::newRow("letter k") << u"k"_s << int('k');
    QTest::newRow("c-caron is 0xE8") << QStringLiteral("\u010d") << 0xE8;
    QTest::newRow("z-caron is 0x9E") << QStringLiteral("\u017e") << 0x9E;
    QTest::newRow("euro is 0x80") << QStringLiteral("\u20ac") << 0x80;
    QTest::newRow("empty") << QString() << -1;
    QTest::newRow("01") << u"01"_s << -1;
    QTest::newRow("10") << u"10"_s << -1;
    QTest::newRow("blank and 0") << u" 0"_s << -1;
    // U+00F8 has the number of a byte that means r-caron in this set. Taking the code point's low
    // byte would wrongly give 0xF8.
    QTest::newRow("o-slash: not in the set") << QStringLiteral("\u00f8") << -1;
    // Undefined bytes decode to U+FFFD, but the way back must give none: five bytes share it, so
    // there is no single answer.
    QTest::newRow("replacement character") << QStringLiteral("\ufffd") << -1;
    // Outside the BMP one character takes two UTF-16 units, so this QString has size 2 and is no
    // single byte.
    QTest::newRow("a character outside the BMP") << QStringLiteral("\U0001F600") << -1;
}

void TstLogic::byteOfText() {
    QFETCH(QString, text);
    QFETCH(int, byte);
    const std::optional<char> got = charset::byteOf(text);
    // Without the unsigned cast, a signed char would turn 0xE8 into -24 and 0xFF into -1, the
    // value that stands for none.
    QCOMPARE(got ? int(static_cast<unsigned char>(*got)) : -1, byte);
}

void TstLogic::largestFittingSize_data() {
    QTest::addColumn<int>("limit"); // largest size that fits
    QTest::addColumn<int>("expected");
    QTest::newRow("middle") << 137 << 137;
    // The answer is capped at the upper end of the range, 400, even though larger sizes would fit.
    QTest::newRow("everything fits") << 1000 << 400;
    QTest::newRow("exactly 400") << 400 << 400;
    QTest::newRow("only 1") << 1 << 1;
    // When not even the smallest size fits, the lower end comes back all the same. A result of 1
    // is thus no proof that 1 fits.
    QTest::newRow("nothing fits") << 0 << 1;
}

void TstLogic::largestFittingSize() {
    QFETCH(int, limit);
    QFETCH(int, expected);
    int asked = 0;
    // The namespace must be written out: inside this class the plain name finds the test slot of
    // the same name first. The predicate is true up to the limit and false beyond it, the ordering
    // that a search by halving relies on.
    const int got = tavrena::largestFittingSize(1, 400, [&](int s) {
        ++asked;
        return s <= limit;
    });
    QCOMPARE(got, expected);
    // Nine halvings are enough for 400 sizes, since 2 to the 9th is 512; the bound leaves one call
    // to spare.
    QVERIFY(asked <= 10); // a bounded search, not 400 tries
}

// This main creates no application object, so slots added here must not need an event loop or
// widgets. The moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_APPLESS_MAIN(TstLogic)
#include "tst_logic.moc"
