// The command line: what each accepted form asks for, and that every bad one ends the start
// with exit code 2 and the usage on standard error.

#include "core/start_options.h"

#include <QTest>

using namespace tavrena;
using namespace Qt::StringLiterals;

// Drives parseStartOptions through tables of command lines and checks the StartRequest that comes
// back. Qt Test runs each "_data" slot before the slot it is named after, which then runs once per
// row and fetches the columns by name. Apart from the help and version check, a slot puts the
// program name before the row's arguments. It then either flattens the parsed result into one
// string for a single comparison, or looks for a phrase in the error text. The slots share no
// state, so rows can be added or reordered freely, but a row's string must keep the field order
// its slot builds.
class TstOptions : public QObject {
    Q_OBJECT
private slots:
    void accepted_data();
    void accepted();
    void rejected_data();
    void rejected();
    void lanFrom_data();
    void lanFrom();
    void helpAndVersion();
    void qtOptions_data();
    void qtOptions();
};

// An expected string has seven fields, with two more for the start list and the results when
// either is set. Unset text fields stay empty, and "-" stands for no web feed.
void TstOptions::accepted_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected"); // fullscreen|screen|lan|id|serial|web|record

    QTest::newRow("nothing: a plain window") << QStringList{} << u"0||0|||-|"_s;
    QTest::newRow("kiosk on the LAN")
        << QStringList{u"--fullscreen"_s, u"--lan"_s} << u"1||1|||-|"_s;
    QTest::newRow("LAN with a device ID")
        << QStringList{u"--lan"_s, u"--id"_s, u"3"_s} << u"0||1|3||-|"_s;
    // U+017E is the single byte 0x9E in Windows-1250, so it counts as one character for the board
    // even though UTF-8 needs two bytes for it.
    QTest::newRow("LAN with a Czech device ID: one byte of Windows-1250")
        << QStringList{u"--lan"_s, u"--id"_s, QStringLiteral("\u017e")} << u"0||1|\u017e||-|"_s;
    QTest::newRow("screen by number") << QStringList{u"--screen"_s, u"2"_s} << u"0|2|0|||-|"_s;
    QTest::newRow("screen by name") << QStringList{u"--screen=HDMI-1"_s} << u"0|HDMI-1|0|||-|"_s;
    QTest::newRow("serial port") << QStringList{u"--serial"_s, u"/dev/ttyUSB0"_s}
                                 << u"0||0||/dev/ttyUSB0|-|"_s;
    QTest::newRow("web, port alone: loopback")
        << QStringList{u"--web"_s, u"8655"_s} << u"0||0|||127.0.0.1:8655|"_s;
    QTest::newRow("web on the LAN")
        << QStringList{u"--web"_s, u"0.0.0.0:8655"_s} << u"0||0|||0.0.0.0:8655|"_s;
    QTest::newRow("record") << QStringList{u"--record"_s, u"day.rec"_s} << u"0||0|||-|day.rec"_s;
    // The seven fields give "0||0|||-|" and the event part adds "|list.csv|out.csv", hence the two
    // bars in a row after the dash: the record path between them is empty.
    QTest::newRow("event with results")
        << QStringList{u"--start-list"_s, u"list.csv"_s, u"--results=out.csv"_s}
        << u"0||0|||-||list.csv|out.csv"_s;
    QTest::newRow("event without results")
        << QStringList{u"--start-list"_s, u"list.csv"_s} << u"0||0|||-||list.csv|"_s;
}

void TstOptions::accepted() {
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    // The list has the form of argv: its first entry is the program name, which is not reported as
    // a stray argument the way "race" is in the rejected rows.
    const StartRequest r = parseStartOptions(QStringList{u"tavrena"_s} + args);
    QCOMPARE(r.outcome, StartRequest::Outcome::Run);
    const StartOptions& o = r.options;
    // The dash keeps "no web feed" apart from a feed whose address came out empty, which would
    // read ":8655".
    const QString web = o.web ? u"%1:%2"_s.arg(o.webAddress).arg(o.webPort) : u"-"_s;
    const QString got = QStringList{o.fullscreen ? u"1"_s : u"0"_s,
                                    o.screen,
                                    o.lan ? u"1"_s : u"0"_s,
                                    o.id,
                                    o.serial,
                                    web,
                                    o.recordPath}
                            .join(u'|');
    // The event fields are added when either path is set, so rows without an event stay short, yet
    // a path set by mistake still lengthens the string and fails the row.
    const QString event = o.startListPath.isEmpty() && o.resultsPath.isEmpty()
                              ? QString()
                              : u'|' + o.startListPath + u'|' + o.resultsPath;
    QCOMPARE(got + event, expected);
}

