// The web feed on its own: the JSON it makes of a picture, its routes, its limits (header
// size, request time, client count), its stream of pictures to fast and slow readers, and
// a port that is taken. The feed runs in this process on a free port; clients are plain
// TCP sockets, so every byte on the wire is seen.

#include "core/board_picture.h"
#include "core/start_options.h"
#include "feed/feed_json.h"
#include "feed/feed_page.h"
#include "feed/feed_thread.h"
#include "feed/web_feed.h"
#include "testsupport/feed_load.h"
#include "testsupport/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Q_DECLARE_METATYPE(tavrena::Picture)

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

// A client that keeps everything it receives, and whether the server closed on it.
struct Client {
    QTcpSocket socket;
    QByteArray received;
    bool closed = false;

    // From `from` (another loopback address, 127.0.0.2 and on, is another client's), with a
    // receive buffer of `receiveBuffer` bytes when that is above 0.
    explicit Client(quint16 port, bool reading = true, const QHostAddress& from = {},
                    int receiveBuffer = 0) {
        if (reading)
            QObject::connect(&socket, &QTcpSocket::readyRead,
                             [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        if (!from.isNull() || receiveBuffer > 0) {
            socket.bind(from.isNull() ? QHostAddress(QHostAddress::LocalHost) : from);
            if (receiveBuffer > 0) // before the connection, so that its window is small
                ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
                             sizeof receiveBuffer);
        }
        socket.connectToHost(QHostAddress::LocalHost, port);
        spinUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; }, 3000);
    }
    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& bytes) {
        socket.write(bytes);
        socket.flush();
    }
    // The status code of the first response, once its header has come; 0 if none.
    int status(int waitMs = 3000) {
        spinUntil([this] { return received.contains("\r\n\r\n") || closed; }, waitMs);
        const QRegularExpressionMatch m =
            QRegularExpression(u"^HTTP/1\\.1 (\\d{3}) "_s).match(QString::fromLatin1(received));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }
    QByteArray header(const QByteArray& name) const {
        const QByteArray head = received.left(received.indexOf("\r\n\r\n"));
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }
    // The body of a response with a Content-Length, once all of it has come.
    QByteArray body(int waitMs = 3000) {
        status(waitMs);
        const qsizetype start = received.indexOf("\r\n\r\n") + 4;
        const qsizetype length = header("Content-Length").toLongLong();
        spinUntil([&] { return received.size() >= start + length || closed; }, waitMs);
        return received.mid(start, length);
    }
    // The status of every whole answer received so far, in order.
    QList<int> statuses() const {
        QList<int> out;
        qsizetype at = 0;
        while (received.mid(at, 9).startsWith("HTTP/1.1 ")) {
            const qsizetype end = received.indexOf("\r\n\r\n", at);
            if (end < 0)
                break;
            const QByteArray head = received.mid(at, end - at).toLower();
            const qsizetype field = head.indexOf("\r\ncontent-length:");
            const qsizetype length =
                field < 0 ? 0
                          : head.mid(field + 17, head.indexOf('\r', field + 2) - field - 17)
                                .trimmed()
                                .toLongLong();
            if (received.size() < end + 4 + length)
                break;
            out << received.mid(at + 9, 3).toInt();
            at = end + 4 + length;
        }
        return out;
    }
    // The newest picture received whole on a stream, though more may have come after it;
    // empty while there is none.
    QJsonObject newestWhole() const {
        const QByteArray whole = received.left(received.lastIndexOf('\n') + 1);
        const qsizetype at = whole.lastIndexOf("data: ");
        const qsizetype end = at < 0 ? -1 : whole.indexOf('\n', at);
        return end < 0 ? QJsonObject()
                       : QJsonDocument::fromJson(whole.mid(at + 6, end - at - 6)).object();
    }
    // The last picture received whole on a stream; empty while there is none.
    QJsonObject lastEvent() const {
        const qsizetype at = received.lastIndexOf("data: ");
        const qsizetype end = at < 0 ? -1 : received.indexOf('\n', at);
        return end < 0 ? QJsonObject()
                       : QJsonDocument::fromJson(received.mid(at + 6, end - at - 6)).object();
    }
    // The pictures received on a stream, parsed.
    QList<QJsonObject> events() const {
        QList<QJsonObject> out;
        for (const QByteArray& line : received.split('\n'))
            if (line.startsWith("data: "))
                out << QJsonDocument::fromJson(line.mid(6)).object();
        return out;
    }
};

QByteArray get(const QByteArray& path, const QByteArray& method = "GET") {
    return method + ' ' + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

// A client that takes `bytes` every `everyMs` and no more: its socket reads no further ahead,
// and its receive buffer is small, so that what waits for it waits on the feed's side.
struct SlowReader : Client {
    QTimer tick;
    SlowReader(quint16 port, int bytes, int everyMs, const QHostAddress& from = {})
        : Client(port, false, from, 2048) {
        socket.setReadBufferSize(bytes);
        QObject::connect(&tick, &QTimer::timeout, [this, bytes] {
            if (socket.isOpen())
                received += socket.read(bytes);
        });
        // What the socket read before the end is the client's too.
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] {
            if (socket.isOpen())
                received += socket.readAll();
        });
        tick.start(everyMs);
    }
};

// Loopback address 127.0.0.n: the feed takes each as another client's.
QHostAddress loopback(int n) {
    return QHostAddress(quint32(0x7F000000 + n));
}

Picture racePicture(int ms) {
    Picture p;
    p.a = {u"A 00'%1\"%2"_s.arg(ms / 1000, 2, 10, QChar(u'0')).arg(ms % 1000, 3, 10, QChar(u'0')),
           0xFFFF00,
           0x000000,
           true,
           {}};
    p.b = {u"B 00'00\"000"_s, 0x00FF00, 0x000000, true, {}};
    p.info = {u"Reset Start"_s, 0xC0C0C0};
    return p;
}

// How often this process's thread named `name` has waited (for a timer, a socket or a lock)
// so far: each wait ends in one wake-up. -1 without such a thread.
qint64 waitsOfThread(const QByteArray& name) {
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + u"/comm"_s));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile status(tasks.filePath(task + u"/status"_s));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                return line.mid(24).trimmed().toLongLong();
    }
    return -1;
}

// A feed on a free port of this machine's loopback.
struct FeedFixture {
    BoardPicture picture;
    WebFeed feed;
    QString error;
    explicit FeedFixture(FeedLimits limits = {}) : feed(picture, limits) {
        picture.show(racePicture(0));
        error = feed.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return feed.port(); }
};

} // namespace

