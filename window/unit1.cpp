/*
 * Builds the board's window and joins its parts. The constructor creates the controls, then
 * connects them, and only then resets the document, since the connections need the objects and the
 * reset's signals need the connections. From then on clicks, timeouts and link events enter
 * through guarded handlers, while the document's signals go out to the labels, the tone and the
 * link controller. Drawing therefore has one way in, the document's picture, and paint touches
 * just the labels whose flag is set.
 */
#include "window/unit1.h"

#include "platform/tludpcomponent.h"
#include "platform/tone.h"
#include "platform/tsdposerial.h"
#include "window/constants.h"
#include "window/designed_look.h"
#include "window/error_dialog.h"
#include "window/event_view.h"
#include "window/full_screen.h"
#include "window/tlabel.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

namespace tavrena {

// The window constructed last. A window clears it on destruction only if it still points to that
// window, so an older one going away leaves a newer one reachable.
TForm1* Form1 = nullptr;

namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The size is in pixels, so it does not follow the screen's DPI, and QFont::pointSize() gives -1
// for such a font. The style hint matters only when the family is not installed.
QFont labelFont(const char* family, int pixels, bool bold) {
    QFont f(text(family));
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

// With autoSize on, the rectangle really fixes only the position: the next caption or font change
// replaces its size with that of the text.
TLabel* makeLabel(QWidget* parent, const QRect& rect, const char* caption, const QFont& font,
                  const QColor& colour, bool opaque, bool autoSize) {
    auto* label = new TLabel(parent);
    label->setGeometry(rect);
    label->setLabelFont(font);
    label->setCaption(text(caption));
    label->setFontColor(colour);
    label->setColor(kBlack);
    label->setOpaque(opaque);
    label->setAutoSize(autoSize);
    return label;
}

QPushButton* makeButton(QWidget* parent, const QRect& rect, const char* caption) {
    auto* button = new QPushButton(text(caption), parent);
    button->setGeometry(rect);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QComboBox* makeComboBox(QWidget* parent, const QRect& rect, const QStringList& items) {
    auto* box = new QComboBox(parent);
    box->setGeometry(rect);
    box->setEditable(true);
    // Enter in the edit field would otherwise append the typed text to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr); // what the user types is what the links read
    box->addItems(items);
    box->setCurrentIndex(0);
    return box;
}

QTimer* makeTimer(QObject* parent, int interval, bool enabled) {
    auto* timer = new QTimer(parent);
    // Qt's default coarse timer may be off by 5% of the interval, which is 50 ms on a 1000 ms one.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(interval);
    if (enabled)
        timer->start();
    return timer;
}

} // namespace

// Members are initialised in the order the class declares them, so m_systemTone has to be declared
// before m_tone, which takes its pointer.
TForm1::TForm1(QWidget* parent)
    : QWidget(parent), m_systemTone(std::make_unique<SystemTone>()), m_tone(m_systemTone.get()) {
    Form1 = this;
    m_tickClock.start();
    useDesignedLook();
    setWindowTitle(text(kWindowCaption));
    resize(kClientWidth, kClientHeight);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    QPalette p = palette();
    // This black is also what shows behind the labels made with opaque false.
    p.setColor(QPalette::Window, kBlack);
    setPalette(p);
    setAutoFillBackground(true);
    setFont(labelFont(kWindowFontFamily, kWindowFontPixels, false));

    createControls();
    bindEvents();
    FormCreate(this);

    placeOnScreen();
}

TForm1::~TForm1() {
    // The recording notice follows the controls and lane A: gone before they are.
    delete m_recordNotice;
    m_recordNotice = nullptr;
    // The event's view watches the lanes and the controls for their places: gone before the
    // window's own part of it is, so that hiding them on the way out never reaches it.
    delete m_event;
    m_event = nullptr;
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::createControls() {
    const QFont laneFont = labelFont(kLaneFontFamily, kLaneFontPixels, true);
    const QFont smallFont = labelFont(kSmallCaptionFontFamily, kSmallCaptionFontPixels, false);
    const QFont infoFont = labelFont(kSwitchLineFontFamily, kSwitchLineFontPixels, true);

    // The fixed names come first, then what presentSerialDevices adds. With a count of 3 the list
    // starts COM1, COM2, COM3, whereas the IDs below count from 0, so there an item's index equals
    // its number.
    QStringList ports;
    for (int n = 1; n <= kPortItemCount; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    ports << presentSerialDevices(ports);
    QStringList ids;
    for (int n = 0; n < kIdItemCount; ++n)
        ids << QString::number(n);

    // Siblings stack in the order of creation: where rectangles overlap, a control made later lies
    // over Label2.
    Label2 = makeLabel(this, kLabel2Rect, kLabel2Caption, laneFont, kLime, true, false);
    Label_port = makeLabel(this, kLabelPortRect, kLabelPortCaption, smallFont, kWhite, false, true);
    BitBtn_close = makeButton(this, kBitBtnCloseRect, kBitBtnCloseCaption);
    BitBtn_close->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ComboBox_port = makeComboBox(this, kComboBoxPortRect, ports);
    Button_connect = makeButton(this, kButtonConnectRect, kButtonConnectCaption);
    Button1 = makeButton(this, kButton1Rect, kButton1Caption);
    Label1 = makeLabel(this, kLabel1Rect, kLabel1Caption, laneFont, kYellow, true, false);
    // What a lane shows all the time: its letter, the digits and the marks of a time.
    const QString digits = QStringLiteral("0123456789");
    // The time marks come from the caption constant itself. A mark missing there would not be kept
    // and would compete for the rare images' space.
    Label1->setKeptGlyphs(text(kLabel1Caption) + digits);
    Label2->setKeptGlyphs(text(kLabel2Caption) + digits);
    Label_info =
        makeLabel(this, kLabelInfoRect, kLabelInfoPlaceholder, infoFont, kSilver, false, true);
    Button_connect_Eth = makeButton(this, kButtonConnectEthRect, kButtonConnectEthCaption);
    ComboBox_ID = makeComboBox(this, kComboBoxIdRect, ids);
    Label_ID = makeLabel(this, kLabelIdRect, kLabelIdCaption, smallFont, kWhite, false, true);
    Button2 = makeButton(this, kButton2Rect, kButton2Caption);
    AstopkyEnable = makeButton(this, kAstopkyEnableRect, kAstopkyEnableCaption);
    BstopkyEnable = makeButton(this, kBstopkyEnableRect, kBstopkyEnableCaption);

    // Receives the window half built: the controls above exist, the timers and FullScreen do not
    // yet. SdpoSerial1 and LUDP are only shortcuts to objects reached through Links, so they can
    // be set only after it.
    Links = new LinkController(*this, this);
    SdpoSerial1 = Links->SdpoSerial1;
    SdpoSerial1->Device = text(kSerialStoredDevice);
    // Already running before bindEvents connects it, yet no timeout is lost, because timeouts are
    // delivered by the event loop.
    Timer1 = makeTimer(this, kRefreshIntervalMs, true);
    Timer2 = makeTimer(this, kAlertIntervalMs, true);
    LUDP = Links->LUDP;
    LUDP->Port = kUdpPort;
    // The notifier works only as long as the returned object lives, hence the member. It reports
    // later starts and stops but not the present state, so the call below passes on that the timer
    // is already active.
    m_refreshRunning =
        Timer1->bindableActive().addNotifier([this] { readLanAtTick(Timer1->isActive()); });
    readLanAtTick(Timer1->isActive());
    // Left stopped: no timeout comes until other code starts it.
    TimerQuit = makeTimer(this, kQuitIntervalMs, false);
    FullScreen = new FullScreenBoard(this);

    // Each call puts its second widget right after its first, so the pairs must run from the front
    // of the chain to its end.
    QWidget::setTabOrder(BitBtn_close, ComboBox_port);
    QWidget::setTabOrder(ComboBox_port, Button_connect);
    QWidget::setTabOrder(Button_connect, Button1);
    QWidget::setTabOrder(Button1, Button_connect_Eth);
    QWidget::setTabOrder(Button_connect_Eth, ComboBox_ID);
    QWidget::setTabOrder(ComboBox_ID, Button2);
    QWidget::setTabOrder(Button2, AstopkyEnable);
    QWidget::setTabOrder(AstopkyEnable, BstopkyEnable);
}

// Leaves out both lanes and Label_info. The list is kept by hand, so a new control has to be added
// here too.
QList<QWidget*> TForm1::controls() const {
    return {Label_port, BitBtn_close,       ComboBox_port, Button_connect,
            Button1,    Button_connect_Eth, ComboBox_ID,   Label_ID,
            Button2,    AstopkyEnable,      BstopkyEnable};
}

void TForm1::bindEvents() {
    // Each handler gets the window as its Sender, not the control that fired, so it cannot tell
    // sources apart by it. The signal's own arguments, such as the checked flag of clicked, are
    // dropped.
    auto bind = [this](auto* source, auto signal, void (TForm1::*handler)(QObject*)) {
        connect(source, signal, this,
                [this, handler] { guarded([&] { (this->*handler)(this); }); });
    };
    bind(Button_connect, &QPushButton::clicked, &TForm1::Button_connectClick);
    bind(Button_connect_Eth, &QPushButton::clicked, &TForm1::Button_connect_EthClick);
    bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    bind(AstopkyEnable, &QPushButton::clicked, &TForm1::AstopkyEnableClick);
    bind(BstopkyEnable, &QPushButton::clicked, &TForm1::BstopkyEnableClick);
    bind(Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    bind(Timer2, &QTimer::timeout, &TForm1::Timer2Timer);
    bind(TimerQuit, &QTimer::timeout, &TForm1::TimerQuitTimer);
    bind(SdpoSerial1, &TSdpoSerial::OnRxData, &TForm1::SdpoSerial1RxData);
    bind(SdpoSerial1, &TSdpoSerial::OnReopen, &TForm1::SdpoSerial1Reopen);
    // A device that went away says so by the next looks at the link's state.
    connect(SdpoSerial1, &TSdpoSerial::OnGone, this, [this] { wakeRefresh(); });
    // "&Konec" has no handler of its own: it asks the window to close, as the close box does.
    connect(BitBtn_close, &QPushButton::clicked, this, [this] { close(); });
    // Connected without bind because these two handlers need the signal's arguments.
    connect(LUDP, &TLUDPComponent::OnReceive, this,
            [this](TLSocket* socket) { guarded([&] { LUDPReceive(socket); }); });
    connect(LUDP, &TLUDPComponent::OnError, this, [this](const QString& msg, TLSocket* socket) {
        guarded([&] { LUDPError(msg, socket); });
    });
    // The board's steps run inside the handlers above, which guard them; these follow them.
    connect(&m_document, &BoardDocument::changed, this, &TForm1::paint);
    connect(&m_document, &BoardDocument::sounds, this, &TForm1::soundAlert);
    connect(&m_document, &BoardDocument::refreshed, Links, &LinkController::refreshTick);
}

// The serial link is made inactive before the document is reset, so the board starts from its
// initial state with that port closed.
void TForm1::FormCreate(QObject* /*Sender*/) {
    Beep_freq = kBeepFreq;
    SdpoSerial1->SetActive(false);
    m_document.reset();
}

// The argument is a set of bits: kLaneAChanged | kInfoChanged updates Label1 and Label_info and
// leaves Label2 as it was. A change signalled without its bit stays invisible until a later signal
// carries it.
void TForm1::paint(unsigned changed) {
    const Picture& shown = m_document.picture();
    if (changed & kLaneAChanged)
        Label1->paintFrom(shown.a);
    if (changed & kLaneBChanged)
        Label2->paintFrom(shown.b);
    if (changed & kInfoChanged)
        Label_info->paintFrom(shown.info);
}

// Draws nothing itself; a change this makes to the lanes or the switch line comes back through the
// document's changed signal.
void TForm1::publishEvent(const EventPicture& event) {
    m_document.setEvent(event);
}

// Null switches back to the system tone, so m_tone always has a target. The window does not take
// ownership: a tone passed in must stay alive until it is replaced here.
void TForm1::setTone(Tone* tone) {
    m_tone = tone ? tone : m_systemTone.get();
}

// Locks the inputs of both kinds of link together, whichever is being used, so a second connection
// cannot be started from these controls.
void TForm1::disableConnectControls() {
    ComboBox_port->setEnabled(false);
    ComboBox_ID->setEnabled(false);
    Button_connect->setEnabled(false);
    Button_connect_Eth->setEnabled(false);
}

} // namespace tavrena
