// The board's state machine without a window: records taken in, the refresh tick's captions,
// switch line and staleness, the alert tick's blink phases and shared tone flag, the lane
// switches and a link's notice, each step checked against the parts of the picture it says
// it changed; and the document around it, which tells its followers what each step changed
// and hands the picture to readers when a tick ends.

#include "core/board.h"
#include "core/board_document.h"
#include "testsupport/promised.h"

#include <QTest>

using namespace tavrena;
using namespace Qt::StringLiterals;
namespace promised = tavrena::test::promised;

namespace {

QString colourName(Rgb c) {
    namespace rgb = promised::rgb;
    const std::pair<quint32, const char*> names[] = {
        {rgb::grey, "grey"}, {rgb::yellow, "yellow"}, {rgb::lime, "lime"},
        {rgb::red, "red"},   {rgb::silver, "silver"}, {rgb::black, "black"},
    };
    for (const auto& [colour, name] : names)
        if (colour == c)
            return QString::fromLatin1(name);
    return u"#%1"_s.arg(qulonglong(c), 6, 16, QChar(u'0'));
}

// The parts in which two pictures differ, as change flags.
unsigned differences(const Picture& before, const Picture& after) {
    return (before.a == after.a ? 0u : unsigned(kLaneAChanged)) |
           (before.b == after.b ? 0u : unsigned(kLaneBChanged)) |
           (before.info == after.info ? 0u : unsigned(kInfoChanged));
}

// Runs one step and checks that it names exactly the parts it changed.
template <typename Step> unsigned checked(Board& board, Step step) {
    const Picture before = board.picture();
    const unsigned said = step();
    const unsigned did = differences(before, board.picture());
    if (said != did)
        qWarning("step said %u, changed %u", said, did);
    return said == did ? said : ~0u;
}

unsigned takeIn(Board& board, QByteArrayView record) {
    return checked(board, [&] { return board.take(record); });
}
unsigned refreshed(Board& board) {
    return checked(board, [&] { return board.refreshTick(); });
}
AlertStep alerted(Board& board) {
    AlertStep step;
    step.changed = checked(board, [&] {
        step = board.alertTick();
        return step.changed;
    });
    return step;
}

QString laneColours(const Board& board) {
    return colourName(board.picture().a.color) + u' ' + colourName(board.picture().b.color);
}

// What a document's followers hear, in order: "changed AB", "sounds A", "refreshed",
// "published" (the readers' picture changed), each step's since the last look.
struct Heard {
    BoardDocument document;
    QStringList log;
    Heard() {
        QObject::connect(&document, &BoardDocument::changed, [this](unsigned parts) {
            QString p;
            if (parts & kLaneAChanged)
                p += u'A';
            if (parts & kLaneBChanged)
                p += u'B';
            if (parts & kInfoChanged)
                p += u'I';
            log << u"changed "_s + p;
        });
        QObject::connect(&document, &BoardDocument::sounds,
                         [this](char lane) { log << u"sounds "_s + QChar::fromLatin1(lane); });
        QObject::connect(&document, &BoardDocument::refreshed, [this] { log << u"refreshed"_s; });
        QObject::connect(&document.published(), &BoardPicture::changed,
                         [this] { log << u"published"_s; });
    }
    QString take() { return std::exchange(log, {}).join(u", "); }
};

} // namespace

class TstBoard : public QObject {
    Q_OBJECT
private slots:
    void start();
    void take_data();
    void take();
    void refreshTick_data();
    void refreshTick();
    void switchLineColourKeptForShortRecord();
    void staleTiming();
    void alertSequence_data();
    void alertSequence();
    void alertHeldWhileStale();
    void laneSwitches();
    void linkNotice();
    void documentTellsEachStep();
    void documentHandsOverWhatTheTickLeaves();
};