class TstFeed : public QObject {
    Q_OBJECT
private slots:
    void json_data();
    void json();
    void jsonParsesBack();
    void routes_data();
    void routes();
    void pageLoadsNothingFromElsewhere();
    void pageCarriesThePictureOfTheMoment();
    void webOptionListensWhereAsked_data();
    void webOptionListensWhereAsked();
    void fontIsTheSystemsNarrowBold();
    void headerLimit_data();
    void headerLimit();
    void incompleteRequestDropped_data();
    void incompleteRequestDropped();
    void requestsOnOneConnection_data();
    void requestsOnOneConnection();
    void bodyFloodClosedUnread_data();
    void bodyFloodClosedUnread();
    void resetWithRequestsWaiting_data();
    void resetWithRequestsWaiting();
    void clientLimit();
    void oneAddressLocksNobodyOut();
    void fullFeedMakesRoomForNewcomer();
    void streamSendsEachChangeOnce();
    void streamMessagesHeldApart();
    void firstChangeAfterQuietNotHeld();
    void slowReaderGetsNewestNotQueue();
    void slowReaderStaysCurrent();
    void stalledStreamClosed();
    void streamClientThatSendsClosed_data();
    void streamClientThatSendsClosed();
    void largeAnswerToSlowReaderWhole_data();
    void largeAnswerToSlowReaderWhole();
    void streamHeartbeat();
    void quietStreamLetsTheFeedSleep();
    void clientInputNeverReachesOthers();
    void portInUse();
};

void TstFeed::json_data() {
    QTest::addColumn<Picture>("picture");
    QTest::addColumn<QByteArray>("expected");

    Picture start;
    start.a = {u"A 00'05\"123"_s, 0xFFFF00, 0x000000, true, {}};
    start.b = {u"B 00'00\"000"_s, 0x00FF00, 0x000000, true, {}};
    start.info = {u"Reset"_s, 0xC0C0C0};
    QTest::newRow("plain race, quote in the caption")
        << start
        << QByteArray(
               R"({"A":{"text":"A 00'05\"123","color":"#ffff00","background":"#000000",)"
               R"("visible":true,"state":"idle","ms":null},"B":{"text":"B 00'00\"000","color":"#00ff00",)"
               R"("background":"#000000","visible":true,"state":"idle","ms":null},)"
               R"("info":{"text":"Reset","color":"#c0c0c0"})"
               R"(,"link":{"kind":"none","state":"closed","detail":""}})");

    Picture control = start;
    control.a.text = QString::fromLatin1("\x01\t\n\r\x1f\x7f \\/", 9);
    control.a.text[0] = QChar(0); // a NUL byte is a character too
    control.b.visible = false;
    control.b.color = 0x808080;
    control.info = {QString(), 0xFF0000};
    QTest::newRow("control characters, backslash, hidden lane, grey, red line")
        << control
        << QByteArray(
               R"({"A":{"text":"\u0000\t\n\r\u001f\u007f \\/","color":"#ffff00",)"
               R"("background":"#000000","visible":true,"state":"idle","ms":null},"B":{"text":"B 00'00\"000",)"
               R"("color":"#808080","background":"#000000","visible":false,"state":"idle","ms":null},)"
               R"("info":{"text":"","color":"#ff0000"})"
               R"(,"link":{"kind":"none","state":"closed","detail":""}})");

    Picture high = start;
    // Bytes 0x80-0xFF as the window maps them: here U+0080, U+00A0, U+010D and U+00FF.
    high.a.text = QString(QChar(0x80)) + QChar(0xA0) + QChar(0x10D) + QChar(0xFF);
    high.a.color = 0x010203;
    high.a.background = 0xFF000000 | 0x0A0B0C; // bits above the colour are not a colour
    QTest::newRow("high bytes as UTF-8, small and masked colours")
        << high
        << QByteArray("{\"A\":{\"text\":\"\xC2\x80\xC2\xA0\xC4\x8D\xC3\xBF\",\"color\":"
                      "\"#010203\",\"background\":\"#0a0b0c\",\"visible\":true,\"state\":\"idle\","
                      "\"ms\":null},"
                      "\"B\":{\"text\":\"B 00'00\\\"000\",\"color\":\"#00ff00\","
                      "\"background\":\"#000000\",\"visible\":true,\"state\":\"idle\",\"ms\":null},"
                      "\"info\":{\"text\":\"Reset\",\"color\":\"#c0c0c0\"},"
                      "\"link\":{\"kind\":\"none\",\"state\":\"closed\",\"detail\":\"\"}}");

    Picture states = start;
    states.a.status = {LaneState::Running, 5123};
    states.b.status = {LaneState::FalseStart, 0};
    QTest::newRow("lane states and times")
        << states
        << QByteArray(R"({"A":{"text":"A 00'05\"123","color":"#ffff00","background":"#000000",)"
                      R"("visible":true,"state":"running","ms":5123},"B":{"text":"B 00'00\"000",)"
                      R"("color":"#00ff00","background":"#000000","visible":true,)"
                      R"("state":"false start","ms":0},"info":{"text":"Reset","color":"#c0c0c0"},)"
                      R"("link":{"kind":"none","state":"closed","detail":""}})");

    // What the link is doing rides along, its notice in the board's own words.
    Picture waiting = start;
    waiting.link = {u"lan"_s, u"other-id"_s, u"ID 3 \"wanted\", ID 1 heard"_s};
    QTest::newRow("the link's state")
        << waiting
        << QByteArray(
               R"({"A":{"text":"A 00'05\"123","color":"#ffff00","background":"#000000",)"
               R"("visible":true,"state":"idle","ms":null},"B":{"text":"B 00'00\"000",)"
               R"("color":"#00ff00","background":"#000000","visible":true,"state":"idle",)"
               R"("ms":null},"info":{"text":"Reset","color":"#c0c0c0"},"link":{"kind":"lan",)"
               R"("state":"other-id","detail":"ID 3 \"wanted\", ID 1 heard"}})");
}

void TstFeed::json() {
    QFETCH(Picture, picture);
    QFETCH(QByteArray, expected);
    QCOMPARE(pictureJson(picture), expected);
    QCOMPARE(pictureEvent(picture), "data: " + expected + "\n\n");
}

