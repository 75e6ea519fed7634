// "Adaptuj velikost": the layout it sets and the size it finds, at several window sizes.

#include "testsupport/testsupport.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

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

} // namespace

class TstSize : public QObject {
    Q_OBJECT
private slots:
    void fits_data();
    void fits();
    void layoutAndAfterwards();
    void twoClicksSame();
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

TAVRENA_TEST_MAIN(TstSize, noChild)
#include "tst_size.moc"