// Each problem is only a part of the expected error text, enough to tell which check refused the
// line. Wording outside that part can change without touching the table.
void TstOptions::rejected_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("problem");
    QTest::newRow("unknown option") << QStringList{u"--fulscreen"_s} << u"Unknown option"_s;
    QTest::newRow("stray argument") << QStringList{u"race"_s} << u"Unexpected argument: race"_s;
    QTest::newRow("screen without value") << QStringList{u"--screen"_s} << u"Missing value"_s;
    QTest::newRow("id without lan") << QStringList{u"--id"_s, u"3"_s} << u"--id goes with"_s;
    QTest::newRow("id of two characters") << QStringList{u"--lan"_s, u"--id"_s, u"12"_s}
                                          << u"Device ID must be one character, not \"12\""_s;
    // "--id=" does give a value, an empty one, so it must fail on the length of the ID and not as
    // a missing value.
    QTest::newRow("empty id") << QStringList{u"--lan"_s, u"--id="_s}
                              << u"Device ID must be one character, not \"\""_s;
    // The blank counts as a character: trimming the value would leave "0", a valid length, and
    // hide the mistake.
    QTest::newRow("id of a blank and 0")
        << QStringList{u"--lan"_s, u"--id"_s, u" 0"_s} << u"Device ID must be one character"_s;
    // U+00F8 is one character, so the length is right; it is refused because Windows-1250 has no
    // code for it.
    QTest::newRow("id outside Windows-1250")
        << QStringList{u"--lan"_s, u"--id"_s, QStringLiteral("\u00f8")}
        << u"Device ID must be one character"_s;
    QTest::newRow("two links") << QStringList{u"--lan"_s, u"--serial"_s, u"COM1"_s}
                               << u"cannot go together"_s;
    QTest::newRow("web port zero") << QStringList{u"--web"_s, u"0"_s} << u"--web needs"_s;
    // 65535 is the highest port a 16-bit number holds, so this is the first value past the range,
    // as 0 in the row above is just below it.
    QTest::newRow("web port too large") << QStringList{u"--web"_s, u"65536"_s} << u"--web needs"_s;
    QTest::newRow("web port not a number")
        << QStringList{u"--web"_s, u"localhost:http"_s} << u"--web needs"_s;
    QTest::newRow("web address without port")
        << QStringList{u"--web"_s, u"0.0.0.0:"_s} << u"--web needs"_s;
    QTest::newRow("record to nothing") << QStringList{u"--record="_s} << u"--record needs"_s;
    QTest::newRow("start list without a file")
        << QStringList{u"--start-list="_s} << u"--start-list needs a file"_s;
    QTest::newRow("results without a start list")
        << QStringList{u"--results"_s, u"out.csv"_s} << u"--results goes with --start-list"_s;
    QTest::newRow("results to nothing")
        << QStringList{u"--start-list"_s, u"l.csv"_s, u"--results="_s} << u"--results needs"_s;
    // After "--" nothing is an option any more, so "-platform" must be neither handed to Qt nor
    // skipped, and it is the first argument complained about.
    QTest::newRow("Qt's option after the end of the options")
        << QStringList{u"--"_s, u"-platform"_s, u"vnc"_s} << u"Unexpected argument: -platform"_s;
    QTest::newRow("Qt's option without its value")
        << QStringList{u"--fullscreen"_s, u"-platform"_s} << u"-platform needs a value"_s;
    QTest::newRow("lan-from without value") << QStringList{u"--lan-from"_s} << u"Missing value"_s;
    QTest::newRow("lan-from empty") << QStringList{u"--lan"_s, u"--lan-from="_s}
                                    << u"--lan-from needs \"any\" or IPv4 or IPv6 addresses"_s;
    QTest::newRow("lan-from a name")
        << QStringList{u"--lan"_s, u"--lan-from"_s, u"timer.local"_s}
        << u"not \"timer.local\": \"timer.local\" is no IPv4 or IPv6 address."_s;
    // The trailing comma leaves a second, empty item, which is refused instead of being dropped.
    QTest::newRow("lan-from an empty item")
        << QStringList{u"--lan"_s, u"--lan-from"_s, u"10.0.0.5,"_s}
        << u"an empty address in the list"_s;
    QTest::newRow("lan-from a bad prefix")
        << QStringList{u"--lan"_s, u"--lan-from"_s, u"10.0.0.0/40"_s}
        << u"the prefix of \"10.0.0.0/40\" is no number from 0 to 32"_s;
    // A /24 leaves the last 8 bits for hosts, and the 5 sits in them. The message offers the range
    // with those bits cleared.
    QTest::newRow("lan-from host bits")
        << QStringList{u"--lan"_s, u"--lan-from"_s, u"10.0.0.5/24"_s}
        << u"(the range is 10.0.0.0/24)"_s;
    // "any" has its meaning only as the whole value; inside a list it is read as an address and
    // fails as one.
    QTest::newRow("lan-from any among addresses")
        << QStringList{u"--lan"_s, u"--lan-from"_s, u"any,10.0.0.5"_s}
        << u"\"any\" is no IPv4 or IPv6 address"_s;
    QTest::newRow("lan-from with serial")
        << QStringList{u"--serial"_s, u"COM1"_s, u"--lan-from"_s, u"10.0.0.5"_s}
        << u"--lan-from goes with the LAN link, not --serial"_s;
}