void TstBoard::start() {
    Board board;
    QCOMPARE(board.recordA(), promised::startA);
    QCOMPARE(board.recordB(), promised::startB);
    QCOMPARE(board.staleCount(), 0);
    QVERIFY(board.toneReady());
    QVERIFY(!board.alertHeld());
    const Picture& p = board.picture();
    QCOMPARE(p.a.text, u"A 00'00\"000"_s);
    QCOMPARE(p.b.text, u"B 00'00\"000"_s);
    QCOMPARE(laneColours(board), u"grey grey"_s);
    QCOMPARE(colourName(p.a.background), u"black"_s);
    QCOMPARE(colourName(p.b.background), u"black"_s);
    QVERIFY(p.a.visible && p.b.visible);
    QVERIFY(p.info.text.isEmpty());
    QCOMPARE(colourName(p.info.color), u"silver"_s);
    // The first refresh shows the same.
    QCOMPARE(refreshed(board), unsigned(kNothingChanged));
}

void TstBoard::take_data() {
    QTest::addColumn<QList<QByteArray>>("records");
    QTest::addColumn<bool>("colouredFirst"); // a lane A record has brought the colours first
    QTest::addColumn<QByteArray>("recordA");
    QTest::addColumn<QByteArray>("recordB");
    QTest::addColumn<QString>("colours"); // "<lane A digits> <lane B digits>"

    using L = QList<QByteArray>;
    const QByteArray a23 = "APO_00'01\"234AAAAAAAxx0";
    QTest::newRow("23-char A record with alert mark")
        << L{a23} << false << a23 << promised::startB << u"yellow lime"_s;
    QTest::newRow("one-character A")
        << L{"A"} << false << QByteArray("A") << promised::startB << u"yellow lime"_s;
    QTest::newRow("lower-case a: stored nowhere")
        << L{"aPL_00'01\"000"} << false << promised::startA << promised::startB << u"grey grey"_s;
    QTest::newRow("C: stored nowhere")
        << L{"CPL_1"} << false << promised::startA << promised::startB << u"grey grey"_s;
    QTest::newRow("digit: stored nowhere")
        << L{"7PL_1"} << false << promised::startA << promised::startB << u"grey grey"_s;
    QTest::newRow("empty: stored nowhere")
        << L{QByteArray()} << false << promised::startA << promised::startB << u"grey grey"_s;
    QTest::newRow("B while grey: stays grey") << L{"BPL_00'02\"000"} << false << promised::startA
                                              << QByteArray("BPL_00'02\"000") << u"grey grey"_s;
    QTest::newRow("B then A: colours back")
        << L{"BPL_00'02\"000", "APL_00'03\"000"} << false << QByteArray("APL_00'03\"000")
        << QByteArray("BPL_00'02\"000") << u"yellow lime"_s;
    QTest::newRow("two A then B: latest of each")
        << L{"APL_1", "APL_2", "BPL_3"} << false << QByteArray("APL_2") << QByteArray("BPL_3")
        << u"yellow lime"_s;
    QTest::newRow("40 characters stored whole")
        << L{"APL_00'01\"234-------xx0ABCDEFGHIJKLMNOPQ"} << false
        << QByteArray("APL_00'01\"234-------xx0ABCDEFGHIJKLMNOPQ") << promised::startB
        << u"yellow lime"_s;
    QTest::newRow("shorter record after a longer one: no tail left")
        << L{"APL_00'01\"234AAAAAAAxx0", "APL_2"} << false << QByteArray("APL_2")
        << promised::startB << u"yellow lime"_s;
    QTest::newRow("A while yellow leaves colours")
        << L{"APL_1"} << true << QByteArray("APL_1") << promised::startB << u"yellow lime"_s;
}

void TstBoard::take() {
    QFETCH(QList<QByteArray>, records);
    QFETCH(bool, colouredFirst);
    QFETCH(QByteArray, recordA);
    QFETCH(QByteArray, recordB);
    QFETCH(QString, colours);

    Board board;
    if (colouredFirst)
        takeIn(board, "APL_0");
    for (const QByteArray& r : records) {
        for (int tick = 0; tick < 57; ++tick)
            refreshed(board);
        QCOMPARE(board.staleCount(), 57);
        const Picture before = board.picture();
        const unsigned changed = takeIn(board, r);
        QVERIFY(changed != ~0u);
        QCOMPARE(board.staleCount(), 0);
        // Captions wait for the refresh tick.
        QCOMPARE(board.picture().a.text, before.a.text);
        QCOMPARE(board.picture().b.text, before.b.text);
    }
    QCOMPARE(board.recordA(), recordA);
    QCOMPARE(board.recordB(), recordB);
    QCOMPARE(laneColours(board), colours);
    // Backgrounds are the alert's.
    QCOMPARE(colourName(board.picture().a.background), u"black"_s);
}

