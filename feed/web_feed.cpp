#include "feed/web_feed.h"

#include "feed/feed_json.h"
#include "feed/feed_page.h"
#include "feed/feed_socket.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace tavrena {

// One request as the feed reads it: the request line and the few header fields that decide
// what becomes of the connection. Every other field is read past.
struct FeedRequest {
    QByteArray method;
    QByteArray path;    // decoded, without query or fragment
    bool bad = false;   // not a request this feed can read: answered 400 and closed
    bool close = false; // "Connection: close", or HTTP/1.0
    bool body = false;  // Content-Length above 0, or Transfer-Encoding
};

namespace {

constexpr char kComment[] = ":\n\n";
// A client that sends requests without reading the answers is not read further while this
// much of them waits in its socket's buffer.
constexpr qint64 kMaxAnswerBacklog = 256 * 1024;
// After an answer that closes the connection, what the client still sends is read and thrown
// away for at most this long and this much, so that it reads the answer rather than a reset.
constexpr int kLingerMs = 2000;
constexpr qint64 kLingerBytes = 1024 * 1024;
// While an answer is on its way, its progress is looked at this often.
constexpr int kLookMs = 250;
// What the kernel holds of a connection's answers (it takes no more until the client has
// taken some): a client that does not read pins little memory, and a large answer is still
// many round trips' worth on a LAN.
constexpr int kAnswerSendBuffer = 32 * 1024;
// Streams' progress and pictures held for slow readers are looked at this often.
constexpr int kWatchMs = 100;

// Where the request at the start of `in` ends: just past the empty line after its header,
// lines ended by CR LF or by LF alone; -1 while that line has not come. Empty lines before
// the request line belong to it (HTTP lets a server skip them).
qsizetype headerEnd(const QByteArray& in) {
    qsizetype start = 0;
    while (start < in.size() && (in[start] == '\r' || in[start] == '\n'))
        ++start;
    for (qsizetype at = in.indexOf('\n', start); at >= 0; at = in.indexOf('\n', at + 1)) {
        if (at + 1 < in.size() && in[at + 1] == '\n')
            return at + 2;
        if (at + 2 < in.size() && in[at + 1] == '\r' && in[at + 2] == '\n')
            return at + 3;
    }
    return -1;
}

FeedRequest parseRequest(const QByteArray& head) {
    FeedRequest r;
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    qsizetype at = 0;
    while (at < lines.size() && lines[at].isEmpty())
        ++at;
    const QList<QByteArray> parts = at < lines.size() ? lines[at].split(' ') : QList<QByteArray>{};
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() ||
        (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0")) {
        r.bad = true;
        return r;
    }
    r.method = parts[0];
    r.path = QUrl::fromEncoded(parts[1]).path().toUtf8();
    r.close = parts[2] == "HTTP/1.0";
    QByteArray length;
    for (++at; at < lines.size() && !lines[at].isEmpty(); ++at) {
        const QByteArray& line = lines[at];
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).toLower();
        // A field continued on the next line, or a name with spaces, is no field of HTTP/1.1.
        if (colon <= 0 || name.contains(' ') || name.contains('\t')) {
            r.bad = true;
            return r;
        }
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool digits = !value.isEmpty();
            for (const char c : value)
                digits = digits && c >= '0' && c <= '9';
            if (!digits || (!length.isNull() && length != value)) {
                r.bad = true;
                return r;
            }
            length = value;
            r.body = r.body || value.count('0') != value.size();
        } else if (name == "transfer-encoding") {
            r.body = true;
        } else if (name == "connection") {
            for (const QByteArray& option : value.split(','))
                r.close = r.close || option.trimmed().toLower() == "close";
        }
    }
    return r;
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    default:
        return "Service Unavailable";
    }
}

// The status line and the feed's common header fields, up to the empty line.
QByteArray head(int status, const QByteArray& type, qint64 length, bool close) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) +
                     "\r\nContent-Type: " + type;
    if (length >= 0)
        out += "\r\nContent-Length: " + QByteArray::number(length);
    out += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
           "\r\nAccess-Control-Allow-Origin: *\r\n";
    if (status == 405)
        out += "Allow: GET, HEAD\r\n";
    if (close)
        out += "Connection: close\r\n";
    return out + "\r\n";
}