void TstFeed::jsonParsesBack() {
    // Every character a byte can become survives a JSON parser unchanged.
    QString all;
    for (int c = 0; c < 0x100; ++c)
        all += QChar(c);
    all += QChar(0x10D);
    all += QChar(0x2018);
    Picture p = racePicture(5123);
    p.a.text = all;
    p.info.text = u"\"\\</script>"_s;
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(pictureJson(p), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(o["A"_L1]["text"_L1].toString(), all);
    QCOMPARE(o["info"_L1]["text"_L1].toString(), p.info.text);
    QVERIFY(!pictureEvent(p).chopped(2).contains('\n')); // one line of the stream
}

void TstFeed::routes_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("hasBody");
    QTest::newRow("page") << "GET"_ba
                          << "/"_ba << 200 << "text/html; charset=utf-8"_ba << true;
    QTest::newRow("page with query")
        << "GET"_ba
        << "/?bg=transparent&lane=A&delay=2"_ba << 200 << "text/html; charset=utf-8"_ba << true;
    QTest::newRow("page, HEAD") << "HEAD"_ba
                                << "/"_ba << 200 << "text/html; charset=utf-8"_ba << false;
    QTest::newRow("test page") << "GET"_ba
                               << "/test?bg=%2300ff00&layout=bar"_ba << 200
                               << "text/html; charset=utf-8"_ba << true;
    QTest::newRow("state") << "GET"_ba
                           << "/state"_ba << 200 << "application/json"_ba << true;
    QTest::newRow("state, HEAD") << "HEAD"_ba
                                 << "/state"_ba << 200 << "application/json"_ba << false;
    QTest::newRow("POST") << "POST"_ba
                          << "/"_ba << 405 << "text/plain; charset=utf-8"_ba << true;
    QTest::newRow("PUT state") << "PUT"_ba
                               << "/state"_ba << 405 << "text/plain; charset=utf-8"_ba << true;
    QTest::newRow("DELETE") << "DELETE"_ba
                            << "/state"_ba << 405 << "text/plain; charset=utf-8"_ba << true;
    QTest::newRow("OPTIONS") << "OPTIONS"_ba
                             << "/"_ba << 405 << "text/plain; charset=utf-8"_ba << true;
    QTest::newRow("unknown path") << "GET"_ba
                                  << "/admin"_ba << 404 << "text/plain; charset=utf-8"_ba << true;
    QTest::newRow("below state") << "GET"_ba
                                 << "/state/x"_ba << 404 << "text/plain; charset=utf-8"_ba << true;
    QTest::newRow("dot segments") << "GET"_ba
                                  << "/../../etc/passwd"_ba << 404 << "text/plain; charset=utf-8"_ba
                                  << true;
}

void TstFeed::routes() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(bool, hasBody);
    FeedFixture f;
    QVERIFY2(f.error.isEmpty(), qPrintable(f.error));
    Client c(f.port());
    c.send(get(path, method));
    QCOMPARE(c.status(), status);
    QCOMPARE(c.header("Content-Type"), type);
    if (status == 405)
        QCOMPARE(c.header("Allow"), "GET, HEAD"_ba);
    const qsizetype length = c.header("Content-Length").toLongLong();
    if (!hasBody) {
        QVERIFY(length > 0); // HEAD tells the length of what GET would send
        spin(100);
        QCOMPARE(c.received.size(), c.received.indexOf("\r\n\r\n") + 4);
        return;
    }
    const QByteArray body = c.body();
    QCOMPARE(body.size(), length);
    if (path == "/state" && status == 200) {
        const QJsonObject o = QJsonDocument::fromJson(body).object();
        QCOMPARE(o["A"_L1]["text"_L1].toString(), u"A 00'00\"000"_s);
        QCOMPARE(o["B"_L1]["color"_L1].toString(), u"#00ff00"_s);
        QCOMPARE(o["info"_L1]["text"_L1].toString(), u"Reset Start"_s);
    }
    // The connection stays for the next request.
    c.received.clear();
    c.send(get("/state"));
    QCOMPARE(c.status(), 200);
}

void TstFeed::pageLoadsNothingFromElsewhere() {
    // The pages a board serves ask only the board; the file page only the board it is told of
    // (ahead of the paths, "board + "), never another host.
    for (const PageKind kind : {PageKind::Board, PageKind::Test, PageKind::File}) {
        QString page = QString::fromUtf8(feedPage(pictureJson(racePicture(0)), kind));
        QVERIFY(page.startsWith(u"<!DOCTYPE html>"_s));
        if (kind == PageKind::File) {
            QCOMPARE(page.count(QString::fromLatin1(kOverlayBoard)), 1);
            page.remove(QString::fromLatin1(kOverlayBoard));
        }
        // Nothing from another host: no scheme, no protocol-relative address, no import.
        QVERIFY(!page.contains(u"http:"_s, Qt::CaseInsensitive));
        QVERIFY(!page.contains(u"https:"_s, Qt::CaseInsensitive));
        QVERIFY(!page.contains(u"@import"_s, Qt::CaseInsensitive));
        const QRegularExpression urls(
            u"(?:src|href|url\\(|EventSource\\(|fetch\\()\\s*=?\\s*(?:board \\+ )?\"([^\"]*)\""_s);
        QStringList seen;
        for (const auto& m : urls.globalMatch(page))
            seen << m.captured(1);
        seen.sort();
        seen.removeDuplicates();
        QCOMPARE(seen, (QStringList{u"/events"_s, u"/font.ttf"_s}));
        // Every fetch is one of those.
        QCOMPARE(page.count(u"fetch("_s), 2);
    }
}

void TstFeed::pageCarriesThePictureOfTheMoment() {
    // The page opens with the picture of the moment it was asked for, not empty until the
    // stream's first message: a page read as soon as it has loaded shows the board.
    FeedFixture f;
    Picture p = racePicture(4321);
    p.info.text = u"</script><script>alert(1)</script>"_s;
    f.picture.show(p);
    spin(50);
    Client c(f.port());
    c.send(get("/"));
    const QByteArray page = c.body();
    const QRegularExpression embedded(
        u"<script id=\"picture\" type=\"application/json\">(.*?)</script>"_s);
    const QRegularExpressionMatch m = embedded.match(QString::fromUtf8(page));
    QVERIFY2(m.hasMatch(), page.right(400).constData());
    const QJsonObject o = QJsonDocument::fromJson(m.captured(1).toUtf8()).object();
    QCOMPARE(o["A"_L1]["text"_L1].toString(), p.a.text);
    QCOMPARE(o["info"_L1]["text"_L1].toString(), p.info.text); // no "</script>" ended it early
    QVERIFY(!page.contains("<script>alert"));
}

