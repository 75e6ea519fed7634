// The LAN link on loopback: the device ID filter, datagrams whole and in order, the empty
// datagram, a port that is already taken (by the button, and with --lan at start), whose
// datagrams are taken (two senders on loopback, 127.0.0.2 and 127.0.0.3, in the test's own
// network namespace), and what a close request does in LAN mode.

#include "core/recording_format.h"
#include "core/start_options.h"
#include "platform/platform_error.h"
#include "platform/tludpcomponent.h"
#include "platform/udp_socket.h"
#include "record/recorder.h"
#include "testsupport/promised.h"
#include "testsupport/testsupport.h"
#include "testsupport/udp_sender.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

// A window listening on a free port of its own, its refresh stopped so the test reads the
// staleness count as the intake leaves it.
struct Listening {
    TForm1 form;
    quint16 port = freeUdpPort();
    UdpSender sender;
    explicit Listening(const QString& id = u"0"_s, const lan::SenderRule& senders = {}) {
        form.Timer1->stop();
        form.Timer2->stop();
        form.ComboBox_ID->setEditText(id);
        form.setLanSenders(senders);
        form.LUDP->Port = port;
        form.Button_connect_Eth->click();
    }
    // Sends the datagrams and waits until the last one has been read, taken in or not.
    bool sendAll(const QList<QByteArray>& datagrams) {
        for (const QByteArray& d : datagrams)
            if (!sender.send(port, d))
                return false;
        return spinUntil([&] { return form.lastDatagram() == datagrams.last(); }, 3000);
    }
};

// Where the window's socket listens, as the system reports it: "address:port".
QString boundAddress(const TForm1& form) {
    if (!form.LUDP->socket())
        return u"no socket"_s;
    return tavrena::test::boundAddress(form.LUDP->socket()->fd());
}

// What the board says of a port another program holds. On Windows: WSAEADDRINUSE in the
// system's own words (Windows' and Wine's differ; tst_record checks their form).
#ifdef Q_OS_WIN
const QString kPortHeld = u"Error on bind"_s + socketErrorSuffix(10048);
#else
const QString kPortHeld = u"Error on bind [98]: Address already in use"_s;
#endif

const QByteArray kA0 = "APL_00'01\"234AAAAAAAxx0";
const QByteArray kB0 = "BPL_00'05\"678-------xx0";

} // namespace

class TstLan : public QObject {
    Q_OBJECT
private slots:
    void receive_data();
    void receive();
    void listensAndDisablesControls();
    void emptyDatagramKeepsLink();
    void largeDatagramWhole();
    void portTakenThenFree();
    void senders_data();
    void senders();
    void strangerNamedThenTakesOver();
    void idMustBeOneCharacter_data();
    void idMustBeOneCharacter();
    void lanAtStartWaitsForPort();
    void notices_data();
    void notices();
    void defaultPort();
    void closeTable_data();
    void closeTable();
    void closeEndsProgram_data();
    void closeEndsProgram();
};