// An answer with a body (none for HEAD) and the feed's common header fields.
QByteArray reply(int status, const QByteArray& type, const QByteArray& body, bool headOnly,
                 bool close) {
    return head(status, type, body.size(), close) + (headOnly ? QByteArray() : body);
}

QByteArray text(int status, const char* message, bool close) {
    return reply(status, "text/plain; charset=utf-8", message, false, close);
}

// Writes to a client: straight to the kernel when nothing waits in the socket's buffer, which
// takes all of it from all but a slow reader; the socket keeps only what the kernel would not.
void put(QTcpSocket& socket, const QByteArray& bytes) {
    qsizetype sent = 0;
    if (socket.bytesToWrite() == 0)
        sent = feed::sendNow(socket.socketDescriptor(), bytes.constData(), bytes.size());
    if (sent < bytes.size()) {
        socket.write(bytes.constData() + sent, bytes.size() - sent);
        socket.flush(); // to the kernel now, not on the next pass of the loop
    }
}

// What `socket`'s client has not taken yet: Qt's buffer, and the kernel's where the system
// tells it.
qint64 untaken(QTcpSocket& socket) {
    return std::max<qint64>(feed::unsentBytes(socket.socketDescriptor()), 0) +
           socket.bytesToWrite();
}

} // namespace

// Every connection is counted before anything is read from it.
class FeedTcpServer : public QTcpServer {
public:
    explicit FeedTcpServer(WebFeed& feed) : m_feed(feed) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        if (m_feed.clients() >= 2 * m_feed.m_limits.maxClients) {
            feed::closeSocket(descriptor);
            return;
        }
        m_feed.connectionOpened(descriptor);
    }

private:
    WebFeed& m_feed;
};

