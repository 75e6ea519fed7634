// The main window as it starts, the intake of records, the refresh tick and the event
// loop's error dialog, driven through the handlers on the offscreen platform.

#include "platform/platform_error.h"
#include "platform/tludpcomponent.h"
#include "platform/tsdposerial.h"
#include "testsupport/promised.h"
#include "testsupport/testsupport.h"
#include "window/error_dialog.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

// Counts paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    // Total over the objects the filter is installed on: one counter on four widgets cannot tell
    // which of them painted.
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        // Spontaneous and requested paints both arrive as QEvent::Paint. Returning false
        // afterwards lets the event go on to the widget, so counting does not suppress the
        // drawing.
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Turns a colour into a word so that a failed QCOMPARE prints "yellow" against "grey" instead of
// two QColor dumps. A colour outside the promised set comes back as its #rrggbb name, which
// matches no expected word and shows the actual value in the failure.
QString colourName(const QColor& c) {
    if (c == promised::grey)
        return u"grey"_s;
    if (c == promised::yellow)
        return u"yellow"_s;
    if (c == promised::lime)
        return u"lime"_s;
    if (c == promised::red)
        return u"red"_s;
    if (c == promised::silver)
        return u"silver"_s;
    if (c == promised::black)
        return u"black"_s;
    if (c == promised::white)
        return u"white"_s;
    return c.name();
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot of the same name, which runs once per row. The window tests each build their
// own TForm1 on the stack, so records, timers and focus do not carry over from one test to the
// next.
class TstForm : public QObject {
    Q_OBJECT
private slots:
    void startState();
    void layout_data();
    void layout();
    void controlRow();
    void fonts();
    void tabOrder();
    void typedPortIsOpenedAsTyped_data();
    void typedPortIsOpenedAsTyped();
    void serialLineBound_data();
    void serialLineBound();
    void refresh();
    void unchangedRecordsDoNotRepaint();
    void errorDialogText_data();
    void errorDialogText();
    void errorDialogOk();
    void errorDialogEndsProgram_data();
    void errorDialogEndsProgram();
    void realProgramRunsAndEndsCleanly();
};

// Checks the window straight after construction, without showing it or running the event loop, so
// the values are those the constructor left. One refresh tick is then called by hand to show that
// the starting records do not change what is on the labels.
void TstForm::startState() {
    TForm1 form;
    // The constructor has to set the global pointer itself; nothing here assigns it.
    QCOMPARE(Form1, &form);
    QCOMPARE(form.windowTitle(), u"Tavrena verze 1.03"_s);
    // The starting width is 5 px above the minimum of 1024, while the height starts at its
    // minimum. QWIDGETSIZE_MAX in both directions is Qt's value for a window without an upper
    // limit.
    QCOMPARE(form.size(), QSize(1029, 700));
    QCOMPARE(form.minimumSize(), QSize(1024, 700));
    QCOMPARE(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(colourName(form.palette().color(QPalette::Window)), u"black"_s);

    QCOMPARE(form.board().recordA(), QByteArray("APL_00'00\"000"));
    QCOMPARE(form.board().recordB(), QByteArray("BPL_00'00\"000"));
    // Four bytes of tag and nine of time, as in APL_ followed by 00'00"000. The caption drops the
    // tag and puts the lane letter and a space before the time.
    QCOMPARE(form.board().recordA().size(), 13);
    QVERIFY(form.Links->Rx_text.isEmpty());
    QCOMPARE(form.Links->Conn_mode(), LinkController::Mode::None);
    QCOMPARE(form.board().staleCount(), 0);
    QCOMPARE(form.Beep_freq, 2500);
    QVERIFY(form.board().toneReady());

    // The stored yellow and lime and the placeholder never show.
    QCOMPARE(form.Label1->caption(), u"A 00'00\"000"_s);
    QCOMPARE(form.Label2->caption(), u"B 00'00\"000"_s);
    QCOMPARE(colourName(form.Label1->fontColor()), u"grey"_s);
    QCOMPARE(colourName(form.Label2->fontColor()), u"grey"_s);
    QCOMPARE(colourName(form.Label1->color()), u"black"_s);
    QVERIFY(form.Label1->autoFillBackground());
    QVERIFY(form.Label2->autoFillBackground());
    QVERIFY(form.Label_info->caption().isEmpty());
    QVERIFY(!form.Label_info->autoFillBackground());
    QCOMPARE(colourName(form.Label_info->fontColor()), u"silver"_s);
    // The tick computes captions and colours from the records. With the starting records it must
    // arrive at the same text and the same grey, and leave the switch line empty.
    form.Timer1Timer(&form);
    QCOMPARE(form.Label1->caption(), u"A 00'00\"000"_s);
    QCOMPARE(colourName(form.Label1->fontColor()), u"grey"_s);
    QVERIFY(form.Label_info->caption().isEmpty());

    QCOMPARE(form.ComboBox_port->currentText(), u"COM1"_s);
    QStringList ports;
    for (int i = 0; i < 8; ++i)
        ports << form.ComboBox_port->itemText(i);
    QCOMPARE(ports, (QStringList{u"COM1"_s, u"COM2"_s, u"COM3"_s, u"COM4"_s, u"COM5"_s, u"COM6"_s,
                                 u"COM7"_s, u"COM8"_s}));
    QCOMPARE(form.ComboBox_ID->currentText(), u"0"_s);
    QCOMPARE(form.ComboBox_ID->count(), 10);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(form.ComboBox_ID->itemText(i), QString::number(i));
    QVERIFY(form.ComboBox_port->isEditable());
    QVERIFY(form.ComboBox_ID->isEditable());

    // The form has not been shown, so isVisible() would be false for each child. isHidden() is
    // true only for a widget that would stay out of sight when its parent is shown, which is what
    // matters here.
    for (QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QVERIFY2(w->isEnabled(), w->metaObject()->className());
        QVERIFY(!w->isHidden());
    }
    // In a Qt dialog, a default or auto-default button is pressed by Return typed elsewhere.
    // Neither property may be set on a button of this window.
    for (QPushButton* b : form.findChildren<QPushButton*>()) {
        QVERIFY(!b->isDefault());
        QVERIFY(!b->autoDefault());
    }
    // The ampersand is Qt's mnemonic mark: the K is underlined and Alt+K presses the button. The
    // trailing spaces in the two lane switches' texts below are part of the expected text.
    QCOMPARE(form.BitBtn_close->text(), u"&Konec"_s);
    QVERIFY(!form.BitBtn_close->icon().isNull());
    QCOMPARE(form.AstopkyEnable->text(), u"A zobrazení "_s);
    QCOMPARE(form.BstopkyEnable->text(), u"B zobrazení "_s);
    QCOMPARE(form.Button_connect->text(), u"Připojit přes COM!"_s);
    QCOMPARE(form.Button_connect_Eth->text(), u"Připojit přes LAN!"_s);
    QCOMPARE(form.Button2->text(), u"Píp test"_s);

    // The 10 ms refresh asks for a precise timer, because Qt's default coarse type may shift its
    // timeouts to save wakeups.
    QCOMPARE(form.Timer1->interval(), 10);
    QCOMPARE(form.Timer1->timerType(), Qt::PreciseTimer);
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.Timer2->interval(), 500);
    QVERIFY(form.Timer2->isActive());
    // The interval is already set but the timer must not be running at the start, unlike the two
    // above.
    QCOMPARE(form.TimerQuit->interval(), 200);
    QVERIFY(!form.TimerQuit->isActive());
    QVERIFY(!form.SdpoSerial1->Active());
    QCOMPARE(form.SdpoSerial1->closeCount(), 0); // no port touched at start
    QVERIFY(!form.LUDP->Connected());
    QCOMPARE(form.LUDP->Port, quint16(8654));
}

// With fixedSize true the whole rectangle must match. With false only its top left corner is used
// and the size in the row is ignored, since such a label takes its size from its text.
void TstForm::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("fixedSize");
    // In creation order: later controls lie above earlier ones.
    QTest::newRow("Label2") << u"Label2"_s << promised::Label2 << true;
    QTest::newRow("Label_port") << u"Label_port"_s << promised::Label_port << false;
    QTest::newRow("BitBtn_close") << u"BitBtn_close"_s << promised::BitBtn_close << true;
    QTest::newRow("ComboBox_port") << u"ComboBox_port"_s << promised::ComboBox_port << true;
    QTest::newRow("Button_connect") << u"Button_connect"_s << promised::Button_connect << true;
    QTest::newRow("Button1") << u"Button1"_s << promised::Button1 << true;
    QTest::newRow("Label1") << u"Label1"_s << promised::Label1 << true;
    QTest::newRow("Label_info") << u"Label_info"_s << promised::Label_info << false;
    QTest::newRow("Button_connect_Eth")
        << u"Button_connect_Eth"_s << promised::Button_connect_Eth << true;
    QTest::newRow("ComboBox_ID") << u"ComboBox_ID"_s << promised::ComboBox_ID << true;
    QTest::newRow("Label_ID") << u"Label_ID"_s << promised::Label_ID << false;
    QTest::newRow("Button2") << u"Button2"_s << promised::Button2 << true;
    QTest::newRow("AstopkyEnable") << u"AstopkyEnable"_s << promised::AstopkyEnable << true;
    QTest::newRow("BstopkyEnable") << u"BstopkyEnable"_s << promised::BstopkyEnable << true;
}