void TstLan::receive_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QList<QByteArray>>("datagrams");
    QTest::addColumn<QByteArray>("dataA");
    QTest::addColumn<QByteArray>("dataB");
    QTest::addColumn<bool>("taken"); // some datagram reset the staleness count

    using L = QList<QByteArray>;
    QTest::newRow("matching id") << u"0"_s << L{kA0} << kA0 << promised::startB << true;
    QTest::newRow("other id ignored")
        << u"0"_s << L{"APL_00'01\"234AAAAAAAxx1"} << promised::startA << promised::startB << false;
    QTest::newRow("22 bytes ignored")
        << u"0"_s << L{kA0.left(22)} << promised::startA << promised::startB << false;
    QTest::newRow("short datagram ignored")
        << u"0"_s << L{"A"} << promised::startA << promised::startB << false;
    QTest::newRow("CR LF kept") << u"0"_s << L{kA0 + "\r\n"} << kA0 + "\r\n"
                                << promised::startB << true;
    QTest::newRow("queued datagrams in order")
        << u"0"_s << L{"APL_00'01\"000AAAAAAAxx0", kB0, "APL_00'02\"000AAAAAAAxx0"}
        << QByteArray("APL_00'02\"000AAAAAAAxx0") << kB0 << true;
    QTest::newRow("first byte neither A nor B: taken, stored nowhere")
        << u"0"_s << L{"XPL_00'01\"234AAAAAAAxx0"} << promised::startA << promised::startB << true;
    QTest::newRow("letter id") << u"k"_s << L{"APL_00'01\"234AAAAAAAxxk"}
                               << QByteArray("APL_00'01\"234AAAAAAAxxk") << promised::startB
                               << true;
    QTest::newRow("c-caron typed: byte 0xE8 taken")
        << QStringLiteral("\u010d") << L{"APL_00'01\"234AAAAAAAxx\xe8"}
        << QByteArray("APL_00'01\"234AAAAAAAxx\xe8") << promised::startB << true;
    QTest::newRow("c-caron typed: its UTF-8 bytes ignored")
        << QStringLiteral("\u010d") << L{"APL_00'01\"234AAAAAAAxx\xc4\x8d"} << promised::startA
        << promised::startB << false;
}

void TstLan::receive() {
    QFETCH(QString, id);
    QFETCH(QList<QByteArray>, datagrams);
    QFETCH(QByteArray, dataA);
    QFETCH(QByteArray, dataB);
    QFETCH(bool, taken);

    Listening l(id);
    QVERIFY(l.form.LUDP->Connected());
    // 50 refresh ticks without a record (each re-arms the timer, stopped again after): a record
    // taken in brings the count back to 0.
    for (int tick = 0; tick < 50; ++tick)
        l.form.Timer1Timer(&l.form);
    l.form.Timer1->stop();
    QVERIFY(l.sendAll(datagrams));
    QCOMPARE(l.form.board().recordA(), dataA);
    QCOMPARE(l.form.board().recordB(), dataB);
    QCOMPARE(l.form.board().staleCount(), taken ? 0 : 50);
}

void TstLan::listensAndDisablesControls() {
    Listening l;
    QVERIFY(l.form.LUDP->Connected());
    // On every local address, so that a device on the network reaches it, not loopback only.
    QCOMPARE(boundAddress(l.form), u"0.0.0.0:%1"_s.arg(l.port));
    QCOMPARE(l.form.Links->Conn_mode(), LinkController::Mode::ETH);
    // Until the first record only the ID stays usable, to be corrected in place.
    const QList<QWidget*> controls = {l.form.ComboBox_port, l.form.Button_connect,
                                      l.form.Button_connect_Eth, l.form.ComboBox_ID};
    for (QWidget* w : controls)
        QCOMPARE(w->isEnabled(), w == l.form.ComboBox_ID);
    // From a datagram to the caption, with the refresh running.
    l.form.Timer1->start();
    QVERIFY(l.sender.send(l.port, kA0));
    QTRY_COMPARE(l.form.Label1->caption(), u"A 00'01\"234"_s);
    for (QWidget* w : controls)
        QVERIFY(!w->isEnabled());
    QCOMPARE(l.form.Label1->fontColor(), promised::yellow);
    QCOMPARE(l.form.Label_info->caption(),
             u"A dole sepnut|B dole sepnut|A horni sepnut|B horni sepnut|Start sepnut|"
             "Resert sepnut|Mod sepnut|"_s);
}

void TstLan::emptyDatagramKeepsLink() {
    Listening l;
    DialogAnswerer answer(u"OK"_s, 500);
    QVERIFY(l.sender.send(l.port, QByteArray()));
    spin(200);
    QVERIFY(l.sendAll({kA0}));
    QCOMPARE(l.form.board().recordA(), kA0);
    QVERIFY(l.form.LUDP->Connected());
    spin(400);
    QVERIFY2(!answer.seen().shown, qPrintable(answer.seen().text));
}