// One client's connection: its requests taken one at a time from what it sent, each answered
// in turn, until it asks for a stream or for the connection to close. It holds at most one
// request header of what the client sent (plus what the socket reads ahead, which is bounded
// too), whatever the client sends.
class FeedConnection : public QObject {
public:
    FeedConnection(WebFeed& feed, QTcpSocket* socket, const QHostAddress& from, bool admitted)
        : QObject(socket), m_feed(feed), m_socket(socket), m_from(from), m_admitted(admitted) {
        m_socket->setReadBufferSize(m_feed.m_limits.maxHeaderBytes + 1);
        // What the kernel holds for a client that does not read stays small.
        feed::limitSendBuffer(m_socket->socketDescriptor(), kAnswerSendBuffer);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { expired(); });
        connect(socket, &QTcpSocket::readyRead, this, [this] { pump(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { written(); });
        m_since.start();
        schedule();
    }
    ~FeedConnection() override { m_feed.connectionClosed(this); }

    const QHostAddress& from() const { return m_from; }
    bool admitted() const { return m_admitted; }
    // Closed to make room for another address's client.
    void evict() {
        m_admitted = false;
        drop();
    }

private:
    enum class State { Requests, Streaming, Closing };

    void pump() {
        if (m_state == State::Streaming) {
            // A stream client has nothing more to say: what it sends ends the stream at once.
            feed::resetOnClose(m_socket->socketDescriptor());
            drop();
            return;
        }
        if (m_state == State::Closing) {
            m_lingered += m_socket->readAll().size();
            if (m_lingered > kLingerBytes)
                drop();
            return;
        }
        const qint64 limit = m_feed.m_limits.maxHeaderBytes;
        // A write that finds the connection reset closes the socket: the requests left are
        // nobody's any more.
        while (m_state == State::Requests && m_socket->isOpen() &&
               m_socket->bytesToWrite() <= kMaxAnswerBacklog) {
            if (m_in.size() <= limit)
                m_in += m_socket->read(limit + 1 - m_in.size());
            const qsizetype end = headerEnd(m_in);
            if (end < 0 ? m_in.size() > limit : end > limit) {
                drop();
                return;
            }
            if (end < 0)
                return; // the rest of the header is still on its way
            const FeedRequest request = parseRequest(m_in.left(end));
            m_in.remove(0, end);
            m_since.restart();
            answer(request);
        }
    }

    void answer(const FeedRequest& request) {
        bool stream = false;
        const QByteArray bytes = m_feed.answer(request, !m_admitted, stream);
        put(*m_socket, bytes);
        if (stream) {
            m_timer.stop();
            // Anything after the request (sent with it, or read ahead) ends the stream.
            if (!m_in.isEmpty() || m_socket->bytesAvailable() > 0) {
                drop();
                return;
            }
            m_state = State::Streaming;
            m_feed.startStream(m_socket);
        } else if (request.bad || request.close || request.body || !m_admitted) {
            close();
        } else {
            look();
            schedule();
        }
    }

    // The answer goes out whole, then the client reads the end of the connection; what it
    // still sends meanwhile is thrown away, for a while.
    void close() {
        m_state = State::Closing;
        m_in.clear();
        m_since.restart();
        look();
        schedule();
        written();
    }

    void written() {
        if (m_state == State::Closing && m_socket->bytesToWrite() == 0 && !m_shut) {
            m_shut = true;
            feed::endSending(m_socket->socketDescriptor());
        } else if (m_state == State::Requests && m_socket->bytesToWrite() <= kMaxAnswerBacklog) {
            pump(); // requests held back by a client that was slow to read its answers
        }
    }

    // What the client has not taken of the answers yet; any less than at the last look is
    // progress, and the connection's time counts from it.
    void look() {
        const qint64 unsent = untaken(*m_socket);
        if (unsent < m_unsent)
            m_since.restart();
        m_unsent = unsent;
    }

    // The drop comes the limit's time after the last request or progress; while an answer is
    // on its way, the feed looks at its progress every so often until then.
    void schedule() {
        const qint64 limit =
            m_state == State::Closing ? kLingerMs : m_feed.m_limits.requestTimeoutMs;
        const qint64 left = limit - m_since.elapsed();
        if (left <= 0) {
            drop();
            return;
        }
        m_timer.start(int(m_unsent > 0 ? std::min<qint64>(left, kLookMs) : left));
    }

    void expired() {
        if (m_state == State::Streaming)
            return;
        look();
        schedule();
    }

    void drop() {
        m_state = State::Closing;
        m_timer.stop();
        m_socket->abort();
        m_socket->deleteLater();
    }

    WebFeed& m_feed;
    QTcpSocket* m_socket;
    const QHostAddress m_from;
    bool m_admitted; // served; else answered 503
    State m_state = State::Requests;
    QByteArray m_in;       // received and not yet taken as a request
    QTimer m_timer;        // to the next look at the connection's progress, or its drop
    QElapsedTimer m_since; // since the last request or progress (or the close)
    qint64 m_unsent = 0;   // not yet taken by the client at the last look
    qint64 m_lingered = 0;
    bool m_shut = false;
};

WebFeed::WebFeed(const Picture& initial, FeedLimits limits, QObject* parent)
    : QObject(parent), m_latest(initial), m_limits(limits), m_font(loadNarrowFont()),
      m_event(pictureEvent(initial)), m_gap(new QTimer(this)), m_heartbeat(new QTimer(this)),
      m_watch(new QTimer(this)) {
    m_gap->setSingleShot(true);
    m_gap->setTimerType(Qt::PreciseTimer);
    m_gap->setInterval(m_limits.minMessageGapMs);
    connect(m_gap, &QTimer::timeout, this, &WebFeed::gapEnded);
    m_heartbeat->setInterval(m_limits.heartbeatMs);
    connect(m_heartbeat, &QTimer::timeout, this, &WebFeed::heartbeat);
    m_watch->setInterval(kWatchMs);
    connect(m_watch, &QTimer::timeout, this, &WebFeed::watch);
}

WebFeed::WebFeed(const BoardPicture& picture, FeedLimits limits, QObject* parent)
    : WebFeed(picture.current(), limits, parent) {
    // Called in the picture's thread, whichever that is.
    connect(
        &picture, &BoardPicture::changed, this, [this](const Picture& p) { offer(p); },
        Qt::DirectConnection);
}

WebFeed::~WebFeed() {
    delete m_tcp; // its connections with it
}

QString WebFeed::listen(const QHostAddress& address, quint16 port) {
    QString error;
    const feed::SocketHandle fd = feed::listeningSocket(address, port, error);
    if (fd == feed::kNoSocket)
        return error;
    m_tcp = new FeedTcpServer(*this);
    if (!m_tcp->setSocketDescriptor(fd)) {
        error = QStringLiteral("Web feed: ") + m_tcp->errorString();
        feed::closeSocket(fd);
        delete m_tcp;
        m_tcp = nullptr;
        return error;
    }
    if (m_limits.heartbeatMs > 0)
        m_heartbeat->start();
    return {};
}

quint16 WebFeed::port() const {
    return m_tcp ? m_tcp->serverPort() : 0;
}

QHostAddress WebFeed::address() const {
    return m_tcp ? feed::boundAddress(m_tcp->socketDescriptor()) : QHostAddress();
}

void WebFeed::connectionOpened(qintptr descriptor) {
    auto* socket = new QTcpSocket(m_tcp);
    if (!socket->setSocketDescriptor(descriptor)) {
        feed::closeSocket(descriptor);
        delete socket;
        return;
    }
    const QHostAddress from = socket->peerAddress();
    // Served connections by address, and all of this one's.
    QHash<QHostAddress, int> served;
    int fromHere = 0;
    qsizetype admitted = 0;
    for (const FeedConnection* c : std::as_const(m_connections)) {
        fromHere += c->from() == from;
        if (c->admitted()) {
            ++served[c->from()];
            ++admitted;
        }
    }
    if (fromHere >= 2 * m_limits.maxPerAddress) {
        delete socket; // closes it
        return;
    }
    bool admit = served.value(from) < m_limits.maxPerAddress;
    if (admit && admitted >= m_limits.maxClients) {
        // Full: the address that holds the most gives up its oldest connection, if it holds
        // two more than the newcomer's; among equals nobody is turned out for another.
        auto most = served.cbegin();
        for (auto at = served.cbegin(); at != served.cend(); ++at)
            if (at.value() > most.value())
                most = at;
        admit = most != served.cend() && most.value() >= served.value(from) + 2;
        if (admit) {
            const QHostAddress evicted = most.key();
            for (FeedConnection* c : std::as_const(m_connections))
                if (c->admitted() && c->from() == evicted) {
                    c->evict();
                    break;
                }
        }
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    m_connections.append(new FeedConnection(*this, socket, from, admit));
}

void WebFeed::connectionClosed(FeedConnection* connection) {
    m_connections.removeOne(connection);
}

int WebFeed::streams() const {
    return int(std::count_if(m_streams.cbegin(), m_streams.cend(),
                             [](const Stream& stream) { return !stream.socket.isNull(); }));
}

QByteArray WebFeed::answer(const FeedRequest& request, bool overLimit, bool& stream) {
    if (request.bad)
        return text(400, "Bad request.\n", true);
    const bool headOnly = request.method == "HEAD";
    if (overLimit)
        return reply(503, "text/plain; charset=utf-8", "Too many clients.\n", headOnly, true);
    if (!headOnly && request.method != "GET")
        return text(405, "Only GET and HEAD.\n", request.close || request.body);
    if (request.body)
        return reply(413, "text/plain; charset=utf-8", "GET and HEAD take no body.\n", headOnly,
                     true);
    const bool close = request.close;
    Picture now;
    {
        const QMutexLocker lock(&m_mailLock);
        now = m_latest;
    }
    if (request.path == "/")
        return reply(200, "text/html; charset=utf-8", feedPage(pictureJson(now)), headOnly, close);
    if (request.path == "/state")
        return reply(200, "application/json", pictureJson(now), headOnly, close);
    if (request.path == "/font.ttf" && !m_font.isEmpty())
        return reply(200, "font/ttf", m_font, headOnly, close);
    if (request.path == "/events") {
        if (headOnly)
            return head(200, "text/event-stream", 0, close);
        stream = true;
        // No length: the stream ends when either side closes.
        return head(200, "text/event-stream", -1, close) + "retry: 1000\n\n";
    }
    return reply(404, "text/plain; charset=utf-8", "Not found.\n", headOnly, close);
}

void WebFeed::startStream(QTcpSocket* socket) {
    feed::limitSendBuffer(socket->socketDescriptor(), int(m_limits.maxQueuedBytes));
    Stream& stream = m_streams.emplaceBack();
    stream.socket = socket;
    stream.pending = true;
    stream.sinceProgress.start();
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        for (Stream& s : m_streams)
            if (s.socket == socket)
                flush(s);
    });
    if (!m_watch->isActive())
        m_watch->start();
    flush(stream);
}