void TstFeed::webOptionListensWhereAsked_data() {
    // "%1" stands for a port that is free at the time of the test.
    QTest::addColumn<QString>("web");
    QTest::addColumn<QString>("address"); // empty: the start ends with exit code 2
    QTest::newRow("port alone: loopback") << u"%1"_s << u"127.0.0.1"_s;
    QTest::newRow("localhost: loopback only") << u"localhost:%1"_s << u"127.0.0.1"_s;
    QTest::newRow("LOCALHOST in capitals") << u"LOCALHOST:%1"_s << u"127.0.0.1"_s;
    QTest::newRow("IPv4 loopback") << u"127.0.0.1:%1"_s << u"127.0.0.1"_s;
    QTest::newRow("IPv4 with leading zeros") << u"127.000.000.001:%1"_s << u"127.0.0.1"_s;
    QTest::newRow("IPv6 loopback in brackets") << u"[::1]:%1"_s << u"::1"_s;
    QTest::newRow("every IPv4 address") << u"0.0.0.0:%1"_s << u"0.0.0.0"_s;
    QTest::newRow("every address, IPv6") << u"[::]:%1"_s << u"::"_s;
    QTest::newRow("typo in an address") << u"127.0.0.l:%1"_s << QString();
    QTest::newRow("host name") << u"abc:%1"_s << QString();
    QTest::newRow("shortened IPv4") << u"127.1:%1"_s << QString();
    QTest::newRow("IPv4 number out of range") << u"127.0.0.256:%1"_s << QString();
    QTest::newRow("IPv6 without brackets") << u"::1:%1"_s << QString();
    QTest::newRow("IPv6 with a zone") << u"[fe80::1%eth0]:%1"_s << QString();
    QTest::newRow("every IPv4 address, IPv4-mapped") << u"[::ffff:0.0.0.0]:%1"_s << QString();
    QTest::newRow("IPv6 without port") << u"[::1]"_s << QString();
    QTest::newRow("colon without address") << u":%1"_s << QString();
    QTest::newRow("signed port") << u"127.0.0.1:+%1"_s << QString();
}

void TstFeed::webOptionListensWhereAsked() {
    QFETCH(QString, web);
    QFETCH(QString, address);
    QTcpServer probe; // a port free now, for the feed to take next
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    const QString value = web.contains(u"%1"_s) ? web.arg(port) : web;
    const StartRequest r = parseStartOptions({u"tavrena"_s, u"--web"_s, value});
    if (address.isEmpty()) {
        QCOMPARE(r.outcome, StartRequest::Outcome::Exit);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(u"--web needs"_s) && r.err.contains(value), qPrintable(r.err));
        return;
    }
    QCOMPARE(r.outcome, StartRequest::Outcome::Run);
    QCOMPARE(r.options.webPort, port);
    // As the program does: the option's address as a QHostAddress, the feed on it.
    BoardPicture picture;
    WebFeed feed(picture);
    const QString error = feed.listen(QHostAddress(r.options.webAddress), r.options.webPort);
    if (address.contains(u':') &&
        error.contains(QString::fromLocal8Bit(std::strerror(EADDRNOTAVAIL))))
        QSKIP("this machine has no IPv6 loopback");
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(feed.address(), QHostAddress(address)); // as getsockname reads it back
    QCOMPARE(feed.port(), port);
}

void TstFeed::fontIsTheSystemsNarrowBold() {
    QFile system(u"/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf"_s);
    if (!system.open(QIODevice::ReadOnly))
        QSKIP("Liberation Sans Narrow Bold is not installed (fonts-liberation)");
    const QByteArray bytes = system.readAll();
    FeedFixture f;
    Client c(f.port());
    c.send(get("/font.ttf"));
    QCOMPARE(c.status(), 200);
    QCOMPARE(c.header("Content-Type"), "font/ttf"_ba);
    QVERIFY(c.body() == bytes);
    // Without the font the page falls back to the browser's own: the path is simply absent.
    QVERIFY(loadNarrowFont({u"/nonexistent/font.ttf"_s}).isEmpty());
}

void TstFeed::headerLimit_data() {
    QTest::addColumn<int>("headerBytes");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<bool>("answered");
    QTest::newRow("8000 bytes at once") << 8000 << 0 << true;
    QTest::newRow("8192 bytes at once") << 8192 << 0 << true;
    QTest::newRow("8193 bytes at once") << 8193 << 0 << false;
    QTest::newRow("8000 bytes in 100-byte pieces") << 8000 << 100 << true;
    QTest::newRow("9000 bytes in 100-byte pieces") << 9000 << 100 << false;
    QTest::newRow("1 MiB at once") << 1024 * 1024 << 0 << false;
}

void TstFeed::headerLimit() {
    QFETCH(int, headerBytes);
    QFETCH(int, chunk);
    QFETCH(bool, answered);
    FeedFixture f;
    Client c(f.port());
    // A request of exactly `headerBytes`, its blank line included.
    QByteArray request = "GET /state HTTP/1.1\r\nHost: localhost\r\nX-Pad: ";
    request += QByteArray(headerBytes - request.size() - 4, 'x') + "\r\n\r\n";
    QCOMPARE(request.size(), headerBytes);
    if (chunk == 0) {
        c.send(request);
    } else {
        for (qsizetype at = 0; at < request.size() && c.connected(); at += chunk) {
            c.send(request.mid(at, chunk));
            spin(2);
        }
    }
    if (answered) {
        QCOMPARE(c.status(), 200);
        QVERIFY(!c.closed);
        // A second request on the same connection is measured on its own.
        c.received.clear();
        c.send(request);
        QCOMPARE(c.status(), 200);
    } else {
        QVERIFY(spinUntil([&] { return c.closed; }, 3000));
        QCOMPARE(c.received, QByteArray());
    }
}

void TstFeed::incompleteRequestDropped_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("again"); // sent again every 100 ms
    QTest::newRow("nothing") << QByteArray() << false;
    QTest::newRow("half a request line") << "GET /sta"_ba << false;
    QTest::newRow("header without its blank line")
        << "GET /state HTTP/1.1\r\nHost: x\r\n"_ba << false;
    QTest::newRow("empty lines, again and again") << "\r\n\r\n"_ba << true;
    QTest::newRow("bare empty lines, again and again") << "\n\n"_ba << true;
}

void TstFeed::incompleteRequestDropped() {
    QFETCH(QByteArray, sent);
    QFETCH(bool, again);
    FeedLimits limits;
    // A second, not less: the busy client's next request must come within it even when the
    // test is held off the processor for a while on a busy machine.
    limits.requestTimeoutMs = 1000;
    FeedFixture f(limits);
    Client idle(f.port());
    Client busy(f.port());
    idle.send(sent);
    // A connection that sends a request every 100 ms outlives the limit more than twice over.
    for (int i = 0; i < 25; ++i) {
        busy.received.clear();
        busy.send(get("/state"));
        QCOMPARE(busy.status(), 200);
        if (again && idle.connected())
            idle.send(sent);
        spin(100);
    }
    QVERIFY(idle.closed);
    QVERIFY(!busy.closed);
    QCOMPARE(idle.received, QByteArray());
    // Between requests the same limit holds.
    QVERIFY(spinUntil([&] { return busy.closed; }, 3000));
    // A stream is not a request in waiting: it lives past the limit.
    Client stream(f.port());
    stream.send(get("/events"));
    spin(2000);
    QVERIFY(!stream.closed);
    QCOMPARE(stream.status(), 200);
}

