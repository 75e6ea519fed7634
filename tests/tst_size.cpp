// "Adaptuj velikost": the layout it sets and the size it finds, at several window sizes;
// the lanes' glyph images: ready before the first record, bounded whatever the records hold.

#include "testsupport/promised.h"
#include "testsupport/testsupport.h"
#include "window/full_screen.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

// The size lane A's measuring caption takes at `points`, measured on a separate label.
QSize measuringSize(const TForm1& form, int points) {
    TLabel probe;
    probe.setLabelFont(form.Label1->font());
    probe.setCaption(QStringLiteral("A 00'00\"000"));
    probe.setFontSize(points);
    return probe.sizeHint();
}

bool fitsRoom(const QSize& s, const QSize& window) {
    return s.width() < window.width() - 16 && s.height() < (window.height() - 40) / 2;
}

// Pixels of `colour` in every other row and column of the lane as drawn now.
int inkOf(TLabel* lane, const QColor& colour) {
    const QImage shot = lane->grab().toImage();
    int ink = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            ink += shot.pixelColor(x, y) == colour;
    return ink;
}

bool lanesPreparing(const TForm1& form) {
    return form.Label1->preparingGlyphs() || form.Label2->preparingGlyphs();
}

} // namespace

class TstSize : public QObject {
    Q_OBJECT
private slots:
    void fits_data();
    void fits();
    void layoutAndAfterwards();
    void twoClicksSame();
    void smallScreens_data();
    void smallScreens();
    void anyBytesBoundedImages_data();
    void anyBytesBoundedImages();
    void imagesReadyBeforeFirstRecord();
};

void TstSize::fits_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("expected"); // 0: the largest that fits, whatever it is
    QTest::newRow("designed 1029 x 700") << QSize(1029, 700) << 0;
    QTest::newRow("full HD") << QSize(1920, 1080) << 0;
    QTest::newRow("so large that 400 fits") << QSize(4000, 3000) << 400;
    QTest::newRow("small room: below 100") << QSize(400, 300) << 0;
}

void TstSize::fits() {
    QFETCH(QSize, window);
    QFETCH(int, expected);
    TForm1 form;
    form.setMinimumSize(0, 0); // the small room is below the window's own minimum
    form.resize(window);
    QCOMPARE(form.size(), window);
    form.Button1->click();

    const int size = form.Label1->fontSize();
    QCOMPARE(form.Label2->fontSize(), size);
    if (expected)
        QCOMPARE(size, expected);
    // Lane A's digits fit their room, and one size larger would not.
    QVERIFY2(fitsRoom(form.Label1->size(), window),
             qPrintable(u"%1 at %2"_s.arg(size).arg(form.Label1->width())));
    if (size < 400)
        QVERIFY(!fitsRoom(measuringSize(form, size + 1), window));
    if (window.width() == 400)
        QVERIFY(size < 100);
}

void TstSize::layoutAndAfterwards() {
    TForm1 form;
    form.AstopkyEnable->click();
    form.BstopkyEnable->click();
    form.Intake_record("APL_00'07\"123");
    form.Intake_record("BPL_00'08\"456");
    form.Button1->click();

    QCOMPARE(form.Label1->pos(), QPoint(8, 40));
    QCOMPARE(form.Label2->pos(), QPoint(8, 370));
    QCOMPARE(form.Label_info->pos(), QPoint(16, 670));
    QVERIFY(!form.Label1->isHidden());
    QVERIFY(!form.Label2->isHidden());
    QVERIFY(!form.Label1->autoSize());
    QVERIFY(!form.Label2->autoSize());
    QVERIFY(form.Timer1->isActive());
    // The measure is always "A 00'00"000", whatever time is shown...
    QCOMPARE(form.Label1->caption(), u"A 00'00\"000"_s);
    QCOMPARE(form.Label2->caption(), u"B 00'00\"000"_s);
    const QSize fitted = form.Label1->size();
    // ...and the next refresh tick puts the times back, keeping the labels' size.
    form.Timer1Timer(&form);
    QCOMPARE(form.Label1->caption(), u"A 00'07\"123"_s);
    QCOMPARE(form.Label2->caption(), u"B 00'08\"456"_s);
    QCOMPARE(form.Label1->size(), fitted);
    // The digits fill most of their 330 px room.
    QVERIFY(form.Label1->height() > 230);
}

void TstSize::twoClicksSame() {
    TForm1 form;
    form.Button1->click();
    const int size = form.Label1->fontSize();
    const QRect a = form.Label1->geometry();
    const QRect b = form.Label2->geometry();
    form.Button1->click();
    QCOMPARE(form.Label1->fontSize(), size);
    QCOMPARE(form.Label1->geometry(), a);
    QCOMPARE(form.Label2->geometry(), b);
}