// Ranges are compared in their 128-bit form, where an IPv4 prefix grows by 96: a single address,
// /32, becomes /128, and /24 becomes /120. IPv6 prefixes stay as typed.
void TstOptions::lanFrom_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected"); // mode: ranges as ADDR/PREFIX of the 128-bit form
    QTest::newRow("not given: the first sender") << QStringList{u"--lan"_s} << u"first:"_s;
    QTest::newRow("any") << QStringList{u"--lan"_s, u"--lan-from"_s, u"any"_s} << u"any:"_s;
    QTest::newRow("one IPv4 address")
        << QStringList{u"--lan"_s, u"--lan-from"_s, u"10.0.0.5"_s} << u"listed:10.0.0.5/128"_s;
    QTest::newRow("IPv4 range and IPv6 range, joined form")
        << QStringList{u"--lan"_s, u"--lan-from=10.0.1.0/24,fd00::/8"_s}
        << u"listed:10.0.1.0/120,fd00::/8"_s;
    // The first colon ends the mode and the next two belong to the address "::1". Unlike --id,
    // this option is accepted without --lan.
    QTest::newRow("without --lan: for the button's link")
        << QStringList{u"--lan-from"_s, u"::1"_s} << u"listed:::1/128"_s;
}

void TstOptions::lanFrom() {
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    const StartRequest r = parseStartOptions(QStringList{u"tavrena"_s} + args);
    QVERIFY2(r.outcome == StartRequest::Outcome::Run, qPrintable(r.err));
    const lan::SenderRule& rule = r.options.lanFrom;
    QStringList ranges;
    for (const lan::AddressRange& range : rule.ranges)
        ranges << u"%1/%2"_s.arg(range.base.text()).arg(range.prefix);
    // The last branch takes every mode that is neither of the first two, so a mode added to the
    // enum would show as "listed" until it gets a branch here.
    const QString mode = rule.mode == lan::SenderRule::Mode::FirstSender ? u"first"_s
                         : rule.mode == lan::SenderRule::Mode::Any       ? u"any"_s
                                                                         : u"listed"_s;
    QCOMPARE(mode + u':' + ranges.join(u','), expected);
}

void TstOptions::rejected() {
    QFETCH(QStringList, args);
    QFETCH(QString, problem);
    const StartRequest r = parseStartOptions(QStringList{u"tavrena"_s} + args);
    QCOMPARE(r.outcome, StartRequest::Outcome::Exit);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(problem), qPrintable(r.err));
    // "--fullscreen" serves as the sign that the usage was printed. The misspelt "--fulscreen" row
    // cannot satisfy it just by having its argument echoed.
    QVERIFY2(r.err.contains(u"--fullscreen"_s), "the usage follows the problem");
    QVERIFY(r.out.isEmpty());
}

