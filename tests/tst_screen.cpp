// The board on a whole screen, as pure geometry: the designed layout stretched to a screen,
// and which screen a command line means.

#include "core/screen_layout.h"

#include <QTest>

using namespace tavrena;
using namespace Qt::StringLiterals;

class TstScreen : public QObject {
    Q_OBJECT
private slots:
    void scaledRects_data();
    void scaledRects();
    void scaledFont_data();
    void scaledFont();
    void screenChoice_data();
    void screenChoice();
    void listOfScreens();
};

// The expected values follow from scaling a rectangle's edges, rounding each, and taking the size
// as the difference. Lane A on 1920x1080: the top 56 * 1080 / 700 = 86.4 gives 86, the bottom 362
// * 1080 / 700 = 558.5 gives 559, so the height is 473. Lane B, equally tall by design, goes from
// 568 to 1040 and gets 472.
void TstScreen::scaledRects_data() {
    QTest::addColumn<QRect>("designed");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<QRect>("expected");
    const QRect laneA(8, 56, 1011, 306);
    const QRect laneB(8, 368, 1011, 306);
    QTest::newRow("designed size keeps the rectangle") << laneA << QSize(1029, 700) << laneA;
    QTest::newRow("lane A on full HD") << laneA << QSize(1920, 1080) << QRect(15, 86, 1886, 473);
    QTest::newRow("lane B on full HD, below A")
        << laneB << QSize(1920, 1080) << QRect(15, 568, 1886, 472);
    QTest::newRow("lane B on 4K") << laneB << QSize(3840, 2160) << QRect(30, 1136, 3773, 944);
    // Scaling the size by itself would give 739 x 59; the rounded edges give 828 - 90 = 738 and
    // 2132 - 2074 = 58.
    QTest::newRow("switch line at the bottom of 4K")
        << QRect(24, 672, 198, 19) << QSize(3840, 2160) << QRect(90, 2074, 738, 58);
    // Only the horizontal axis shrinks: the left edge 8 * 700 / 1029 rounds to 5 and the right
    // edge 1019 goes to 693, hence 688. The vertical ratio is 1.
    QTest::newRow("square screen stretches each axis alone")
        << laneA << QSize(700, 700) << QRect(5, 56, 688, 306);
    QTest::newRow("empty screen gives an empty rectangle")
        << laneA << QSize(0, 0) << QRect(0, 0, 0, 0);
}

void TstScreen::scaledRects() {
    QFETCH(QRect, designed);
    QFETCH(QSize, to);
    QFETCH(QRect, expected);
    QCOMPARE(scaledRect(designed, QSize(1029, 700), to), expected);
}

void TstScreen::scaledFont_data() {
    QTest::addColumn<int>("designed");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<int>("expected");
    QTest::newRow("designed size") << 16 << QSize(1029, 700) << 16;
    // The ratios are about 1.87 and 1.54; the smaller gives 16 * 1080 / 700 = 24.7, rounded to 25.
    QTest::newRow("full HD: the height's ratio is the smaller") << 16 << QSize(1920, 1080) << 25;
    QTest::newRow("tall screen: the width's ratio is the smaller") << 16 << QSize(1029, 2000) << 16;
    // 16 * 10 / 1029 is about 0.16 and would round to 0, so the result is raised to 1.
    QTest::newRow("never below one pixel") << 16 << QSize(10, 10) << 1;
}

void TstScreen::scaledFont() {
    QFETCH(int, designed);
    QFETCH(QSize, to);
    QFETCH(int, expected);
    QCOMPARE(scaledPixels(designed, QSize(1029, 700), to), expected);
}

void TstScreen::screenChoice_data() {
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<int>("expected");
    // Numbers count from 1 while the result is a list index from 0; -1 means no screen.
    QTest::newRow("first by number") << u"1"_s << 0;
    QTest::newRow("last by number") << u"3"_s << 2;
    QTest::newRow("number zero") << u"0"_s << -1;
    QTest::newRow("number past the last") << u"4"_s << -1;
    QTest::newRow("negative number") << u"-1"_s << -1;
    QTest::newRow("by name") << u"HDMI-1"_s << 1;
    QTest::newRow("name in another case") << u"hdmi-1"_s << -1;
    QTest::newRow("unknown name") << u"DP-3"_s << -1;
    QTest::newRow("none asked") << QString() << -1;
}

void TstScreen::screenChoice() {
    QFETCH(QString, wanted);
    QFETCH(int, expected);
    const QStringList names{u"eDP-1"_s, u"HDMI-1"_s, u"DP-2"_s};
    QCOMPARE(screenIndex(names, wanted), qsizetype(expected));
}

// The printed numbers start at 1, matching what screenIndex() takes as a number.
void TstScreen::listOfScreens() {
    QCOMPARE(screenList({u"eDP-1"_s, u"HDMI-1"_s}, {QSize(1366, 768), QSize(1920, 1080)}),
             u"  1: eDP-1 1366x768\n  2: HDMI-1 1920x1080\n"_s);
}

QTEST_GUILESS_MAIN(TstScreen)
#include "tst_screen.moc"