// Each row builds a fresh form, finds one control by name and checks its place, its size and its
// rank among the form's child widgets.
void TstForm::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    QFETCH(bool, fixedSize);
    TForm1 form;
    const QMap<QString, QWidget*> controls{
        {u"Label2"_s, form.Label2},
        {u"Label_port"_s, form.Label_port},
        {u"BitBtn_close"_s, form.BitBtn_close},
        {u"ComboBox_port"_s, form.ComboBox_port},
        {u"Button_connect"_s, form.Button_connect},
        {u"Button1"_s, form.Button1},
        {u"Label1"_s, form.Label1},
        {u"Label_info"_s, form.Label_info},
        {u"Button_connect_Eth"_s, form.Button_connect_Eth},
        {u"ComboBox_ID"_s, form.ComboBox_ID},
        {u"Label_ID"_s, form.Label_ID},
        {u"Button2"_s, form.Button2},
        {u"AstopkyEnable"_s, form.AstopkyEnable},
        {u"BstopkyEnable"_s, form.BstopkyEnable},
    };
    // value() gives a null pointer for a name not in the map, so a misspelt row fails at the next
    // check instead of crashing.
    QWidget* w = controls.value(name);
    QVERIFY(w);
    QCOMPARE(w->pos(), rect.topLeft());
    if (fixedSize)
        QCOMPARE(w->size(), rect.size());
    else
        QCOMPARE(w->size(), w->sizeHint()); // sized to its text, growing to the right

    // Creation order is stacking order.
    const QObjectList children = form.children();
    // children() also returns objects that are not widgets. Filtering them out first makes the
    // index a pure stacking rank: Label2 must be 0 at the bottom and Label1 must be 6, above the
    // five controls made in between.
    QList<QWidget*> widgets;
    for (QObject* o : children)
        if (auto* cw = qobject_cast<QWidget*>(o))
            widgets << cw;
    const QStringList order = {u"Label2"_s,        u"Label_port"_s,     u"BitBtn_close"_s,
                               u"ComboBox_port"_s, u"Button_connect"_s, u"Button1"_s,
                               u"Label1"_s,        u"Label_info"_s,     u"Button_connect_Eth"_s,
                               u"ComboBox_ID"_s,   u"Label_ID"_s,       u"Button2"_s,
                               u"AstopkyEnable"_s, u"BstopkyEnable"_s};
    QCOMPARE(widgets.indexOf(w), order.indexOf(name));
}