void TstSize::smallScreens_data() {
    QTest::addColumn<QSize>("screen");
    QTest::newRow("800 x 600") << QSize(800, 600);
    QTest::newRow("1366 x 768 at 125 %: 1093 x 614") << QSize(1093, 614);
    QTest::newRow("2560 x 1440 at 200 %: 1280 x 720") << QSize(1280, 720);
    QTest::newRow("1920 x 1080: as designed") << QSize(1920, 1080);
}

void TstSize::smallScreens() {
    // The window opens inside the screen with every control of its row in reach and not
    // overlapping another, and the digits inside their lanes; where the screen holds the
    // designed window, it is exactly that.
    QFETCH(QSize, screen);
    QTemporaryDir dir;
    const QString platform = offscreenScreen(dir.path(), screen);
    QVERIFY(!platform.isEmpty());
    const ChildResult r = runChild(u"window"_s, 15000, {platform});
    QVERIFY2(r.exitCode == 0, r.output.constData());
    QMap<QString, QRect> at;
    for (const QByteArray& line : r.output.split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() == 5)
            at[QString::fromLatin1(w[0])] =
                QRect(w[1].toInt(), w[2].toInt(), w[3].toInt(), w[4].toInt());
    }
    QVERIFY2(at.contains(u"window"_s), r.output.constData());
    const QRect window = at[u"window"_s];
    QVERIFY2(QRect(QPoint(0, 0), screen).contains(window), r.output.constData());
    const QRect client(QPoint(0, 0), window.size());
    const QStringList row = {u"Button1"_s,
                             u"Button2"_s,
                             u"AstopkyEnable"_s,
                             u"BstopkyEnable"_s,
                             u"Button_connect_Eth"_s,
                             u"ComboBox_ID"_s,
                             u"Button_connect"_s,
                             u"ComboBox_port"_s,
                             u"BitBtn_close"_s};
    for (const QString& name : row) {
        QVERIFY2(client.contains(at[name]), qPrintable(name));
        for (const QString& other : row)
            QVERIFY2(name == other || !at[name].intersects(at[other]),
                     qPrintable(name + u" over "_s + other));
    }
    for (const QString& lane : {u"Label1"_s, u"Label2"_s}) {
        QVERIFY2(client.contains(at[lane]), qPrintable(lane));
        for (const QString& name : row)
            QVERIFY2(!at[lane].intersects(at[name]), qPrintable(lane + u" over "_s + name));
    }
    if (screen == QSize(1920, 1080)) {
        QCOMPARE(at[u"client"_s].size(), QSize(1029, 700));
        QCOMPARE(window.topLeft(), QPoint((1920 - 1029) / 2, (1080 - 700) / 2));
        QCOMPARE(at[u"Button1"_s], QRect(8, 8, 100, 25));
        QCOMPARE(at[u"BitBtn_close"_s], QRect(952, 7, 67, 25));
        QCOMPARE(at[u"Button_connect"_s], QRect(744, 7, 107, 25));
        QCOMPARE(at[u"Label1"_s], QRect(8, 56, 1011, 306));
    }
}

void TstSize::anyBytesBoundedImages_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("window 1029 x 700, fitted") << QSize(1920, 1080) << false;
    QTest::newRow("full screen 1920 x 1080") << QSize(1920, 1080) << true;
    QTest::newRow("full screen 3840 x 2160") << QSize(3840, 2160) << true;
}

void TstSize::anyBytesBoundedImages() {
    // Records whose time text runs through every byte 0x20-0xFF, twice over, add at
    // most 16 MB to what ordinary records need at the same size: in glyph images, and in
    // the memory the process holds. The last of them is still drawn.
    QFETCH(QSize, screen);
    QFETCH(bool, fullScreen);
    QTemporaryDir dir;
    const QString platform = offscreenScreen(dir.path(), screen);
    QVERIFY(!platform.isEmpty());
    const ChildResult r = runChild(fullScreen ? u"any-bytes-full"_s : u"any-bytes-window"_s,
                                   scaledMs(120000), {platform});
    QVERIFY2(r.finished && r.exitCode == 0, r.output.constData());
    const qsizetype at = r.output.indexOf("images ");
    QVERIFY2(at >= 0, r.output.constData());
    const QList<QByteArray> w = r.output.mid(at).split('\n').first().split(' ');
    QCOMPARE(w.size(), 6);
    const qint64 images = w[1].toLongLong(), imagesHostile = w[2].toLongLong();
    const double resident = w[3].toDouble(), residentHostile = w[4].toDouble();
    const int ink = w[5].toInt();
    constexpr qint64 kBound = 16 * 1000 * 1000;
    QVERIFY(images > 0);
    QVERIFY2(imagesHostile <= images + kBound, r.output.constData());
    // Under an emulator the resident memory is the emulator's too: its translated code grows
    // with every new path the hostile bytes take. The glyph images above are still bounded.
    if (kMemoryMeaningful && !underEmulator())
        QVERIFY2(residentHostile - resident <= kBound / (1024.0 * 1024.0), r.output.constData());
    QVERIFY2(ink > 0, r.output.constData());
}