qint64 WebFeed::look(Stream& stream) {
    const qint64 unsent = untaken(*stream.socket);
    if (unsent == 0 || unsent < stream.unsent)
        stream.sinceProgress.restart();
    stream.unsent = unsent;
    m_largestQueue = std::max(m_largestQueue, unsent);
    return unsent;
}

void WebFeed::flush(Stream& stream) {
    QTcpSocket* socket = stream.socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || !stream.pending)
        return;
    const qint64 unsent = look(stream);
    if (unsent <= m_limits.maxQueuedBytes) {
        stream.pending = false; // before the write, which may report bytes written at once
        put(*socket, m_event);
        stream.unsent = unsent + m_event.size();
        m_largestQueue = std::max(m_largestQueue, stream.unsent);
    }
}

void WebFeed::heartbeat() {
    m_streams.removeIf([](const Stream& stream) { return stream.socket.isNull(); });
    for (Stream& stream : m_streams) {
        QTcpSocket* socket = stream.socket;
        // A reader with a picture still waiting hears of the feed through that picture.
        if (!stream.pending && socket->state() == QAbstractSocket::ConnectedState &&
            look(stream) <= m_limits.maxQueuedBytes) {
            put(*socket, kComment);
            stream.unsent += qsizetype(sizeof kComment) - 1;
        }
    }
}