void TstLan::largeDatagramWhole() {
    Listening l;
    QByteArray big = kA0 + QByteArray(65000, 'q');
    QVERIFY(l.sendAll({big}));
    QCOMPARE(l.form.board().recordA().size(), big.size());
    QCOMPARE(l.form.board().recordA(), big);
}

void TstLan::portTakenThenFree() {
    // Another program holds the port: the dialog, and then the controls as they were, so
    // that a second click, once the port is free, connects.
    const quint16 port = freeUdpPort();
    auto other = std::make_unique<PortHolder>(port);
    QVERIFY(other->ok());
    TForm1 form;
    form.Timer1->stop();
    form.LUDP->Port = port;
    {
        DialogAnswerer answer(u"OK"_s);
        form.Button_connect_Eth->click();
        QVERIFY(answer.seen().shown);
        QCOMPARE(answer.seen().title, u"Information"_s);
        QCOMPARE(answer.seen().icon, QMessageBox::Information);
        QCOMPARE(answer.seen().text, kPortHeld);
        QCOMPARE(answer.seen().buttons, QStringList{u"OK"_s});
    }
    QVERIFY(!form.LUDP->Connected());
    QCOMPARE(form.Links->Conn_mode(), LinkController::Mode::None);
    for (QWidget* w :
         {static_cast<QWidget*>(form.ComboBox_port), static_cast<QWidget*>(form.ComboBox_ID),
          static_cast<QWidget*>(form.Button_connect),
          static_cast<QWidget*>(form.Button_connect_Eth)})
        QVERIFY2(w->isEnabled(), w->metaObject()->className());
    TCloseAction action = caFree;
    form.FormClose(&form, action);
    QCOMPARE(action, caFree);
    QVERIFY(!form.TimerQuit->isActive());

    other.reset();
    form.Button_connect_Eth->click();
    QVERIFY(form.LUDP->Connected());
    QCOMPARE(form.Links->Conn_mode(), LinkController::Mode::ETH);
    QVERIFY(!form.Button_connect_Eth->isEnabled());
    UdpSender sender;
    QVERIFY(sender.send(port, kA0));
    QVERIFY(spinUntil([&] { return form.board().recordA() == kA0; }, 3000));
}

void TstLan::senders_data() {
    QTest::addColumn<QString>("rule");      // --lan-from; empty: not given
    QTest::addColumn<QStringList>("sends"); // "FROM DATAGRAM", in order
    QTest::addColumn<QByteArray>("dataA");
    QTest::addColumn<int>("dropped");
    const QString one = u"APL_00'01\"000AAAAAAAxx0"_s;
    const QString two = u"APL_00'02\"000AAAAAAAxx0"_s;
    const QString three = u"APL_00'03\"000AAAAAAAxx0"_s;
    const auto from = [](const char* address, const QString& datagram) {
        return QString::fromLatin1(address) + u' ' + datagram;
    };
    QTest::newRow("the first sender holds the link")
        << QString() << QStringList{from("127.0.0.2", one), from("127.0.0.3", two)}
        << one.toLatin1() << 1;
    QTest::newRow("the holder goes on")
        << QString()
        << QStringList{from("127.0.0.2", one), from("127.0.0.3", two), from("127.0.0.2", three)}
        << three.toLatin1() << 1;
    QTest::newRow("another device ID is no sender")
        << QString()
        << QStringList{from("127.0.0.3", u"APL_00'09\"000AAAAAAAxx1"_s), from("127.0.0.2", one)}
        << one.toLatin1() << 0;
    QTest::newRow("--lan-from names the second")
        << u"127.0.0.3"_s << QStringList{from("127.0.0.2", one), from("127.0.0.3", two)}
        << two.toLatin1() << 1;
    QTest::newRow("--lan-from a range holding both")
        << u"127.0.0.0/30"_s
        << QStringList{from("127.0.0.2", one), from("127.0.0.3", two), from("127.0.0.5", three)}
        << two.toLatin1() << 1;
    QTest::newRow("--lan-from any")
        << u"any"_s << QStringList{from("127.0.0.2", one), from("127.0.0.3", two)} << two.toLatin1()
        << 0;
}