void TstBoard::refreshTick_data() {
    QTest::addColumn<QByteArray>("recA");
    QTest::addColumn<QByteArray>("recB");
    QTest::addColumn<QString>("captionA");
    QTest::addColumn<QString>("captionB");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("lineColour");

    QTest::newRow("running times")
        << QByteArray("APL_00'05\"123-------xx0") << QByteArray("BPL_00'06\"456AAAAAAAxx0")
        << u"A 00'05\"123"_s << u"B 00'06\"456"_s << QString() << u"red"_s;
    QTest::newRow("4-char record: letter alone")
        << QByteArray("APL_") << promised::startB << u"A "_s << u"B 00'00\"000"_s << QString()
        << u"silver"_s;
    QTest::newRow("8-char record") << QByteArray("APL_00'0") << QByteArray("B") << u"A 00'0"_s
                                   << u"B "_s << QString() << u"silver"_s;
    QTest::newRow("switches A bottom and mode: silver")
        << QByteArray("APL_00'00\"000A-----Axx0") << promised::startB << u"A 00'00\"000"_s
        << u"B 00'00\"000"_s << u"A dole sepnut|Mod sepnut|"_s << u"silver"_s;
    QTest::newRow("lane B's flags never show")
        << QByteArray("APL") << QByteArray("BPL_00'00\"000AAAAAAAxx0") << u"A "_s
        << u"B 00'00\"000"_s << QString() << u"silver"_s;
    QTest::newRow("bytes shown one character each, as Windows-1250")
        << QByteArray("APL_\xe9\xff\x01<b>&\xe8\"2") << promised::startB
        << u"A \u00e9\u02d9\u0001<b>&\u010d\""_s << u"B 00'00\"000"_s << QString() << u"silver"_s;
}

void TstBoard::refreshTick() {
    QFETCH(QByteArray, recA);
    QFETCH(QByteArray, recB);
    QFETCH(QString, captionA);
    QFETCH(QString, captionB);
    QFETCH(QString, line);
    QFETCH(QString, lineColour);

    Board board;
    takeIn(board, recA);
    takeIn(board, recB);
    QVERIFY(refreshed(board) != ~0u);
    const Picture& p = board.picture();
    QCOMPARE(p.a.text, captionA);
    QCOMPARE(p.b.text, captionB);
    QCOMPARE(p.info.text, line);
    QCOMPARE(colourName(p.info.color), lineColour);
    // The same records again: nothing changes.
    takeIn(board, recA);
    takeIn(board, recB);
    QCOMPARE(refreshed(board), unsigned(kNothingChanged));
}

void TstBoard::switchLineColourKeptForShortRecord() {
    Board board;
    takeIn(board, "APL_00'00\"000A------xx0"); // mode open: red
    refreshed(board);
    QCOMPARE(board.picture().info.text, u"A dole sepnut|"_s);
    QCOMPARE(colourName(board.picture().info.color), u"red"_s);
    takeIn(board, "APL_00'00\"000AAAAAAAxx"); // 22 chars: empty, colour kept
    QCOMPARE(refreshed(board), unsigned(kInfoChanged));
    QVERIFY(board.picture().info.text.isEmpty());
    QCOMPARE(colourName(board.picture().info.color), u"red"_s);
}