void WebFeed::watch() {
    m_streams.removeIf([](const Stream& stream) { return stream.socket.isNull(); });
    if (m_streams.isEmpty()) {
        m_watch->stop();
        return;
    }
    for (Stream& stream : m_streams) {
        QTcpSocket* socket = stream.socket;
        if (socket->state() != QAbstractSocket::ConnectedState)
            continue;
        if (look(stream) > 0 && stream.sinceProgress.elapsed() >= m_limits.streamStallMs) {
            // It takes nothing: a page that still lives connects again. What waits for it is
            // thrown away with the connection.
            feed::resetOnClose(socket->socketDescriptor());
            socket->abort();
            socket->deleteLater();
        } else {
            flush(stream);
        }
    }
}

// Pictures offered while a wake-up is on its way ride with it: a busy feed thread sends the
// newest, never a queue of them.
void WebFeed::offer(const Picture& picture) {
    bool wake = false;
    {
        const QMutexLocker lock(&m_mailLock);
        m_latest = picture;
        m_fresh = true;
        wake = !m_holding && !m_wakePosted;
        m_wakePosted = m_wakePosted || wake;
    }
    if (wake)
        QMetaObject::invokeMethod(this, &WebFeed::takeOffer, Qt::QueuedConnection);
}

std::optional<Picture> WebFeed::takeFresh() {
    if (!m_fresh)
        return std::nullopt;
    m_fresh = false;
    return m_latest;
}

void WebFeed::takeOffer() {
    std::optional<Picture> picture;
    {
        const QMutexLocker lock(&m_mailLock);
        m_wakePosted = false;
        picture = takeFresh();
        if (picture)
            m_holding = m_limits.minMessageGapMs > 0;
    }
    if (picture)
        send(*picture);
}

void WebFeed::gapEnded() {
    std::optional<Picture> picture;
    {
        const QMutexLocker lock(&m_mailLock);
        picture = takeFresh();
        if (!picture)
            m_holding = false; // the next offer wakes the feed again
    }
    if (picture)
        send(*picture);
}

void WebFeed::send(const Picture& picture) {
    m_event = pictureEvent(picture);
    if (m_limits.minMessageGapMs > 0)
        m_gap->start();
    m_streams.removeIf([](const Stream& stream) { return stream.socket.isNull(); });
    for (Stream& stream : m_streams) {
        stream.pending = true;
        flush(stream);
    }
}

} // namespace tavrena