// Both requests end the start as a bad line does, but with exit code 0 and their text in `out`,
// where the rejected rows require `out` to be empty.
void TstOptions::helpAndVersion() {
    const StartRequest help = parseStartOptions({u"tavrena"_s, u"--help"_s});
    QCOMPARE(help.outcome, StartRequest::Outcome::Exit);
    QCOMPARE(help.exitCode, 0);
    for (const char* option :
         {"--fullscreen", "--screen", "--lan", "--id", "--lan-from", "--serial", "--web",
          "--record", "--start-list", "--results", "--version"})
        QVERIFY2(help.out.contains(QLatin1StringView(option)), option);
    // The device ID is any one character of the board's character set, not only a digit.
    QVERIFY2(help.out.contains(u"Windows-1250"_s), qPrintable(help.out));
    const StartRequest version = parseStartOptions({u"tavrena"_s, u"--version"_s});
    QCOMPARE(version.exitCode, 0);
    // The version is written out literally, so this line has to change together with the program's
    // version.
    QCOMPARE(version.out, u"tavrena 1.0.3\n"_s);
}

void TstOptions::qtOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("qt");       // what the application object is given
    QTest::addColumn<QString>("expected"); // fullscreen|lan|record|platform|display
    QTest::newRow("platform before ours")
        << QStringList{u"-platform"_s, u"vnc"_s, u"--fullscreen"_s} << u"-platform vnc"_s
        << u"1|0||vnc|"_s;
    // With the program name at 0, Qt's share is the entries 2, 3, 5, 6, 7 and 8, in the order
    // given. "-fullscreen" with one dash is still ours, and the values of -platform and -display
    // are also kept in the options.
    QTest::newRow("ours around Qt's, one dash or two")
        << QStringList{u"--lan"_s,
                       u"-display"_s,
                       u":1"_s,
                       u"-fullscreen"_s,
                       u"--qwindowgeometry"_s,
                       u"1280x720+0+0"_s,
                       u"--platform"_s,
                       u"xcb"_s}
        << u"-display :1 --qwindowgeometry 1280x720+0+0 --platform xcb"_s << u"1|1||xcb|:1"_s;
    QTest::newRow("flags and a joined style")
        << QStringList{u"-style=fusion"_s, u"--record"_s, u"day.rec"_s, u"-reverse"_s}
        << u"-style=fusion -reverse"_s << u"0|0|day.rec||"_s;
    // An option of ours takes the next argument as its value before Qt's names are looked for, so
    // here "-reverse" is a file name, while in the row above it is a flag for Qt.
    QTest::newRow("a value of ours that looks like Qt's stays ours")
        << QStringList{u"--record"_s, u"-reverse"_s} << QString() << u"0|0|-reverse||"_s;
    // Both pairs are passed on unchanged; only the platform kept in the options is reduced to the
    // last one.
    QTest::newRow("the last platform counts, as in Qt")
        << QStringList{u"-platform"_s, u"xcb"_s, u"-platform"_s, u"eglfs"_s}
        << u"-platform xcb -platform eglfs"_s << u"0|0||eglfs|"_s;
}

void TstOptions::qtOptions() {
    QFETCH(QStringList, args);
    QFETCH(QString, qt);
    QFETCH(QString, expected);
    const QStringList arguments = QStringList{u"tavrena"_s} + args;
    const StartRequest r = parseStartOptions(arguments);
    QVERIFY2(r.outcome == StartRequest::Outcome::Run, qPrintable(r.err));
    QStringList given;
    // The entries of qtArguments are positions in the full list, program name included. Looking
    // them up in `args` would be off by one.
    for (const int at : r.qtArguments)
        given << arguments.at(at);
    QCOMPARE(given.join(u' '), qt);
    const StartOptions& o = r.options;
    QCOMPARE(QStringList({o.fullscreen ? u"1"_s : u"0"_s, o.lan ? u"1"_s : u"0"_s, o.recordPath,
                          o.platform, o.display})
                 .join(u'|'),
             expected);
}

// The guiless main creates a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(TstOptions)
#include "tst_options.moc"