void TstForm::controlRow() {
    // What full screen hides and the recording's notice keeps clear of: every control the
    // layout makes but the lanes and the switch line, in creation order.
    TForm1 form;
    // Of the fourteen names that layout() lists, three are left out here and eleven remain, the
    // two small captions Label_port and Label_ID among them. The comparison includes order, so a
    // control added to the form must also enter controls() at its place.
    QList<QWidget*> made;
    for (QObject* o : form.children())
        if (auto* w = qobject_cast<QWidget*>(o))
            if (w != form.Label1 && w != form.Label2 && w != form.Label_info)
                made << w;
    QCOMPARE(form.controls(), made);
}

void TstForm::fonts() {
    TForm1 form;
    for (TLabel* lane : {form.Label1, form.Label2}) {
        QCOMPARE(lane->font().pixelSize(), 213);
        QVERIFY(lane->font().bold());
        // QFontInfo reports the font really in use, whereas font().family() would only repeat the
        // name asked for. If the family is not available to the application, Qt substitutes
        // another one and this check fails.
        QCOMPARE(QFontInfo(lane->font()).family(), u"Liberation Sans Narrow"_s);
    }
    QCOMPARE(form.Label_port->font().pixelSize(), 13);
    QVERIFY(!form.Label_port->font().bold());
    QCOMPARE(colourName(form.Label_port->fontColor()), u"white"_s);
    QCOMPARE(colourName(form.Label_ID->fontColor()), u"white"_s);
    QCOMPARE(form.Label_info->font().pixelSize(), 16);
    QVERIFY(form.Label_info->font().bold());
    QCOMPARE(QFontInfo(form.Label_info->font()).family(), u"Liberation Sans"_s);
    // A 213 px caption is far wider than two thirds of the offscreen screen, and is not cut.
    form.Label1->setAutoSize(true);
    QVERIFY(form.Label1->width() > 700);
}