void TstFeed::requestsOnOneConnection_data() {
    QTest::addColumn<QByteArray>("sent"); // in one write
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("closes"); // after the last answer, at once

    QTest::newRow("five requests in one write, answered in order")
        << get("/state") + get("/") + get("/nothing") + get("/state?again") + get("/state")
        << QList<int>{200, 200, 404, 200, 200} << false;
    QTest::newRow("Connection: close")
        << "GET /state HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"_ba << QList<int>{200}
        << true;
    QTest::newRow("Connection: close among other options")
        << "GET /state HTTP/1.1\r\nConnection: TE, Close\r\n\r\n"_ba << QList<int>{200} << true;
    QTest::newRow("HTTP/1.0") << "GET /state HTTP/1.0\r\n\r\n"_ba << QList<int>{200} << true;
    QTest::newRow("requests after a closing one are not answered")
        << get("/state") + "GET / HTTP/1.1\r\nConnection: close\r\n\r\n"_ba + get("/state")
        << QList<int>{200, 200} << true;
    QTest::newRow("300 requests with bare LF line ends")
        << "GET /state HTTP/1.1\nHost: x\n\n"_ba.repeated(300) << QList<int>(300, 200) << false;
    QTest::newRow("empty lines before a request")
        << "\r\n\n\r\n"_ba + get("/state") << QList<int>{200} << false;
    QTest::newRow("Content-Length: 0 is no body")
        << "GET /state HTTP/1.1\r\nContent-Length: 000\r\n\r\n"_ba + get("/state")
        << QList<int>{200, 200} << false;
    QTest::newRow("POST without a body")
        << "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n"_ba + get("/state") << QList<int>{405, 200}
        << false;
    QTest::newRow("not HTTP") << "HELLO\r\n\r\n"_ba << QList<int>{400} << true;
    QTest::newRow("HTTP/2 preface")
        << "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"_ba << QList<int>{400} << true;
    QTest::newRow("field folded onto the next line")
        << "GET /state HTTP/1.1\r\nX-A: b\r\n c\r\n\r\n"_ba << QList<int>{400} << true;
    QTest::newRow("two lengths") << "GET /state HTTP/1.1\r\nContent-Length: 0\r\n"
                                    "Content-Length: 5\r\n\r\n"_ba
                                 << QList<int>{400} << true;
    QTest::newRow("length not a number")
        << "GET /state HTTP/1.1\r\nContent-Length: -1\r\n\r\n"_ba << QList<int>{400} << true;
}

void TstFeed::requestsOnOneConnection() {
    QFETCH(QByteArray, sent);
    QFETCH(QList<int>, statuses);
    QFETCH(bool, closes);
    FeedFixture f; // its 10 s request limit is far from what is waited for here
    Client c(f.port());
    c.send(sent);
    QVERIFY(spinUntil([&] { return c.statuses().size() >= statuses.size() || c.closed; }, 5000));
    if (closes) {
        // The client reading to the end of the connection has it at once after the answer.
        QVERIFY(spinUntil([&] { return c.closed; }, 3000));
        QVERIFY(c.received.contains("\r\nConnection: close\r\n"));
    } else {
        spin(200);
        QVERIFY(!c.closed);
    }
    QCOMPARE(c.statuses(), statuses);
    if (!closes) { // and the connection serves on
        c.received.clear();
        c.send(get("/state"));
        QCOMPARE(c.status(), 200);
    }
}

void TstFeed::bodyFloodClosedUnread_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status"); // of the last answer
    QTest::newRow("GET announcing 4 GB")
        << "GET /state HTTP/1.1\r\nHost: x\r\nContent-Length: 4000000000\r\n\r\n"_ba << 413;
    QTest::newRow("POST announcing 4 GB")
        << "POST /state HTTP/1.1\r\nHost: x\r\nContent-Length: 4000000000\r\n\r\n"_ba << 405;
    QTest::newRow("chunked GET") << "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"_ba
                                 << 413;
    QTest::newRow("no length, blocks that end like requests") << get("/state") << 400;
}

void TstFeed::bodyFloodClosedUnread() {
    // After the request, 64 MiB in blocks of 8000 bytes each ending in an empty line, as fast
    // as the feed takes them: it answers, closes, and holds none of it.
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    FeedFixture f;
    Client c(f.port());
    const qint64 before = residentKiB();
    c.send(request);
    const QByteArray block = QByteArray(7996, 'x') + "\r\n\r\n";
    const qint64 flood = 64 * 1024 * 1024;
    qint64 sent = 0;
    QElapsedTimer clock;
    clock.start();
    const int fd = int(c.socket.socketDescriptor());
    while (sent < flood && !c.closed && clock.elapsed() < 60000) {
        const ssize_t n =
            ::send(fd, block.constData(), size_t(block.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            sent += n;
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            break; // the feed has closed the connection
        // The feed reads each block as it comes, as from a client across a network.
        QCoreApplication::processEvents();
    }
    const qint64 after = residentKiB();
    qInfo("sent %lld of %lld bytes before the close; resident %lld -> %lld KiB", sent, flood,
          before, after);
    QVERIFY(spinUntil([&] { return c.closed; }, 5000));
    QVERIFY(!c.statuses().isEmpty());
    QCOMPARE(c.statuses().last(), status);
    QVERIFY2(sent < flood, "the body was read to its end");
#if !defined(__SANITIZE_ADDRESS__)
    QVERIFY2(after - before < 8 * 1024, qPrintable(u"%1 -> %2 KiB"_s.arg(before).arg(after)));
#endif
}

void TstFeed::resetWithRequestsWaiting_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("a hundred requests") << get("/state").repeated(100);
    QTest::newRow("requests, then a stream") << get("/").repeated(20) + get("/events");
}

void TstFeed::resetWithRequestsWaiting() {
    // A client sends requests together and resets the connection before the feed reads them:
    // the feed stops at the reset, without a word on stderr for each request left, and the
    // connection's place is free again.
    QFETCH(QByteArray, sent);
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    FeedFixture f;
    {
        Client c(f.port(), false);
        QVERIFY(spinUntil([&] { return f.feed.clients() == 1; }, 3000));
        c.send(sent);
        const linger reset{1, 0};
        QCOMPARE(::setsockopt(int(c.socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                              sizeof reset),
                 0);
        c.socket.abort();
    }
    QVERIFY(spinUntil([&] { return f.feed.clients() == 0; }, 3000));
    Client next(f.port());
    next.send(get("/state"));
    QCOMPARE(next.status(), 200);
}

void TstFeed::clientLimit() {
    // 64 clients, each from an address of its own: the 65th is answered 503, and nobody is
    // turned out for it.
    FeedFixture f;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<Client>(f.port(), true, loopback(1 + i)));
        clients.back()->send(get(i % 2 ? "/events" : "/state"));
    }
    QVERIFY(spinUntil([&] { return f.feed.clients() == 64; }, 5000));
    for (auto& c : clients)
        QCOMPARE(c->status(), 200);
    Client extra(f.port(), true, loopback(65));
    extra.send(get("/state"));
    QCOMPARE(extra.status(), 503);
    QVERIFY(spinUntil([&] { return extra.closed; }, 3000));
    for (auto& c : clients)
        QVERIFY(!c->closed);
    // One leaves, and the next one is served.
    clients.front()->socket.abort();
    clients.erase(clients.begin());
    QVERIFY(spinUntil([&] { return f.feed.clients() == 63; }, 3000));
    Client next(f.port(), true, loopback(66));
    next.send(get("/state"));
    QCOMPARE(next.status(), 200);
}