namespace {

// Whether a datagram sent from 127.0.0.2 arrives from there. Not under Wine, which sends every
// loopback datagram from 127.0.0.1 whatever address its socket was bound to.
bool secondLoopbackSenderKept() {
    const udp::SocketHandle socket = udp::openSocket();
    const quint16 port = freeUdpPort();
    QByteArray from;
    if (socket != udp::kNoSocket && udp::bindTo(socket, port, "127.0.0.1") &&
        udp::setNonBlocking(socket)) {
        UdpSender sender("127.0.0.2");
        if (sender.send(port, "x"))
            spinUntil(
                [&] {
                    char buffer[8];
                    QByteArray sent;
                    if (udp::receive(socket, buffer, sizeof buffer, &sent) > 0)
                        from = sent;
                    return !from.isEmpty();
                },
                3000);
    }
    udp::closeSocket(socket);
    return from == QByteArray("\x7f\x00\x00\x02", 4);
}

} // namespace

void TstLan::senders() {
    // The system's sender address reaches the gate: each datagram comes from its own address.
    if (!secondLoopbackSenderKept())
        QSKIP("a datagram from 127.0.0.2 arrives from another address here (Wine sends all "
              "loopback datagrams from 127.0.0.1); tst_netns sends from two hosts");
    QFETCH(QString, rule);
    QFETCH(QStringList, sends);
    QFETCH(QByteArray, dataA);
    QFETCH(int, dropped);
    lan::SenderRule senders;
    if (!rule.isEmpty()) {
        QString problem;
        senders = lan::parseSenderRule(rule, &problem).value();
    }
    Listening l(u"0"_s, senders);
    QVERIFY(l.form.LUDP->Connected());
    for (const QString& send : sends) {
        UdpSender sender(send.section(u' ', 0, 0).toLatin1().constData());
        const QByteArray datagram = send.section(u' ', 1).toLatin1();
        QVERIFY2(sender.send(l.port, datagram), qPrintable(send));
        QVERIFY(spinUntil([&] { return l.form.lastDatagram() == datagram; }, 3000));
    }
    QCOMPARE(l.form.board().recordA(), dataA);
    QCOMPARE(l.form.lanSenders().dropped(), quint64(dropped));
}

void TstLan::strangerNamedThenTakesOver() {
    // A stranger's records do not move a live board: they are named with their count in
    // red where the switch line goes, and once on standard error. Once the device has been
    // silent and the lanes grey for a while, the stranger's records are taken (a device
    // restarted with a new address).
    if (!secondLoopbackSenderKept())
        QSKIP("a datagram from 127.0.0.2 arrives from another address here (Wine sends all "
              "loopback datagrams from 127.0.0.1); tst_netns sends from two hosts");
    const ChildResult r = runChild(u"two-senders"_s, 40000);
    QVERIFY2(r.finished && !r.crashed && r.exitCode == 0, r.output.constData());
    // Windows ends the child's lines with CR LF.
    const QString out = QString::fromUtf8(r.output).remove(u'\r');
    QVERIFY2(out.contains(u"notice: LAN: zahozena data z cizí adresy 127.0.0.3 (5×), beru jen "
                          u"z 127.0.0.2\n"_s),
             qPrintable(out));
    QVERIFY2(out.contains(u"notice colour: #ff0000\n"_s), qPrintable(out));
    const qsizetype flood = out.indexOf(u"notice changes during a flood: "_s);
    QVERIFY2(flood >= 0, qPrintable(out));
    const int changes = out.mid(flood + 31).section(u'\n', 0, 0).toInt();
    QVERIFY2(changes >= 1 && changes <= 3, qPrintable(out));
    QVERIFY2(out.contains(u"lane A: A 00'01\"234\n"_s), qPrintable(out));
    QCOMPARE(out.count(u"tavrena: LAN records taken from 127.0.0.2\n"_s), 1);
    QCOMPARE(out.count(u"tavrena: LAN datagrams from 127.0.0.3 dropped: records are taken "
                       u"from 127.0.0.2 (--lan-from names the senders)\n"_s),
             1);
    QCOMPARE(out.count(u"tavrena: LAN records taken from 127.0.0.3\n"_s), 1);
    const qsizetype at = out.indexOf(u"taken over after "_s);
    QVERIFY2(at >= 0, qPrintable(out));
    const int ms = out.mid(at + 17).section(u' ', 0, 0).toInt();
    // Taken over after the lanes had been grey a while, not at once; a stranger still
    // dropped a long time after would be a fault too.
    QVERIFY2(ms >= 2000 && ms <= 15000, qPrintable(out));
    QVERIFY2(out.contains(u"lane A afterwards: A 00'09\"999\n"_s), qPrintable(out));
}