// Starts on the last control of the expected list and presses Tab nine times, so the walk also
// checks the wrap from the end back to the first control and finishes where it began.
void TstForm::tabOrder() {
    TForm1 form;
    form.show();
    // Keyboard focus belongs to the active window; without this wait focusWidget() could still be
    // null when the first key is sent.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.BitBtn_close->setFocus();
    const QList<QWidget*> expected = {
        form.ComboBox_port,      form.Button_connect, form.Button1,
        form.Button_connect_Eth, form.ComboBox_ID,    form.Button2,
        form.AstopkyEnable,      form.BstopkyEnable,  form.BitBtn_close};
    for (QWidget* next : expected) {
        // The key goes to whatever holds the focus at that moment, which for an editable combo box
        // is the inner line edit and not the box.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        // An editable combo box takes the focus in its line edit.
        QVERIFY2(focus == next || focus->parentWidget() == next, focus->metaObject()->className());
    }
}

// Each text is the beginning of the listed COM1 to COM8, in one row only when case is ignored. A
// combo box that completes while typing would turn them into a listed name, and the program would
// then open a port the user did not type.
void TstForm::typedPortIsOpenedAsTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("start of a listed name in lower case") << u"com"_s;
    QTest::newRow("start of a listed name") << u"COM"_s;
    QTest::newRow("one letter") << u"C"_s;
}

void TstForm::typedPortIsOpenedAsTyped() {
    QFETCH(QString, typed);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.ComboBox_port->setFocus();
    form.ComboBox_port->clearEditText();
    // Keys are sent one by one, as setting the text directly would not exercise completion.
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QCOMPARE(form.ComboBox_port->currentText(), typed);
    // Made before the click, because the error dialog comes up inside it and the click returns
    // only after the dialog has been answered.
    DialogAnswerer answer(u"OK"_s);
    form.Button_connect->click();
    QVERIFY(answer.seen().shown);
    // The name as typed, never completed: then the system's reason on a line of its own.
    const QString head = u"Could not open device "_s + typed + u'\n';
    const QString& text = answer.seen().text;
    QVERIFY2(text.startsWith(head), qPrintable(text));
    // The dialog text is the head, the reason, then a CR LF pair and the advice on the buttons.
    // section() keeps what stands before the first CR LF; a bare line feed is no separator for it,
    // so a reason spread over two lines is caught by the next check.
    const QString reason = text.mid(head.size()).section(u"\r\n"_s, 0, 0);
    QVERIFY2(reason.size() > 3 && !reason.contains(u'\n'), qPrintable(text));
}

