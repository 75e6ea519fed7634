// The lane caption as the screen keeps it: a label repainted change by change, only where
// characters changed, shows the same pixels as the same caption drawn whole by Qt's own
// background fill and blend, whatever the colours and whichever characters come and go.

#include "testsupport/promised.h"
#include "testsupport/testsupport.h"
#include "window/tlabel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

// What a label shows at one moment.
struct Look {
    QString caption;
    QColor ink;
    // The colour behind the characters, which may be translucent: one row of the table gives it
    // alpha 128.
    QColor ground;
};
using Looks = QList<Look>;

// Captions one after another, all in `ink` on `ground`.
Looks inOneLook(const QColor& ink, const QColor& ground, const QStringList& captions) {
    Looks looks;
    for (const QString& caption : captions)
        looks.append({caption, ink, ground});
    return looks;
}

// Counts the paints a widget gets.
class PaintCounter : public QObject {
public:
    // A filter sees an event before the widget does, so a paint is counted just before the widget
    // handles it.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // The comparison adds 1 for a paint and 0 for anything else. Returning false passes the
        // event on; true would swallow the paint and leave the widget undrawn.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Changes only the palette, so the colour shows only on a widget that has autoFillBackground on.
void setGround(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
}

// Sized in pixels, not points, so the screen's DPI does not change the glyphs.
QFont laneFont() {
    QFont f(u"Liberation Sans Narrow"_s);
    f.setPixelSize(160);
    f.setBold(true);
    return f;
}

// In a slanted serif, f and j reach beyond their own advance, which gives the table its
// overlapping row.
QFont leaningFont() {
    QFont f(u"DejaVu Serif"_s);
    f.setPixelSize(160);
    f.setItalic(true);
    return f;
}

// Whether some two neighbours in `caption` have ink in each other's way in `font`.
bool inkOverlaps(const QFont& font, const QString& caption) {
    const QFontMetrics fm(font);
    int x = 0;
    // A caption of fewer than two characters has no pair and gives false.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        // Both boxes are placed at their pen positions: with an advance of 50, ink from 0 to 55
        // meets a neighbour whose ink starts at -3, thus at 47.
        const QRect left = fm.boundingRect(caption[i]).translated(x, 0);
        x += fm.horizontalAdvance(caption[i]);
        if (left.intersects(fm.boundingRect(caption[i + 1]).translated(x, 0)))
            return true;
    }
    return false;
}

// The differing pixels of two pictures of the same size, colour channels only.
QString difference(const QImage& a, const QImage& b) {
    // One common format lets pixel values be compared directly; the mask then drops the top byte,
    // which holds no colour. The loops run over the first picture's size, so the second must be no
    // smaller.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    QPoint first(-1, -1);
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            if ((x.pixel(col, row) & 0xffffff) != (y.pixel(col, row) & 0xffffff)) {
                // The count is still 0 only at the first difference, so later ones leave the
                // position alone.
                if (!count++)
                    first = QPoint(col, row);
            }
    if (!count)
        return {};
    // Colours are padded to six hex digits, so pure blue reads 0000ff.
    return u"%1 pixels differ, the first at (%2, %3): %4 against %5"_s.arg(count)
        .arg(first.x())
        .arg(first.y())
        .arg(x.pixel(first) & 0xffffff, 6, 16, QChar(u'0'))
        .arg(y.pixel(first) & 0xffffff, 6, 16, QChar(u'0'));
}

} // namespace

// Lets the list travel through the test's data table; the macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Looks)

class TstLabel : public QObject {
    Q_OBJECT
private slots:
    void repaintsAsDrawnWhole_data();
    void repaintsAsDrawnWhole();
};