void TstLan::idMustBeOneCharacter_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("01") << u"01"_s;
    QTest::newRow("10") << u"10"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("blank and 0") << u" 0"_s;
    QTest::newRow("o-slash: no byte of the set") << QStringLiteral("\u00f8");
    QTest::newRow("outside the BMP") << QStringLiteral("\U0001F600");
}

void TstLan::idMustBeOneCharacter() {
    // An ID that no datagram's one byte could match opens nothing and says so.
    QFETCH(QString, id);
    TForm1 form;
    form.Timer1->stop();
    form.LUDP->Port = freeUdpPort();
    form.ComboBox_ID->setEditText(id);
    DialogAnswerer answer(u"OK"_s);
    form.Button_connect_Eth->click();
    QVERIFY(answer.seen().shown);
    // Information with OK only, not the event loop's error dialog.
    QCOMPARE(answer.seen().icon, QMessageBox::Information);
    QCOMPARE(answer.seen().text, u"Device ID must be one character."_s);
    QVERIFY(!form.LUDP->Connected());
    QCOMPARE(form.Links->Conn_mode(), LinkController::Mode::None);
    QVERIFY(form.Button_connect_Eth->isEnabled());
    QVERIFY(form.ComboBox_ID->isEnabled());
}

void TstLan::lanAtStartWaitsForPort() {
    // Started with --lan while another program holds the port: no dialog, a notice where
    // the switch line goes and one line on standard error, and once the port is free the
    // board listens by itself and shows records.
    const ChildResult r = runChild(u"lan-at-start"_s, 30000);
    QVERIFY2(r.finished && !r.crashed && r.exitCode == 0, r.output.constData());
    const QString out = QString::fromUtf8(r.output);
    QVERIFY2(out.contains(u"dialog: none"_s), qPrintable(out));
    QCOMPARE(out.count(u"tavrena: cannot listen on UDP port "_s), 1);
    QVERIFY2(out.contains(u": "_s + kPortHeld + u"; trying again every 2 s"_s), qPrintable(out));
    QVERIFY2(out.contains(u"tavrena: listening on UDP port "_s), qPrintable(out));
    QVERIFY2(out.contains(u"notice: Nelze poslouchat na UDP portu "_s) &&
                 out.contains(u"("_s + kPortHeld + u"), zkouším znovu každé 2 s"_s),
             qPrintable(out));
    QVERIFY2(out.contains(u"controls while waiting: disabled"_s), qPrintable(out));
    QVERIFY2(out.contains(u"notice afterwards: none"_s), qPrintable(out));
    const qsizetype at = out.indexOf(u"shown after "_s);
    QVERIFY2(at >= 0, qPrintable(out));
    const int ms = out.mid(at + 12).section(u' ', 0, 0).toInt();
    QVERIFY2(ms <= 3000, qPrintable(out));
}

void TstLan::notices_data() {
    QTest::addColumn<QByteArray>("datagram"); // sent every 50 ms; empty: none
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("notice"); // %1: the port
    QTest::newRow("nothing comes")
        << QByteArray() << u"silent"_s << u"Na UDP port %1 nepřichází žádná data (čekám na ID 3)"_s;
    QTest::newRow("another device's ID") << QByteArray("APL_00'01\"234AAAAAAAxx1") << u"other-id"_s
                                         << u"Žádná data s ID 3, přichází ID 1 z 127.0.0.1"_s;
}