// The last row reaches the limit exactly with its first read and passes it with a second read of
// one byte, so the bound has to hold for the collected total and not just for one read.
void TstForm::serialLineBound_data() {
    QTest::addColumn<int>("length"); // of a lane A line, line feed not yet sent
    QTest::addColumn<int>("read");   // bytes per serial read
    QTest::addColumn<bool>("kept");
    // An unfinished line of 64 KiB is kept; one byte more drops it up to its line feed.
    QTest::newRow("65536 bytes in one read: kept") << 65536 << 65536 << true;
    QTest::newRow("65536 bytes in reads of 1000: kept") << 65536 << 1000 << true;
    QTest::newRow("65537 bytes in one read: dropped") << 65537 << 65537 << false;
    QTest::newRow("65537 bytes, the last read of one byte: dropped") << 65537 << 65536 << false;
}

void TstForm::serialLineBound() {
    QFETCH(int, length);
    QFETCH(int, read);
    QFETCH(bool, kept);
    TForm1 form;
    form.Timer1->stop();
    // The start is 13 bytes long, so the padding brings the line to exactly the wanted length.
    const QByteArray line = "APL_00'01\"234" + QByteArray(length - 13, 'z');
    // The last piece is cut to what remains: 65536 bytes in reads of 1000 make 65 full reads and
    // one of 536.
    for (int at = 0; at < length; at += read)
        form.takeSerialBytes(QByteArrayView(line).sliced(at, qMin(read, length - at)));
    QCOMPARE(form.Links->Rx_text.size(), kept ? length : 0);
    // Its line feed hands the kept line on whole; a dropped one is skipped, and the record
    // after it is taken as usual.
    form.takeSerialBytes("\nBPL_00'02\"000\n");
    // The leading line feed ends the long line. When kept, all 65536 bytes become lane A's record;
    // when dropped, lane A still holds its starting record. Lane B must be taken in both cases,
    // which shows that skipping stops at that line feed.
    QCOMPARE(form.board().recordA(), kept ? line : promised::startA);
    QCOMPARE(form.board().recordB(), QByteArray("BPL_00'02\"000"));
    QVERIFY(form.Links->Rx_text.isEmpty());
}

void TstForm::refresh() {
    // The labels show what the refresh tick made of the records (the board's tables check
    // every case): captions, the switch line and its colour.
    TForm1 form;
    // Stopped by hand so that the check at the end proves something: the timer can only be active
    // again because Timer1Timer started it.
    form.Timer1->stop();
    // The time field holds arbitrary bytes on purpose. 0xE8 must show as č and 0xFF as a dot
    // above, where Latin-1 would give è and ÿ, and the <b>& must appear as typed and not be read
    // as markup.
    form.Intake_record("APL_\xe9\xff<b>&\xe8\"2A-----Axx0");
    form.Intake_record("BPL_00'06\"456AAAAAA-xx0");
    form.Timer1Timer(&form);
    QCOMPARE(form.Label1->caption(), u"A \u00e9\u02d9<b>&\u010d\"2"_s);
    QCOMPARE(form.Label2->caption(), u"B 00'06\"456"_s);
    // Lane A's record has an A in the first and seventh places after the time, lane B's in the
    // first six. Together they must give just these two entries.
    QCOMPARE(form.Label_info->caption(), u"A dole sepnut|Mod sepnut|"_s);
    QCOMPARE(colourName(form.Label_info->fontColor()), u"silver"_s);
    QCOMPARE(colourName(form.Label1->fontColor()), u"yellow"_s);
    QCOMPARE(colourName(form.Label2->fontColor()), u"lime"_s);
    QVERIFY(form.Timer1->isActive()); // the tick re-arms its timer
}