void TstBoard::staleTiming() {
    Board board;
    takeIn(board, "APL_00'01\"000");
    refreshed(board);
    for (int tick = 2; tick <= 101; ++tick) {
        QCOMPARE(refreshed(board), unsigned(kNothingChanged));
        QVERIFY2(laneColours(board) == u"yellow lime"_s, qPrintable(QString::number(tick)));
    }
    // The 102nd tick.
    QCOMPARE(refreshed(board), unsigned(kLaneAChanged | kLaneBChanged));
    QCOMPARE(laneColours(board), u"grey grey"_s);
    QCOMPARE(board.staleCount(), 1);
    QVERIFY(board.alertHeld());

    // Records exactly 101 ticks apart keep the lanes coloured.
    takeIn(board, "APL_00'02\"000");
    for (int round = 0; round < 5; ++round) {
        for (int tick = 0; tick < 101; ++tick)
            refreshed(board);
        QCOMPARE(laneColours(board), u"yellow lime"_s);
        takeIn(board, "BPL_00'02\"000");
    }
    // After grey, lane B records leave both grey; the next lane A record brings both back.
    for (int tick = 0; tick < 102; ++tick)
        refreshed(board);
    takeIn(board, "BPL_00'03\"000");
    refreshed(board);
    QCOMPARE(laneColours(board), u"grey grey"_s);
    QCOMPARE(takeIn(board, "APL_00'03\"000"), unsigned(kLaneAChanged | kLaneBChanged));
    QCOMPARE(laneColours(board), u"yellow lime"_s);
    // Grey again without a record, however long the silence, and the count stays bounded.
    for (int tick = 0; tick < 101 * 5; ++tick) {
        refreshed(board);
        QVERIFY(board.staleCount() >= 0 && board.staleCount() <= 101);
    }
    QCOMPARE(laneColours(board), u"grey grey"_s);
}

// Each tick is "<A><B>": 'm' the lane's record carries the alert mark, '-' it does not,
// 'h' hidden and marked, 'x' hidden without a mark. Expected per tick:
// "<A bg><B bg><flag><tone>", r/b red or black, 1/0 the shared flag, A/B/- whose red
// phase sounds the tone.
void TstBoard::alertSequence_data() {
    QTest::addColumn<QString>("tickText");
    QTest::addColumn<QString>("expectedText");

    QTest::newRow("A alone, B without: tone every red phase")
        << u"m- m- m- m-"_s << u"rb1A bb1- rb1A bb1-"_s;
    QTest::newRow("A loses its mark while red: black, no tone")
        << u"m- -- --"_s << u"rb1A bb1- bb1-"_s;
    QTest::newRow("both marks together: one tone at A, blink in step")
        << u"mm mm mm mm"_s << u"rr0A bb0- rr0- bb0-"_s;
    QTest::newRow("A blinking, B's mark on A's red tick: A's tone then silence")
        << u"m- m- mm mm mm mm"_s << u"rb1A bb1- rr0A bb0- rr0- bb0-"_s;
    QTest::newRow("A blinking, B's mark on A's black tick: B's tone then silence")
        << u"m- mm mm mm"_s << u"rb1A br0B rb0- br0-"_s;
    QTest::newRow("B blinking, A's mark on B's red tick: A takes the tone")
        << u"-m -m mm mm"_s << u"br0B bb1- rr0A bb0-"_s;
    QTest::newRow("B blinking, A's mark on B's black tick: no more tones")
        << u"-m mm mm mm mm"_s << u"br0B rb0- br0- rb0- br0-"_s;
    QTest::newRow("one of two loses its mark: the other sounds again")
        << u"mm mm m- m- m-"_s << u"rr0A bb0- rb1- bb1- rb1A"_s;
    QTest::newRow("hidden lane alone: blinks, never sounds")
        << u"h- h- h-"_s << u"rb1- bb1- rb1-"_s;
    QTest::newRow("both marks, A hidden: A's silent red phase takes the tone")
        << u"hm hm hm hm"_s << u"rr0- bb0- rr0- bb0-"_s;
    QTest::newRow("hidden without mark still arms the flag")
        << u"mx mx mx"_s << u"rb1A bb1- rb1A"_s;
    QTest::newRow("hidden lane shown again shows its phase")
        << u"h- m- m-"_s << u"rb1- bb1- rb1A"_s;
}