void TstLabel::repaintsAsDrawnWhole_data() {
    QTest::addColumn<QFont>("font");
    QTest::addColumn<bool>("overlapping"); // neighbours' ink in each other's way
    QTest::addColumn<Looks>("looks");
    const QColor black = promised::black, yellow = promised::yellow, lime = promised::lime;
    const QColor grey = promised::grey, red = promised::red, silver = promised::silver;
    // The steps change one digit, then two, then four (07"135 to 08"000).
    QTest::newRow("running digits: the changed ones repainted")
        << laneFont() << false
        << inOneLook(yellow, black,
                     {u"A 00'07\"123"_s, u"A 00'07\"124"_s, u"A 00'07\"135"_s, u"A 00'08\"000"_s});
    // From AMW8 to Ail8 the 8 stays the fourth character but moves left behind narrower letters,
    // so comparing characters without their positions would not be enough.
    QTest::newRow("wide to narrow and shorter: no old ink left")
        << laneFont() << false
        << inOneLook(yellow, black, {u"AMW8"_s, u"Ail8"_s, u"A 1"_s, u"AWM8"_s});
    // The second and fourth looks change the ink alone: the same characters must still be
    // repainted.
    QTest::newRow("grey and back, digits changing") << laneFont() << false
                                                    << Looks{{u"A 12"_s, yellow, black},
                                                             {u"A 12"_s, grey, black},
                                                             {u"A 13"_s, grey, black},
                                                             {u"A 13"_s, yellow, black},
                                                             {u"A 14"_s, yellow, black}};
    QTest::newRow("red blink and back, digits changing")
        << laneFont() << false
        << Looks{{u"B 12"_s, lime, black}, {u"B 12"_s, lime, red},   {u"B 13"_s, lime, red},
                 {u"B 13"_s, lime, black}, {u"B 14"_s, grey, black}, {u"B 14"_s, grey, red},
                 {u"B 15"_s, lime, red},   {u"B 15"_s, lime, black}};
    QTest::newRow("a background not black keeps its fill")
        << laneFont() << false
        << Looks{{u"MW"_s, yellow, red},
                 {u"il"_s, yellow, red},
                 {u"1"_s, promised::white, QColor(0, 0, 128)},
                 {u"MW"_s, promised::white, QColor(0, 0, 128)}};
    QTest::newRow("ink without a full channel on black")
        << laneFont() << false
        << Looks{{u"MW"_s, silver, black}, {u"il"_s, silver, black}, {u"Mi"_s, yellow, black}};
    QTest::newRow("translucent background") << laneFont() << false
                                            << Looks{{u"MW"_s, yellow, QColor(0, 0, 0, 128)},
                                                     {u"il"_s, yellow, QColor(0, 0, 0, 128)},
                                                     {u"iW"_s, yellow, black}};
    // From fjfj to fjf1 only the last character differs, but its old ink may lie over the f before
    // it, which must come out intact.
    QTest::newRow("leaning ink overlapping its neighbours") << leaningFont() << true
                                                            << Looks{{u"fjfj"_s, yellow, black},
                                                                     {u"fjf1"_s, yellow, black},
                                                                     {u"1jfj"_s, lime, black},
                                                                     {u"fjfj"_s, lime, red}};
}

void TstLabel::repaintsAsDrawnWhole() {
    // `drawn` is opaque and follows the looks change by change, as a lane does; `whole` is
    // drawn whole each time over a widget of the background colour, by Qt's fill and blend.
    QFETCH(QFont, font);
    QFETCH(bool, overlapping);
    QFETCH(Looks, looks);
    bool overlaps = false;
    for (const Look& look : looks)
        overlaps = overlaps || inkOverlaps(font, look.caption);
    // Stops a row whose font, perhaps substituted on this machine, does not overlap as the row
    // says and so would test something else.
    QCOMPARE(overlaps, overlapping);

    const QSize size(QFontMetrics(font).horizontalAdvance(u"A 00'00\"000"_s),
                     QFontMetrics(font).height());
    QWidget window;
    window.setAutoFillBackground(true);
    setGround(&window, promised::black);
    // Twice the label's width: `drawn` takes the left half, `ground` with `whole` the right.
    window.resize(size.width() * 2, size.height());
    auto* drawn = new TLabel(&window);
    drawn->setGeometry(QRect(QPoint(0, 0), size));
    drawn->setLabelFont(font);
    drawn->setOpaque(true);
    auto* ground = new QWidget(&window);
    ground->setGeometry(QRect(QPoint(size.width(), 0), size));
    // `whole` is not set opaque, so its background comes from this parent's fill.
    ground->setAutoFillBackground(true);
    auto* whole = new TLabel(ground);
    whole->setGeometry(QRect(QPoint(0, 0), size));
    whole->setLabelFont(font);
    PaintCounter drawnPaints(drawn), wholePaints(whole);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    for (qsizetype step = 0; step < looks.size(); ++step) {
        const Look& look = looks[step];
        // Taken before the setters, so that the wait below asks for a paint newer than this step's
        // start.
        const int drawnBefore = drawnPaints.paints, wholeBefore = wholePaints.paints;
        drawn->setCaption(look.caption);
        drawn->setFontColor(look.ink);
        drawn->setColor(look.ground);
        whole->setCaption(look.caption);
        whole->setFontColor(look.ink);
        setGround(ground, look.ground);
        // Repainting the parent repaints the label on it, so `whole` is drawn anew at each step.
        // Nothing here asks the same of `drawn`: it must repaint by itself, so two looks in a row
        // must differ.
        ground->update();
        QVERIFY2(spinUntil(
                     [&] {
                         return drawnPaints.paints > drawnBefore &&
                                wholePaints.paints > wholeBefore;
                     },
                     10000),
                 qPrintable(u"step %1 was not painted"_s.arg(step)));
        // Reads what the window has on screen. Rendering the widgets into an image would draw
        // `drawn` afresh and hide old ink left behind.
        const QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        // The halves are cut in widget coordinates, which match the picture only at one device
        // pixel per unit; a scaled screen fails here.
        QCOMPARE(shot.size(), window.size());
        // In the message, the first colour is from `drawn` and the second from `whole`.
        const QString diff = difference(shot.copy(QRect(QPoint(0, 0), size)),
                                        shot.copy(QRect(QPoint(size.width(), 0), size)));
        QVERIFY2(diff.isEmpty(),
                 qPrintable(u"step %1 (%2): %3"_s.arg(step).arg(look.caption, diff)));
    }
}

TAVRENA_TEST_MAIN(TstLabel, noChild)
#include "tst_label.moc"