// Feeding the same record again must not cause a paint event, even though the tick still runs each
// time. A changed digit must cause at least one.
void TstForm::unchangedRecordsDoNotRepaint() {
    TForm1 form;
    form.Timer1->stop();
    form.Timer2->stop();
    form.Intake_record("APL_00'01\"234A-----Axx0");
    form.Intake_record("BPL_00'02\"345-------xx0");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Timer1Timer(&form);
    // Showing the window and the first tick leave paints pending. They are let through before the
    // counter is installed, or they would be counted as repaints.
    QTest::qWait(50);

    PaintCounter counter;
    for (QWidget* w : {static_cast<QWidget*>(form.Label1), static_cast<QWidget*>(form.Label2),
                       static_cast<QWidget*>(form.Label_info), static_cast<QWidget*>(&form)})
        w->installEventFilter(&counter);
    for (int tick = 0; tick < 100; ++tick) {
        form.Intake_record("APL_00'01\"234A-----Axx0");
        form.Timer1Timer(&form);
        // Widget updates are queued, not drawn at once. Without handling events in each round the
        // count could stay at 0 although repaints had been requested.
        QCoreApplication::processEvents();
    }
    QCOMPARE(counter.paints, 0);

    // A change is drawn, and only in the label whose caption changed.
    form.Intake_record("APL_00'01\"235A-----Axx0");
    // Only the last digit of the time differs from the record before, 234 against 235. The macro
    // that follows runs the event loop until the queued paint arrives or its time is up.
    form.Timer1Timer(&form);
    QTRY_VERIFY(counter.paints > 0);
}

// The rule is one full stop at the end of the message, added only if there is a message and it has
// none. For an empty message the text begins directly with the two line breaks.
void TstForm::errorDialogText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("first");
    QTest::newRow("gets a full stop")
        << u"Could not open device /dev/x"_s << u"Could not open device /dev/x."_s;
    QTest::newRow("keeps its full stop") << u"Done."_s << u"Done."_s;
    QTest::newRow("empty gets none") << u""_s << u""_s;
}

void TstForm::errorDialogText() {
    QFETCH(QString, message);
    QFETCH(QString, first);
    QCOMPARE(tavrena::errorDialogText(message),
             first + QStringLiteral("\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
                                    "Press Cancel to kill the program."));
}

// Takes the OK path in this process, since the program goes on after it. The answerer is set up
// first, because guarded() does not return until the dialog has been answered.
void TstForm::errorDialogOk() {
    TForm1 form;
    DialogAnswerer answer(u"OK"_s);
    bool restRan = false;
    QByteArray done;
    guarded([&] {
        done = "changed before the error";
        // The exception leaves the lambda here and is caught in guarded(), so restRan stays false
        // while the assignment to done remains; nothing is rolled back.
        throw PlatformError(u"Something failed"_s);
        restRan = true;
    });
    QVERIFY(answer.seen().shown);
    QCOMPARE(answer.seen().title, u"Tavrena"_s);
    QCOMPARE(answer.seen().icon, QMessageBox::Critical);
    QCOMPARE(answer.seen().text,
             u"Something failed.\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
             "Press Cancel to kill the program."_s);
    QCOMPARE(answer.seen().buttons, (QStringList{u"OK"_s, u"Cancel"_s}));
    QVERIFY(!restRan);
    QCOMPARE(done, QByteArray("changed before the error")); // what ran stays done
    // The loop goes on: the window's timers still tick.
    form.Intake_record("APL_00'09\"000");
    // No tick is called by hand: Timer1 was left running, so the caption can only change if the
    // event loop still delivers its timeouts after the dialog.
    QTRY_COMPARE(form.Label1->caption(), u"A 00'09\"000"_s);
}

void TstForm::errorDialogEndsProgram_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("Cancel") << u"Cancel"_s;
    QTest::newRow("Escape") << u"<Esc>"_s;
}