void TstFeed::oneAddressLocksNobodyOut() {
    // 64 streams asked for from one address by a client that never reads: that address is
    // served 8, and a viewer from another address is still served the page and a stream.
    FeedFixture f;
    std::vector<std::unique_ptr<Client>> hogs;
    for (int i = 0; i < 64; ++i) {
        hogs.push_back(std::make_unique<Client>(f.port(), false, loopback(1), 2048));
        hogs.back()->socket.setReadBufferSize(1);
        hogs.back()->send(get("/events"));
    }
    QVERIFY(spinUntil([&] { return f.feed.streams() == 8; }, 5000));
    spin(300);
    QCOMPARE(f.feed.streams(), 8);
    Client page(f.port(), true, loopback(2));
    page.send(get("/"));
    QCOMPARE(page.status(), 200);
    Client viewer(f.port(), true, loopback(2));
    viewer.send(get("/events"));
    QCOMPARE(viewer.status(), 200);
    QVERIFY(spinUntil([&] { return viewer.events().size() == 1; }, 3000));
    f.picture.show(racePicture(5));
    QVERIFY(spinUntil([&] { return viewer.events().size() == 2; }, 3000));
}

void TstFeed::fullFeedMakesRoomForNewcomer() {
    // Eight addresses hold eight connections each, all the feed serves. A newcomer from a
    // ninth address takes the place of the oldest of one of them; that address, down to
    // seven, cannot take it back from the others, which hold only one more.
    FeedFixture f;
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<Client>(f.port(), true, loopback(1 + i / 8)));
        held.back()->send(get("/events"));
    }
    QVERIFY(spinUntil([&] { return f.feed.streams() == 64; }, 5000));
    Client newcomer(f.port(), true, loopback(9));
    newcomer.send(get("/events"));
    QCOMPARE(newcomer.status(), 200);
    QVERIFY(spinUntil([&] { return newcomer.events().size() == 1; }, 3000));
    QVERIFY(spinUntil([&] { return f.feed.clients() == 64; }, 3000));
    int closed = 0;
    int at = -1;
    for (int i = 0; i < 64; ++i)
        if (held[size_t(i)]->closed) {
            ++closed;
            at = i;
        }
    QCOMPARE(closed, 1);
    QCOMPARE(at % 8, 0); // its address's oldest
    Client again(f.port(), true, loopback(1 + at / 8));
    again.send(get("/state"));
    QCOMPARE(again.status(), 503);
    QVERIFY(!newcomer.closed);
}

void TstFeed::streamSendsEachChangeOnce() {
    // By default nothing is held back: a change every 5 ms is each sent once, in order.
    FeedFixture f;
    Client c(f.port());
    c.send(get("/events"));
    QCOMPARE(c.status(), 200);
    QCOMPARE(c.header("Content-Type"), "text/event-stream"_ba);
    QVERIFY(spinUntil([&] { return c.events().size() == 1; }, 3000));
    QCOMPARE(c.events().at(0)["A"_L1]["text"_L1].toString(), u"A 00'00\"000"_s);
    for (int ms = 10; ms <= 200; ms += 10) {
        f.picture.show(racePicture(ms));
        f.picture.show(racePicture(ms)); // the same picture again: nothing to send
        spin(5);
    }
    spin(200);
    const QList<QJsonObject> events = c.events();
    QCOMPARE(events.size(), 21);
    for (int i = 0; i < events.size(); ++i)
        QCOMPARE(events.at(i)["A"_L1]["text"_L1].toString(), racePicture(i * 10).a.text);
}

void TstFeed::streamMessagesHeldApart() {
    // Messages held 25 ms apart, and a time running at 200 changes a second for 300 ms: the
    // stream gets no more than one message in 25 ms, and ends on the newest picture.
    FeedLimits limits;
    limits.minMessageGapMs = 25;
    FeedFixture f(limits);
    Client c(f.port());
    c.send(get("/events"));
    QVERIFY(spinUntil([&] { return c.events().size() == 1; }, 3000));
    spin(50);
    QElapsedTimer clock;
    clock.start();
    int ms = 0;
    while (clock.elapsed() < 300) {
        ms += 5;
        f.picture.show(racePicture(ms));
        spin(5);
    }
    const qint64 took = clock.elapsed();
    spin(200);
    const QList<QJsonObject> events = c.events();
    QVERIFY2(events.size() - 1 <= took / 25 + 1, qPrintable(QString::number(events.size())));
    QVERIFY(events.size() - 1 >= 3);
    QCOMPARE(events.last()["A"_L1]["text"_L1].toString(), racePicture(ms).a.text);
    // The first change after a quiet spell goes at once, not after a gap.
    QCOMPARE(events.at(1)["A"_L1]["text"_L1].toString(), racePicture(5).a.text);
}

void TstFeed::firstChangeAfterQuietNotHeld() {
    // Messages held 2 s apart, so that the window is unmistakable on any machine: a change
    // after a quiet spell goes at once, well inside the window it opens; the changes within
    // that window wait for its end, and then only the newest goes.
    FeedLimits limits;
    limits.minMessageGapMs = 2000;
    limits.heartbeatMs = 0;
    FeedFixture f(limits); // its first picture opened a window
    Client c(f.port());
    c.send(get("/events"));
    QVERIFY(spinUntil([&] { return c.events().size() == 1; }, 3000));
    spin(2500); // quiet for longer than the window
    QElapsedTimer clock;
    clock.start();
    f.picture.show(racePicture(10));
    QVERIFY(spinUntil([&] { return c.events().size() == 2; }, 10000));
    const qint64 first = clock.elapsed();
    QVERIFY2(first < 1000, qPrintable(QString::number(first)));
    QCOMPARE(c.events().last()["A"_L1]["text"_L1].toString(), racePicture(10).a.text);
    f.picture.show(racePicture(20));
    f.picture.show(racePicture(30));
    spin(300);
    QCOMPARE(c.events().size(), 2); // held for the rest of the window
    QVERIFY(spinUntil([&] { return c.events().size() == 3; }, 10000));
    QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(c.events().last()["A"_L1]["text"_L1].toString(), racePicture(30).a.text);
    spin(300);
    QCOMPARE(c.events().size(), 3);
}