void TstBoard::alertSequence() {
    QFETCH(QString, tickText);
    QFETCH(QString, expectedText);
    const QStringList ticks = tickText.split(u' ');
    const QStringList expected = expectedText.split(u' ');
    QCOMPARE(ticks.size(), expected.size());

    Board board;
    for (qsizetype t = 0; t < ticks.size(); ++t) {
        for (int lane = 0; lane < 2; ++lane) {
            const QChar c = ticks[t][lane];
            const bool marked = c == u'm' || c == u'h';
            const bool visible = c == u'm' || c == u'-';
            const char letter = lane == 0 ? 'A' : 'B';
            takeIn(board, QByteArray(1, letter) + (marked ? "PO_" : "PL_") + "00'01\"000");
            const LanePicture& shown = lane == 0 ? board.picture().a : board.picture().b;
            if (shown.visible != visible)
                QVERIFY(checked(board, [&] { return board.toggleLane(letter); }) != ~0u);
            QCOMPARE(shown.visible, visible);
        }
        const AlertStep step = alerted(board);
        QVERIFY(step.changed != ~0u);
        QString got;
        for (const LanePicture* l : {&board.picture().a, &board.picture().b})
            got += colourName(l->background).front();
        got += board.toneReady() ? u'1' : u'0';
        got += step.sound ? QChar::fromLatin1(step.sound) : u'-';
        QVERIFY2(got == expected[t],
                 qPrintable(u"tick %1: got %2, expected %3"_s.arg(t + 1).arg(got, expected[t])));
    }
}

void TstBoard::alertHeldWhileStale() {
    // While records arrive, the alert keeps its rhythm whatever the count of refresh ticks;
    // once the lanes have turned grey, no lane blinks or sounds until a record comes.
    Board board;
    takeIn(board, "APO_00'01\"000");
    QCOMPARE(alerted(board).sound, 'A');
    QCOMPARE(colourName(board.picture().a.background), u"red"_s);
    for (int tick = 0; tick < 102; ++tick)
        refreshed(board);
    // Black at once, with the grey, not at the next alert tick.
    QCOMPARE(colourName(board.picture().a.background), u"black"_s);
    QVERIFY(board.alertHeld());
    const bool flag = board.toneReady();
    for (int tick = 0; tick < 6; ++tick) {
        const AlertStep step = alerted(board);
        QCOMPARE(step.sound, '\0');
        QCOMPARE(step.changed, unsigned(kNothingChanged));
    }
    QCOMPARE(board.toneReady(), flag); // kept for when records come back
    // A marked record brings it back: red with the tone at the next alert tick.
    takeIn(board, "APO_00'02\"000");
    QVERIFY(!board.alertHeld());
    QCOMPARE(alerted(board).sound, 'A');
    QCOMPARE(colourName(board.picture().a.background), u"red"_s);
}

void TstBoard::laneSwitches() {
    Board board;
    takeIn(board, "APL_00'02\"000");
    const auto toggle = [&](char letter) {
        return checked(board, [&] { return board.toggleLane(letter); });
    };
    QCOMPARE(toggle('A'), unsigned(kLaneAChanged));
    QVERIFY(!board.picture().a.visible);
    QVERIFY(board.picture().b.visible);
    // A hidden lane goes on following its records.
    QCOMPARE(refreshed(board), unsigned(kLaneAChanged));
    QCOMPARE(board.picture().a.text, u"A 00'02\"000"_s);
    QCOMPARE(toggle('B'), unsigned(kLaneBChanged));
    QCOMPARE(toggle('A'), unsigned(kLaneAChanged));
    QVERIFY(board.picture().a.visible && !board.picture().b.visible);
    QCOMPARE(checked(board, [&] { return board.showBothLanes(); }), unsigned(kLaneBChanged));
    QVERIFY(board.picture().a.visible && board.picture().b.visible);
    QCOMPARE(checked(board, [&] { return board.showBothLanes(); }), unsigned(kNothingChanged));
}