void TstLan::notices() {
    // Listening with nothing to show: the switch line's place says why, in the picture and in
    // /state's link; the ID box stays usable, and typing the ID heard brings the records and
    // gives the place back to the switch line.
    QFETCH(QByteArray, datagram);
    QFETCH(QString, state);
    QFETCH(QString, notice);
    Listening l(u"3"_s);
    QVERIFY(l.form.LUDP->Connected());
    l.form.Timer1->start();
    QTimer sending;
    QObject::connect(&sending, &QTimer::timeout, [&] { l.sender.send(l.port, datagram); });
    if (!datagram.isEmpty())
        sending.start(50);
    const QString expected = notice.arg(l.port);
    QVERIFY2(
        spinUntil([&] { return l.form.picture().current().info.text == expected; }, scaledMs(3000)),
        qPrintable(l.form.picture().current().info.text));
    QCOMPARE(l.form.picture().current().info.color, colour::red);
    QCOMPARE(l.form.picture().current().link.kind, u"lan"_s);
    QCOMPARE(l.form.picture().current().link.state, state);
    QCOMPARE(l.form.picture().current().link.detail, expected);
    QVERIFY(l.form.ComboBox_ID->isEnabled());
    if (datagram.isEmpty())
        return;
    l.form.ComboBox_ID->setEditText(u"1"_s);
    QVERIFY(spinUntil([&] { return l.form.board().recordA() == datagram; }, scaledMs(3000)));
    QVERIFY(spinUntil([&] { return !l.form.picture().current().info.text.startsWith(u"Žádná"_s); },
                      scaledMs(1000)));
    QCOMPARE(l.form.picture().current().link.state, u"live"_s);
    QVERIFY(!l.form.ComboBox_ID->isEnabled());
}

void TstLan::defaultPort() {
    {
        const PortHolder probe(8654);
        if (!probe.ok())
            QSKIP("UDP port 8654 is in use on this machine");
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lan.rec"_s);
    QString error;
    std::unique_ptr<Recorder> recorder = Recorder::open(path, error);
    QVERIFY2(recorder, qPrintable(error));
    TForm1 form;
    form.Timer1->stop();
    form.setRecorder(recorder.get());
    form.Button_connect_Eth->click();
    QVERIFY(form.LUDP->Connected());
    QCOMPARE(boundAddress(form), u"0.0.0.0:8654"_s);
    UdpSender sender;
    QVERIFY(sender.send(8654, kB0));
    QVERIFY(spinUntil([&] { return form.board().recordB() == kB0; }, 3000));
    // The recording names the link whole: its port and the device ID it listens for.
    form.setRecorder(nullptr);
    recorder.reset();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString why;
    const std::optional<recording::Header> header =
        recording::parseHeader(file.readLine().trimmed(), why);
    QVERIFY2(header, qPrintable(why));
    QCOMPARE(header->link, "LAN:8654,id=0"_ba);
}

void TstLan::closeTable_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("first"); // close action of the first request
    QTest::addColumn<bool>("quitTimer");
    QTest::addColumn<int>("second"); // of a second request
    QTest::newRow("no link") << u"none"_s << int(caFree) << false << int(caFree);
    QTest::newRow("LAN with socket: deferred") << u"eth"_s << int(caNone) << true << int(caFree);
    QTest::newRow("LAN without socket") << u"eth-failed"_s << int(caFree) << false << int(caFree);
}