void TstFeed::slowReaderGetsNewestNotQueue() {
    // Every change goes out at once (no gap between messages), so the stalled reader is
    // offered some 50 000 messages, megabytes, far more than the kernel's buffers take.
    FeedLimits everyChange;
    everyChange.minMessageGapMs = 0;
    everyChange.streamStallMs = 600'000; // the stalled reader waits as long as the pictures take
    FeedFixture f(everyChange);
    Client slow(f.port(), false);
    // A small receive window, so that the kernel's buffers fill soon, and a socket that takes
    // no more than 1 KiB from the kernel while nobody reads it.
    const int small = 4096;
    ::setsockopt(static_cast<int>(slow.socket.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small,
                 sizeof small);
    slow.socket.setReadBufferSize(1024);
    slow.send(get("/events"));
    Client fast(f.port());
    fast.send(get("/events"));
    QVERIFY(spinUntil([&] { return f.feed.streams() == 2; }, 3000));
    Picture p;
    const int shown = 50000;
    for (int i = 1; i <= shown; ++i) {
        p = racePicture(i);
        f.picture.show(p);
        QCoreApplication::processEvents(); // each picture is sent before the next
    }
    spin(300);
    // The feed kept no more than its limit plus one message for the reader that stalled.
    QVERIFY2(f.feed.largestQueue() <= 4096 + pictureEvent(p).size(),
             qPrintable(QString::number(f.feed.largestQueue())));
    // Once it reads, the slow reader ends on the newest picture.
    slow.socket.setReadBufferSize(0);
    QObject::connect(&slow.socket, &QTcpSocket::readyRead,
                     [&] { slow.received += slow.socket.readAll(); });
    slow.received += slow.socket.readAll();
    // The reader's window was shut for as long as the pictures took to show: the kernel learns
    // that it opened again from its next window probe, whose interval has grown with the
    // stall (seconds on a busy machine). Never arriving is the fault.
    QVERIFY(spinUntil([&] { return slow.lastEvent()["A"_L1]["text"_L1].toString() == p.a.text; },
                      scaledMs(60000)));
    // What the kernel's buffers took, and then the newest: not every picture shown.
    const qsizetype slowCount = slow.received.count("data: ");
    QVERIFY2(slowCount < shown, qPrintable(QString::number(slowCount)));
    QCOMPARE(fast.lastEvent()["A"_L1]["text"_L1].toString(), p.a.text);
    // The fast reader was offered them all, so that much did reach the feed's sockets.
    const qsizetype fastCount = fast.received.count("data: ");
    QVERIFY2(fastCount > shown / 2, qPrintable(QString::number(fastCount)));
}

namespace {

// The time a picture of racePicture() shows, in ms; -1 for none.
qint64 shownMs(const QJsonObject& event) {
    const QRegularExpressionMatch m = QRegularExpression(u"^A 00'(\\d\\d)\"(\\d{3})$"_s)
                                          .match(event["A"_L1]["text"_L1].toString());
    return m.hasMatch() ? m.captured(1).toLongLong() * 1000 + m.captured(2).toLongLong() : -1;
}

} // namespace

void TstFeed::slowReaderStaysCurrent() {
    // A time running for 8 s, a picture every 10 ms (some 23 kB a second), and a reader that
    // takes 4 kB a second: the newest picture it has received is never more than 1.5 s behind
    // the one the board shows, and it is served all along.
    FeedFixture f;
    SlowReader slow(f.port(), 200, 50);
    slow.send(get("/events"));
    QElapsedTimer clock;
    clock.start();
    QTimer running;
    running.setTimerType(Qt::PreciseTimer);
    QObject::connect(&running, &QTimer::timeout,
                     [&] { f.picture.show(racePicture(int(clock.elapsed()))); });
    running.start(10);
    qint64 worst = 0;
    qint64 worstAt = 0;
    QTimer judge;
    QObject::connect(&judge, &QTimer::timeout, [&] {
        const qint64 lag = clock.elapsed() - std::max<qint64>(0, shownMs(slow.newestWhole()));
        if (lag > worst) {
            worst = lag;
            worstAt = clock.elapsed();
        }
    });
    judge.start(20);
    spin(8000);
    running.stop();
    judge.stop();
    qInfo("worst lag %lld ms at %lld ms; %lld bytes, %lld pictures received", worst, worstAt,
          qint64(slow.received.size()), qint64(slow.events().size()));
    QVERIFY2(worst <= 1500, qPrintable(u"%1 ms behind at %2 ms"_s.arg(worst).arg(worstAt)));
    QVERIFY(!slow.closed);
    QVERIFY2(slow.events().size() >= 40, qPrintable(QString::number(slow.events().size())));
}

void TstFeed::stalledStreamClosed() {
    // While the time runs, a stream client that takes nothing is closed after some seconds
    // (not at once: a reader may pause), and one that reads is served on. (The client that
    // reads nothing cannot see the close until it reads; the feed's count of them tells.)
    FeedFixture f;
    Client stalled(f.port(), false, {}, 2048);
    stalled.socket.setReadBufferSize(1);
    stalled.send(get("/events"));
    Client reader(f.port());
    reader.send(get("/events"));
    QVERIFY(spinUntil([&] { return f.feed.streams() == 2; }, 3000));
    QElapsedTimer clock;
    clock.start();
    QTimer running;
    QObject::connect(&running, &QTimer::timeout,
                     [&] { f.picture.show(racePicture(int(clock.elapsed()))); });
    running.start(10);
    QVERIFY(spinUntil([&] { return f.feed.clients() == 1; }, 20000));
    const qint64 after = clock.elapsed();
    qInfo("closed after %lld ms", after);
    QVERIFY2(after >= 2000, qPrintable(QString::number(after)));
    QVERIFY(!reader.closed);
    QCOMPARE(f.feed.streams(), 1);
    // Once it reads, it finds the connection reset.
    stalled.socket.setReadBufferSize(0);
    stalled.socket.readAll();
    QVERIFY(spinUntil([&] { return stalled.closed; }, 3000));
    const qsizetype seen = reader.events().size();
    QVERIFY(spinUntil([&] { return reader.events().size() > seen; }, 3000));
}

void TstFeed::streamClientThatSendsClosed_data() {
    QTest::addColumn<QByteArray>("withRequest"); // sent in the same write as the request
    QTest::addColumn<QByteArray>("later");       // sent once the stream has begun
    QTest::newRow("a line feed") << QByteArray() << "\n"_ba;
    QTest::newRow("another request") << QByteArray() << get("/state");
    QTest::newRow("a request sent with the stream's") << get("/state") << QByteArray();
    QTest::newRow("a megabyte") << QByteArray() << QByteArray(1024 * 1024, 'x');
}

void TstFeed::streamClientThatSendsClosed() {
    // A stream client has nothing to say after its request: whatever it sends, it is closed,
    // and the others are served on.
    QFETCH(QByteArray, withRequest);
    QFETCH(QByteArray, later);
    FeedFixture f;
    Client watcher(f.port());
    watcher.send(get("/events"));
    QVERIFY(spinUntil([&] { return watcher.events().size() == 1; }, 3000));
    Client talker(f.port());
    talker.send(get("/events") + withRequest);
    QCOMPARE(talker.status(), 200);
    if (!later.isEmpty()) {
        QVERIFY(spinUntil([&] { return f.feed.streams() == 2; }, 3000));
        talker.send(later);
    }
    QVERIFY(spinUntil([&] { return talker.closed; }, 3000));
    QVERIFY(spinUntil([&] { return f.feed.streams() == 1; }, 3000));
    QVERIFY(!talker.received.contains("application/json"));
    f.picture.show(racePicture(5));
    QVERIFY(spinUntil([&] { return watcher.events().size() == 2; }, 3000));
    QVERIFY(!watcher.closed);
}

void TstFeed::largeAnswerToSlowReaderWhole_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("kept alive") << get("/font.ttf");
    QTest::newRow("Connection: close")
        << "GET /font.ttf HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"_ba;
    QTest::newRow("HTTP/1.0") << "GET /font.ttf HTTP/1.0\r\n\r\n"_ba;
}