void TstBoard::linkNotice() {
    Board board;
    takeIn(board, "APL_00'00\"000A-----Axx0"); // mode closed: silver
    refreshed(board);
    const QString line = u"A dole sepnut|Mod sepnut|"_s;
    QCOMPARE(board.picture().info.text, line);
    // The notice takes the switch line's place, in red, from the next refresh tick on.
    QCOMPARE(checked(board, [&] { return board.setLinkNotice(u"waiting"_s); }),
             unsigned(kNothingChanged));
    QCOMPARE(refreshed(board), unsigned(kInfoChanged));
    QCOMPARE(board.picture().info.text, u"waiting"_s);
    QCOMPARE(colourName(board.picture().info.color), u"red"_s);
    // Records meanwhile change nothing there.
    takeIn(board, "APL_00'00\"000-------xx0");
    QCOMPARE(refreshed(board), unsigned(kNothingChanged));
    // Given back: the colour it had at once, the switch line at the next tick.
    QCOMPARE(checked(board, [&] { return board.setLinkNotice(QString()); }),
             unsigned(kInfoChanged));
    QCOMPARE(board.picture().info.text, u"waiting"_s);
    QCOMPARE(colourName(board.picture().info.color), u"silver"_s);
    QCOMPARE(refreshed(board), unsigned(kInfoChanged));
    QVERIFY(board.picture().info.text.isEmpty());
    QCOMPARE(colourName(board.picture().info.color), u"red"_s); // the newest record's
}

void TstBoard::documentTellsEachStep() {
    // Every step that changes the picture says so once, with the parts it changed; only the
    // end of a tick gives the readers the picture, so that records between ticks reach
    // them together.
    Heard h;
    BoardDocument& d = h.document;
    QCOMPARE(d.published().current(), d.picture()); // the start, before any tick
    d.take("APL_00'01\"000");
    QCOMPARE(h.take(), u"changed AB"_s); // the colours, at once
    QVERIFY(d.published().current() != d.picture());
    d.take("APL_00'01\"000");
    QCOMPARE(h.take(), QString());
    d.refreshTick();
    QCOMPARE(h.take(), u"changed A, refreshed, published"_s);
    QCOMPARE(d.published().current(), d.picture());
    d.refreshTick();
    QCOMPARE(h.take(), u"refreshed"_s);

    // The alert: the lane is red before its tone is asked for.
    d.take("APO_00'02\"000");
    d.refreshTick();
    h.take();
    Rgb atTone = colour::black;
    QObject::connect(&d, &BoardDocument::sounds, [&] { atTone = d.picture().a.background; });
    QCOMPARE(d.alertTick(), 'A');
    QCOMPARE(h.take(), u"changed A, sounds A, published"_s);
    QCOMPARE(colourName(atTone), u"red"_s);
    QCOMPARE(d.alertTick(), '\0');
    QCOMPARE(h.take(), u"changed A, published"_s);

    // The switches and a link's notice: the labels at once, the readers at the next tick.
    d.toggleLane('B');
    QCOMPARE(h.take(), u"changed B"_s);
    d.showBothLanes();
    QCOMPARE(h.take(), u"changed B"_s);
    d.showBothLanes();
    QCOMPARE(h.take(), QString());
    d.setLinkNotice(u"waiting"_s);
    QCOMPARE(h.take(), QString());
    d.refreshTick();
    QCOMPARE(h.take(), u"changed I, refreshed, published"_s);

    // Afresh: every part, and the readers at once.
    d.reset();
    QCOMPARE(h.take(), u"changed ABI, published"_s);
    QCOMPARE(d.published().current(), Board().picture());
}

void TstBoard::documentHandsOverWhatTheTickLeaves() {
    // What a follower changes on `refreshed` (a link's notice given back) goes to the
    // readers with that tick, not a tick later.
    Heard h;
    BoardDocument& d = h.document;
    d.take("APL_00'00\"000A-----Axx0"); // the mode switch closed: silver
    d.setLinkNotice(u"waiting"_s);
    d.refreshTick();
    QCOMPARE(colourName(d.published().current().info.color), u"red"_s);
    h.take();
    const QMetaObject::Connection giveBack =
        QObject::connect(&d, &BoardDocument::refreshed, [&] { d.setLinkNotice(QString()); });
    d.refreshTick();
    QObject::disconnect(giveBack);
    QCOMPARE(h.take(), u"refreshed, changed I, published"_s);
    QCOMPARE(d.published().current(), d.picture());
    QCOMPARE(colourName(d.published().current().info.color), u"silver"_s);
    QCOMPARE(d.published().current().info.text, u"waiting"_s); // the line itself: next tick
    d.refreshTick();
    QCOMPARE(d.published().current().info.text, u"A dole sepnut|Mod sepnut|"_s);
}

QTEST_APPLESS_MAIN(TstBoard)
#include "tst_board.moc"