void TstLan::closeTable() {
    QFETCH(QString, mode);
    QFETCH(int, first);
    QFETCH(bool, quitTimer);
    QFETCH(int, second);
    TForm1 form;
    const quint16 port = freeUdpPort();
    PortHolder other(mode == u"eth-failed"_s ? port : 0);
    form.LUDP->Port = port;
    if (mode != u"none"_s) {
        DialogAnswerer answer(u"OK"_s, 1000);
        form.Button_connect_Eth->click();
        QCOMPARE(answer.seen().shown, mode == u"eth-failed"_s);
    }
    TCloseAction action = caFree;
    form.FormClose(&form, action);
    QCOMPARE(int(action), first);
    QCOMPARE(form.TimerQuit->isActive(), quitTimer);
    QVERIFY(!form.LUDP->Connected());
    action = caFree;
    form.FormClose(&form, action);
    QCOMPARE(int(action), second);
}

void TstLan::closeEndsProgram_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("minMs"); // from the first close request to the end
    QTest::addColumn<int>("maxMs");
    QTest::newRow("no link: Konec ends at once") << u"konec-none"_s << 0 << 150;
    QTest::newRow("LAN: deferred by one quit interval") << u"konec-eth"_s << 180 << 600;
    QTest::newRow("LAN: second request ends at once") << u"konec-eth-twice"_s << 0 << 150;
    QTest::newRow("LAN without socket ends at once") << u"konec-eth-failed"_s << 0 << 150;
    QTest::newRow("close box in LAN mode: deferred") << u"closebox-eth"_s << 180 << 600;
}

void TstLan::closeEndsProgram() {
    if (underEmulator())
        QSKIP("times the end of the program, which an emulator does not keep");
    QFETCH(QString, scenario);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    const ChildResult r = runChild(scenario);
    QVERIFY2(r.finished && !r.crashed, r.output.constData());
    QCOMPARE(r.exitCode, 0);
    const int at = r.output.indexOf("ended after ");
    QVERIFY2(at >= 0, r.output.constData());
    const int ms = r.output.mid(at + 12).split(' ').first().toInt();
    QVERIFY2(ms >= minMs && ms <= maxMs, r.output.constData());
    if (scenario == u"konec-eth"_s || scenario == u"closebox-eth"_s)
        QVERIFY2(r.output.contains("still open, socket closed"), r.output.constData());
}