void TstSize::imagesReadyBeforeFirstRecord() {
    // Once the size is set and the event loop has been idle, the lanes' letters, digits and
    // time marks are drawn already: the first record, a lane turning grey and its return
    // make no glyph image, and the ink is in the colour of the moment.
    TForm1 form;
    form.Timer1->stop();
    form.Timer2->stop();
    form.show();
    form.FullScreen->setOn(true);
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(spinUntil([&] { return !lanesPreparing(form); }, 20000));
    const quint64 made = form.Label1->glyphsMade() + form.Label2->glyphsMade();
    QVERIFY(made >= 24);
    const auto showAll = [&](const QByteArray& a, const QByteArray& b) {
        form.Intake_record("APL_" + a);
        form.Intake_record("BPL_" + b);
        form.Timer1Timer(&form);
        form.Label1->repaint();
        form.Label2->repaint();
    };
    showAll("12'34\"567", "89'01\"234");
    QVERIFY(inkOf(form.Label1, promised::yellow) > 0);
    QVERIFY(inkOf(form.Label2, promised::lime) > 0);
    for (int tick = 0; tick < 102; ++tick)
        form.Timer1Timer(&form);
    form.Label1->repaint();
    QCOMPARE(inkOf(form.Label1, promised::yellow), 0);
    QVERIFY(inkOf(form.Label1, promised::grey) > 0);
    showAll("56'78\"901", "23'45\"678");
    QVERIFY(inkOf(form.Label1, promised::yellow) > 0);
    QCOMPARE(form.Label1->glyphsMade() + form.Label2->glyphsMade(), made);
}

namespace {

// The board fitted to its window or full screen on this process's screen, ordinary records,
// then every byte: prints "images BEFORE AFTER resident BEFORE AFTER" (bytes; resident in
// MiB) and the ink of lane A's colour seen at the end.
int anyBytesChild(bool fullScreen) {
    TForm1 form;
    RecordingTone tone;
    form.setTone(&tone);
    form.Timer1->stop();
    form.Timer2->stop();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 4;
    if (fullScreen)
        form.FullScreen->setOn(true);
    else
        form.Button1Click(&form);
    spinUntil([&] { return !lanesPreparing(form); }, 30000);
    TLabel* lanes[2] = {form.Label1, form.Label2};
    const auto show = [&](const QByteArray& time) {
        form.Intake_record("APL_" + time);
        form.Intake_record("BPL_" + time);
        form.Timer1Timer(&form);
        for (TLabel* lane : lanes)
            lane->repaint();
    };
    const auto images = [&] { return lanes[0]->glyphCacheBytes() + lanes[1]->glyphCacheBytes(); };
    for (const char* time : {"00'00\"000", "12'34\"567", "98'76\"543"})
        show(time);
    const qint64 ordinary = images();
    const double resident = residentMb();
    for (int round = 0; round < 2; ++round)
        for (int first = 0x20; first <= 0xFF; first += 9) {
            QByteArray time;
            for (int b = first; b < first + 9; ++b)
                time += char(b <= 0xFF ? b : 0x20);
            show(time);
        }
    const qint64 hostile = images();
    const double residentHostile = residentMb();
    const int ink = inkOf(form.Label1, promised::yellow);
    std::printf("images %lld %lld %.1f %.1f %d\n", static_cast<long long>(ordinary),
                static_cast<long long>(hostile), resident, residentHostile, ink);
    return 0;
}

// The window as it opens on this process's screen: its place, and its controls' places.
int windowChild(const QString& scenario) {
    if (scenario.startsWith(u"any-bytes-"_s))
        return anyBytesChild(scenario == u"any-bytes-full"_s);
    if (scenario != u"window"_s)
        return 3;
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 4;
    const auto print = [](const char* name, const QRect& r) {
        std::printf("%s %d %d %d %d\n", name, r.x(), r.y(), r.width(), r.height());
    };
    print("window", form.frameGeometry());
    print("client", form.geometry());
    print("Button1", form.Button1->geometry());
    print("Button2", form.Button2->geometry());
    print("AstopkyEnable", form.AstopkyEnable->geometry());
    print("BstopkyEnable", form.BstopkyEnable->geometry());
    print("Button_connect_Eth", form.Button_connect_Eth->geometry());
    print("ComboBox_ID", form.ComboBox_ID->geometry());
    print("Button_connect", form.Button_connect->geometry());
    print("ComboBox_port", form.ComboBox_port->geometry());
    print("BitBtn_close", form.BitBtn_close->geometry());
    print("Label1", form.Label1->geometry());
    print("Label2", form.Label2->geometry());
    return 0;
}
} // namespace

TAVRENA_TEST_MAIN(TstSize, windowChild)
#include "tst_size.moc"
