// The web feed on its own: the JSON it makes of a picture, its routes, its limits (header
// size, request time, client count), its stream of pictures to fast and slow readers, and
// a port that is taken. The feed runs in this process on a free port; clients are plain
// TCP sockets, so every byte on the wire is seen.

#include "core/board_picture.h"
#include "feed/feed_json.h"
#include "feed/feed_page.h"
#include "feed/web_feed.h"
#include "testsupport/testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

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

    explicit Client(quint16 port, bool reading = true) {
        if (reading)
            QObject::connect(&socket, &QTcpSocket::readyRead,
                             [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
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

Picture racePicture(int ms) {
    Picture p;
    p.a = {u"A 00'%1\"%2"_s.arg(ms / 1000, 2, 10, QChar(u'0')).arg(ms % 1000, 3, 10, QChar(u'0')),
           0xFFFF00, 0x000000, true};
    p.b = {u"B 00'00\"000"_s, 0x00FF00, 0x000000, true};
    p.info = {u"Reset Start"_s, 0xC0C0C0};
    return p;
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
    void fontIsTheSystemsNarrowBold();
    void headerLimit_data();
    void headerLimit();
    void incompleteRequestDropped_data();
    void incompleteRequestDropped();
    void clientLimit();
    void streamSendsEachChangeOnce();
    void streamMessagesHeldApart();
    void slowReaderGetsNewestNotQueue();
    void clientInputNeverReachesOthers();
    void portInUse();
};

void TstFeed::json_data() {
    QTest::addColumn<Picture>("picture");
    QTest::addColumn<QByteArray>("expected");

    Picture start;
    start.a = {u"A 00'05\"123"_s, 0xFFFF00, 0x000000, true};
    start.b = {u"B 00'00\"000"_s, 0x00FF00, 0x000000, true};
    start.info = {u"Reset"_s, 0xC0C0C0};
    QTest::newRow("plain race, quote in the caption")
        << start
        << QByteArray(R"({"A":{"text":"A 00'05\"123","color":"#ffff00","background":"#000000",)"
                      R"("visible":true},"B":{"text":"B 00'00\"000","color":"#00ff00",)"
                      R"("background":"#000000","visible":true},)"
                      R"("info":{"text":"Reset","color":"#c0c0c0"}})");

    Picture control = start;
    control.a.text = QString::fromLatin1("\x01\t\n\r\x1f\x7f \\/", 9);
    control.a.text[0] = QChar(0); // a NUL byte is a character too
    control.b.visible = false;
    control.b.color = 0x808080;
    control.info = {QString(), 0xFF0000};
    QTest::newRow("control characters, backslash, hidden lane, grey, red line")
        << control
        << QByteArray(R"({"A":{"text":"\u0000\t\n\r\u001f\u007f \\/","color":"#ffff00",)"
                      R"("background":"#000000","visible":true},"B":{"text":"B 00'00\"000",)"
                      R"("color":"#808080","background":"#000000","visible":false},)"
                      R"("info":{"text":"","color":"#ff0000"}})");

    Picture high = start;
    // Bytes 0x80-0xFF as the window maps them: here U+0080, U+00A0, U+010D and U+00FF.
    high.a.text = QString(QChar(0x80)) + QChar(0xA0) + QChar(0x10D) + QChar(0xFF);
    high.a.color = 0x010203;
    high.a.background = 0xFF000000 | 0x0A0B0C; // bits above the colour are not a colour
    QTest::newRow("high bytes as UTF-8, small and masked colours")
        << high
        << QByteArray("{\"A\":{\"text\":\"\xC2\x80\xC2\xA0\xC4\x8D\xC3\xBF\",\"color\":"
                      "\"#010203\",\"background\":\"#0a0b0c\",\"visible\":true},"
                      "\"B\":{\"text\":\"B 00'00\\\"000\",\"color\":\"#00ff00\","
                      "\"background\":\"#000000\",\"visible\":true},"
                      "\"info\":{\"text\":\"Reset\",\"color\":\"#c0c0c0\"}}");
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
    const QString page = QString::fromUtf8(feedPage());
    QVERIFY(page.startsWith(u"<!DOCTYPE html>"_s));
    // Nothing from another host: no scheme, no protocol-relative address, no import.
    QVERIFY(!page.contains(u"http:"_s, Qt::CaseInsensitive));
    QVERIFY(!page.contains(u"https:"_s, Qt::CaseInsensitive));
    QVERIFY(!page.contains(u"@import"_s, Qt::CaseInsensitive));
    const QRegularExpression urls(u"(?:src|href|url\\(|EventSource\\()\\s*=?\\s*\"([^\"]*)\""_s);
    QStringList seen;
    for (const auto& m : urls.globalMatch(page))
        seen << m.captured(1);
    seen.sort();
    QCOMPARE(seen, (QStringList{u"/events"_s, u"/font.ttf"_s}));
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
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("half a request line") << "GET /sta"_ba;
    QTest::newRow("header without its blank line") << "GET /state HTTP/1.1\r\nHost: x\r\n"_ba;
}

void TstFeed::incompleteRequestDropped() {
    QFETCH(QByteArray, sent);
    FeedLimits limits;
    limits.requestTimeoutMs = 300;
    FeedFixture f(limits);
    Client idle(f.port());
    Client busy(f.port());
    idle.send(sent);
    // A connection that sends a request every 100 ms outlives the limit many times over.
    for (int i = 0; i < 10; ++i) {
        busy.received.clear();
        busy.send(get("/state"));
        QCOMPARE(busy.status(), 200);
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
    spin(600);
    QVERIFY(!stream.closed);
    QCOMPARE(stream.status(), 200);
}

void TstFeed::clientLimit() {
    FeedFixture f;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<Client>(f.port()));
        clients.back()->send(get(i % 2 ? "/events" : "/state"));
    }
    QVERIFY(spinUntil([&] { return f.feed.clients() == 64; }, 5000));
    for (auto& c : clients)
        QCOMPARE(c->status(), 200);
    Client extra(f.port());
    extra.send(get("/state"));
    QCOMPARE(extra.status(), 503);
    QVERIFY(spinUntil([&] { return extra.closed; }, 3000));
    // One leaves, and the next one is served.
    clients.front()->socket.abort();
    clients.erase(clients.begin());
    QVERIFY(spinUntil([&] { return f.feed.clients() == 63; }, 3000));
    Client next(f.port());
    next.send(get("/state"));
    QCOMPARE(next.status(), 200);
}

void TstFeed::streamSendsEachChangeOnce() {
    FeedLimits everyChange;
    everyChange.minMessageGapMs = 0;
    FeedFixture f(everyChange);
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
    // A time running at 200 changes a second for 300 ms: the stream gets no more than one
    // message in 25 ms (40 a second, as the README promises), and ends on the newest picture.
    FeedFixture f;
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

void TstFeed::slowReaderGetsNewestNotQueue() {
    FeedFixture f;
    Client slow(f.port(), false);
    // A small receive window, so that the kernel's buffers fill soon.
    const int small = 4096;
    ::setsockopt(static_cast<int>(slow.socket.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small,
                 sizeof small);
    slow.send(get("/events"));
    Client fast(f.port());
    fast.send(get("/events"));
    QVERIFY(spinUntil([&] { return f.feed.streams() == 2; }, 3000));
    Picture p;
    for (int i = 1; i <= 20000; ++i) {
        p = racePicture(i);
        f.picture.show(p);
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    spin(300);
    // The feed kept no more than its limit plus one message for the reader that stalled.
    QVERIFY2(f.feed.largestQueue() <= 4096 + pictureEvent(p).size(),
             qPrintable(QString::number(f.feed.largestQueue())));
    // Once it reads, the slow reader ends on the newest picture, far fewer than were shown.
    QObject::connect(&slow.socket, &QTcpSocket::readyRead,
                     [&] { slow.received += slow.socket.readAll(); });
    slow.received += slow.socket.readAll();
    QVERIFY(spinUntil(
        [&] {
            const auto e = slow.events();
            return !e.isEmpty() && e.last()["A"_L1]["text"_L1].toString() == p.a.text;
        },
        5000));
    QVERIFY(slow.events().size() < 20000);
    QCOMPARE(fast.events().last()["A"_L1]["text"_L1].toString(), p.a.text);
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
    QCOMPARE(streamer.events().size(), 2);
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