namespace {

// The board started with --lan while its port is held for four and a half seconds (three
// attempts), then free; records are sent every 50 ms from then on.
int lanAtStart() {
    TForm1 form;
    RecordingTone tone;
    form.setTone(&tone);
    const quint16 port = freeUdpPort();
    auto holder = std::make_unique<PortHolder>(port);
    form.LUDP->Port = port;
    DialogAnswerer answer(u"OK"_s, 20000);
    StartOptions options;
    options.lan = true;
    form.startAsAsked(options, nullptr);
    spin(4500);
    std::printf("notice: %s\n", form.Label_info->caption().toUtf8().constData());
    std::printf("controls while waiting: %s\n",
                form.Button_connect_Eth->isEnabled() || form.Button_connect->isEnabled()
                    ? "enabled"
                    : "disabled");
    std::fflush(stdout);
    holder.reset();
    QElapsedTimer clock;
    clock.start();
    UdpSender sender;
    QTimer sending;
    QObject::connect(&sending, &QTimer::timeout, [&] { sender.send(port, kA0); });
    sending.start(50);
    const bool shown =
        spinUntil([&] { return form.Label1->caption() == u"A 00'01\"234"_s; }, 15000);
    std::printf("shown after %lld ms%s\n", static_cast<long long>(clock.elapsed()),
                shown ? "" : " (never)");
    std::printf("notice afterwards: %s\n",
                form.Label_info->caption().startsWith(u"Nelze"_s) ? "still" : "none");
    std::printf("dialog: %s\n",
                answer.seen().shown ? answer.seen().text.toUtf8().constData() : "none");
    std::fflush(stdout);
    return 0;
}

// The device at 127.0.0.2 sends lane A's record every 50 ms; a stranger at 127.0.0.3 sends
// five of its own. Then the device stops, and once the lanes are grey the stranger sends
// every 100 ms until its record shows.
int twoSenders() {
    TForm1 form;
    RecordingTone tone;
    form.setTone(&tone);
    form.LUDP->Port = freeUdpPort();
    form.show();
    form.Button_connect_Eth->click();
    const quint16 port = form.LUDP->Port;
    UdpSender device("127.0.0.2");
    UdpSender stranger("127.0.0.3");
    QTimer sending;
    QObject::connect(&sending, &QTimer::timeout, [&] { device.send(port, kA0); });
    sending.start(50);
    if (!spinUntil([&] { return form.Label1->caption() == u"A 00'01\"234"_s; }, 5000))
        return 3;
    const QByteArray strange = "APL_00'09\"999-------xx0";
    for (int i = 0; i < 5; ++i)
        stranger.send(port, strange);
    spinUntil([&] { return form.lanSenders().dropped() == 5; }, 5000);
    // The counts follow at most once a second.
    spinUntil([&] { return form.Label_info->caption().contains(u"(5×)"_s); }, 5000);
    std::printf("notice: %s\n", form.Label_info->caption().toUtf8().constData());
    std::printf("notice colour: %s\n", form.Label_info->fontColor().name().toUtf8().constData());
    std::printf("lane A: %s\n", form.Label1->caption().toUtf8().constData());
    // A flood from the stranger (one datagram every 5 ms for 2 s): the notice's counts
    // change at most once a second, not at every tick.
    {
        QTimer flood;
        QObject::connect(&flood, &QTimer::timeout, [&] { stranger.send(port, strange); });
        int changes = 0;
        QString seen = form.Label_info->caption();
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (form.Label_info->caption() != seen) {
                seen = form.Label_info->caption();
                ++changes;
            }
        });
        flood.start(5);
        look.start(5);
        spin(2000);
        std::printf("notice changes during a flood: %d\n", changes);
    }
    std::fflush(stdout);
    sending.stop();
    if (!spinUntil([&] { return form.board().alertHeld(); }, 10000))
        return 4;
    QElapsedTimer grey;
    grey.start();
    QObject::disconnect(&sending, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(&sending, &QTimer::timeout, [&] { stranger.send(port, strange); });
    sending.start(100);
    const bool taken = spinUntil([&] { return form.board().recordA() == strange; }, 20000);
    std::printf("taken over after %lld ms%s\n", static_cast<long long>(grey.elapsed()),
                taken ? "" : " (never)");
    spinUntil([&] { return form.Label1->caption() == u"A 00'09\"999"_s; }, 2000);
    std::printf("lane A afterwards: %s\n", form.Label1->caption().toUtf8().constData());
    std::fflush(stdout);
    std::fflush(stderr);
    return 0;
}

int child(const QString& scenario) {
    if (scenario == u"lan-at-start"_s)
        return lanAtStart();
    if (scenario == u"two-senders"_s)
        return twoSenders();
    auto* form = new TForm1;
    form->setAttribute(Qt::WA_DeleteOnClose);
    const quint16 port = freeUdpPort();
    auto* holder = new PortHolder(scenario == u"konec-eth-failed"_s ? port : 0);
    form->LUDP->Port = port;
    form->show();
    QElapsedTimer clock;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] {
        std::printf("ended after %lld ms\n", static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
    });
    DialogAnswerer answer(u"OK"_s, 1000);
    QTimer::singleShot(50, [&] {
        if (scenario != u"konec-none"_s)
            form->Button_connect_Eth->click();
        clock.start();
        if (scenario.startsWith(u"closebox"_s))
            form->close();
        else
            form->BitBtn_close->click();
        if (scenario == u"konec-eth-twice"_s)
            QTimer::singleShot(20, [&] {
                clock.restart();
                form->BitBtn_close->click();
            });
        QTimer::singleShot(100, [&] {
            if (form->isVisible() && !form->LUDP->Connected())
                std::puts("still open, socket closed");
        });
    });
    QTimer::singleShot(5000, [] { std::exit(7); });
    const int rc = QApplication::exec();
    delete holder;
    return rc;
}

} // namespace

TAVRENA_TEST_MAIN(TstLan, child)
#include "tst_lan.moc"