void TstFeed::largeAnswerToSlowReaderWhole() {
    // The font (some 110 kB) to a client that takes 20 kB a second, more than five seconds,
    // with a keep-alive limit of 2.5 s and the close's linger of two: it gets all of it. (Each
    // limit counts from the client's last progress; 2.5 s rather than one, so that a test
    // process held off the processor for a second on a busy machine still reads in time.)
    QFETCH(QByteArray, request);
    QFile system(u"/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf"_s);
    if (!system.open(QIODevice::ReadOnly))
        QSKIP("Liberation Sans Narrow Bold is not installed (fonts-liberation)");
    const QByteArray font = system.readAll();
    FeedLimits limits;
    limits.requestTimeoutMs = 2500;
    FeedFixture f(limits);
    SlowReader slow(f.port(), 1000, 50);
    QElapsedTimer clock;
    clock.start();
    slow.send(request);
    const QByteArray body = slow.body(30000);
    qInfo("%lld of %lld bytes in %lld ms", qint64(body.size()), qint64(font.size()),
          clock.elapsed());
    QCOMPARE(body.size(), font.size());
    QVERIFY(body == font);
    QVERIFY(clock.elapsed() > 3000); // the reader was slower than both limits
}

void TstFeed::streamHeartbeat() {
    // While the board shows the same, a stream gets a comment line at every beat and no
    // picture; a script reading data lines sees nothing new.
    FeedLimits limits;
    limits.heartbeatMs = 100;
    FeedFixture f(limits);
    Client c(f.port());
    c.send(get("/events"));
    QVERIFY(spinUntil([&] { return c.events().size() == 1; }, 3000));
    const auto beats = [&] { return c.received.count("\n:\n"); };
    QVERIFY(spinUntil([&] { return beats() >= 5; }, 5000));
    QCOMPARE(c.events().size(), 1);
    f.picture.show(racePicture(5));
    QVERIFY(spinUntil([&] { return c.events().size() == 2 && beats() >= 7; }, 5000));
    // Every message still reads whole between the comments.
    QCOMPARE(c.events().last()["A"_L1]["text"_L1].toString(), racePicture(5).a.text);
}

void TstFeed::quietStreamLetsTheFeedSleep() {
    // A page that has taken everything, of a board that shows the same, costs the feed's
    // thread no wake-up (heartbeats off): nothing waits for it, so nothing is looked at. The
    // next change still goes out at once.
    FeedLimits limits;
    limits.heartbeatMs = 0;
    BoardPicture picture;
    picture.show(racePicture(0));
    FeedThread feed(picture, limits);
    QCOMPARE(feed.listen(QHostAddress::LocalHost, 0), QString());
    Client c(feed.port());
    c.send(get("/events"));
    QVERIFY(spinUntil([&] { return c.events().size() == 1; }, 3000));
    spin(300); // the look that finds the picture taken
    const qint64 before = waitsOfThread("web feed");
    QVERIFY(before >= 0);
    spin(1500);
    const qint64 woke = waitsOfThread("web feed") - before;
    // A look every 100 ms would be 15.
    QVERIFY2(woke <= 3, qPrintable(u"the feed's thread woke %1 times"_s.arg(woke)));
    picture.show(racePicture(5));
    QVERIFY(spinUntil([&] { return c.events().size() == 2; }, 3000));
    QCOMPARE(c.events().last()["A"_L1]["text"_L1].toString(), racePicture(5).a.text);
}

void TstFeed::clientInputNeverReachesOthers() {
    FeedFixture f;
    Client watcher(f.port());
    watcher.send(get("/events"));
    QVERIFY(spinUntil([&] { return watcher.events().size() == 1; }, 3000));
    const QByteArray marker = "ZQXJ-marker";
    Client evil(f.port());
    evil.send("GET /" + marker + "?" + marker + " HTTP/1.1\r\nHost: " + marker + "\r\nX-" + marker +
              ": " + marker + "\r\n\r\n");
    QCOMPARE(evil.status(), 404);
    QVERIFY(!evil.received.contains(marker));
    Client streamer(f.port());
    streamer.send(get("/events"));
    QCOMPARE(streamer.status(), 200);
    streamer.send("data: " + marker + "\n\nGET /" + marker + " HTTP/1.1\r\n\r\n");
    spin(100);
    f.picture.show(racePicture(777));
    spin(200);
    Client state(f.port());
    state.send(get("/state"));
    QVERIFY(!state.body().contains(marker));
    QVERIFY(!watcher.received.contains(marker));
    QVERIFY(!streamer.received.contains(marker));
    QCOMPARE(watcher.events().size(), 2);
    QVERIFY(streamer.closed); // a stream client that talks is closed
    QCOMPARE(streamer.events().size(), 1);
}

void TstFeed::portInUse() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    BoardPicture picture;
    WebFeed feed(picture);
    const QString error = feed.listen(QHostAddress::LocalHost, holder.serverPort());
    QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(EADDRINUSE))), qPrintable(error));
    QCOMPARE(feed.port(), quint16(0));
    // A free port still works for the next feed.
    WebFeed other(picture);
    QCOMPARE(other.listen(QHostAddress::LocalHost, 0), QString());
    QVERIFY(other.port() != 0);
}

int childMain(const QString& scenario) {
    return noChild(scenario);
}

TAVRENA_TEST_MAIN(TstFeed, childMain)
#include "tst_feed.moc"