// Runs in a child process because this answer ends the program, which would take the test run with
// it. The child reports through its output and its exit code: 0 is wanted, 3 means an unknown
// scenario and 5 that it was still running after 8 seconds.
void TstForm::errorDialogEndsProgram() {
    QFETCH(QString, answer);
    // The limit of 15 seconds is above the child's own 8, so a hanging child normally ends by
    // itself with code 5 and its output can be read.
    const ChildResult r = runChild(u"error-dialog"_s, 15000, {u"ANSWER="_s + answer});
    QVERIFY(r.finished);
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.output.contains("dialog shown"), r.output.constData());
    QVERIFY2(!r.output.contains("close request"), r.output.constData()); // no FormClose
    // The child prints this line only when guarded() returns, so its absence shows that the
    // program ended from within the dialog's handling.
    QVERIFY2(!r.output.contains("after dialog"), r.output.constData());
}

void TstForm::realProgramRunsAndEndsCleanly() {
    // The real executable, offscreen: it starts, keeps running, and a termination request
    // is a close request like any other, ending it with exit code 0.
    QProcess program;
    // Puts standard error into the same stream, so that the readAll() at the end also sees
    // messages written there.
    program.setProcessChannelMode(QProcess::MergedChannels);
    tieToTest(program);
#ifdef Q_OS_WIN
    // On Windows, terminate() is a WM_CLOSE to the program's windows: it needs real ones.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"windows"_s);
    program.setProcessEnvironment(env);
#endif
    startProgram(program, qEnvironmentVariable("TAVRENA_BINARY"));
    QVERIFY(program.waitForStarted(5000));
    // Still running, past its start (several seconds under an emulator).
    QVERIFY(!program.waitForFinished(underEmulator() ? 10000 : 1500));
    // The request is sent once the program takes it (from the first thing its main does): on a
    // busy machine the dynamic loader alone can take a while.
    QVERIFY(waitUntilCatching(program.processId(), SIGTERM, underEmulator() ? 30000 : 10000));
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
    // QProcess reports a process killed by a signal it did not handle as a crash. A normal exit
    // therefore shows that the request was handled by the program itself.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QByteArray output = program.readAll();
    // These are the words with which AddressSanitizer and UndefinedBehaviorSanitizer mark their
    // reports, so a sanitized build fails here even if its exit code is 0.
    QVERIFY2(!output.contains("ERROR") && !output.contains("runtime error"), output.constData());
}

namespace {
// Reports a close event reaching the form and passes it on. The parent test looks for this line to
// tell an ending through the window's close handling from one that bypasses it.
class CloseWatcher : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close) {
            std::puts("close request");
            // Output to a pipe is buffered in blocks. Flushing at once gets the line to the parent
            // even if the process then ends without flushing its streams.
            std::fflush(stdout);
        }
        return false;
    }
};

// The child process side of errorDialogEndsProgram(): it shows a form, raises an error from inside
// the event loop and lets the answer named in ANSWER decide how it ends.
int child(const QString& scenario) {
    if (scenario != u"error-dialog"_s)
        return 3;
    TForm1 form;
    CloseWatcher watcher;
    form.installEventFilter(&watcher);
    form.show();
    DialogAnswerer answer(qEnvironmentVariable("ANSWER"), 5000, [] {
        std::puts("dialog shown");
        std::fflush(stdout);
    });
    // Delayed so that the error happens while exec() is running, as it would in a handler of the
    // program. The form as context cancels the call if the form is gone.
    QTimer::singleShot(50, &form, [] {
        guarded([] { throw PlatformError(u"Boom"_s); });
        std::puts("after dialog");
    });
    // Last resort against a dialog that nobody closes or a program that goes on after it. The
    // timer also fires while the dialog runs its own event loop, and the code 5 makes the parent's
    // check for 0 fail.
    QTimer::singleShot(8000, &form, [] { std::exit(5); });
    return QApplication::exec();
}
} // namespace

// Hands child() to the test's main next to the test class, so that this same executable can serve
// as the child process that runChild() starts.
TAVRENA_TEST_MAIN(TstForm, child)
#include "tst_form.moc"
