#include "feed/web_feed.h"

#include "feed/feed_json.h"
#include "feed/feed_page.h"
#include "platform/tludpcomponent.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrena {

using Status = QHttpServerResponder::StatusCode;

// The HTTP side: Qt parses each request, the feed answers it.
class FeedHttpServer : public QAbstractHttpServer {
public:
    explicit FeedHttpServer(WebFeed& feed) : QAbstractHttpServer(&feed), m_feed(feed) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        QHttpServerResponder responder = makeResponder(request, socket);
        const auto method = request.method();
        return m_feed.handle(request.url().path().toUtf8(),
                             method == QHttpServerRequest::Method::Head,
                             method == QHttpServerRequest::Method::Get, socket, responder);
    }
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(Status::NotFound);
    }

private:
    WebFeed& m_feed;
};

// The TCP side: every connection is counted and watched before Qt's HTTP server sees it.
class FeedTcpServer : public QTcpServer {
public:
    explicit FeedTcpServer(WebFeed& feed) : m_feed(feed) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        if (m_feed.m_clients >= 2 * m_feed.m_limits.maxClients) {
            ::close(static_cast<int>(descriptor));
            return;
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        m_feed.connectionOpened(socket);
        addPendingConnection(socket);
    }

private:
    WebFeed& m_feed;
};

namespace {

constexpr char kOverLimit[] = "tavrenaOverLimit";

// Watches one connection: the size of each request header and the time it takes to come.
// It sees the bytes before the HTTP server reads them, since it is connected first.
class ConnectionGuard : public QObject {
public:
    ConnectionGuard(QTcpSocket* socket, const FeedLimits& limits, std::function<void()> drop)
        : QObject(socket), m_socket(socket), m_limits(limits), m_drop(std::move(drop)) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(limits.requestTimeoutMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_streaming)
                m_drop();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
        m_timer.start();
    }

    // The connection now carries a stream: what the client sends is read and thrown away.
    void streaming() {
        m_streaming = true;
        m_timer.stop();
    }

private:
    void read() {
        if (m_streaming) {
            m_socket->readAll();
            return;
        }
        const QByteArray bytes = m_socket->peek(m_socket->bytesAvailable());
        bool complete = false;
        for (const char c : bytes) {
            m_last = (m_last << 8) | static_cast<unsigned char>(c);
            if (++m_headerBytes > m_limits.maxHeaderBytes) {
                m_drop();
                return;
            }
            if (m_last == 0x0D0A0D0Au) { // the blank line that ends a request header
                m_headerBytes = 0;
                complete = true;
            }
        }
        if (complete)
            m_timer.start();
    }

    QTcpSocket* m_socket;
    FeedLimits m_limits;
    std::function<void()> m_drop;
    QTimer m_timer;
    bool m_streaming = false;
    quint32 m_last = 0;
    int m_headerBytes = 0;
};

QByteArray number(qint64 n) {
    return QByteArray::number(n);
}

// Answers with a body (none for HEAD) and the feed's common headers.
void reply(QHttpServerResponder& responder, Status status, const QByteArray& type,
           const QByteArray& body, bool head, bool close = false) {
    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", type);
    responder.writeHeader("Content-Length", number(body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("Access-Control-Allow-Origin", "*");
    if (status == Status::MethodNotAllowed)
        responder.writeHeader("Allow", "GET, HEAD");
    if (close)
        responder.writeHeader("Connection", "close");
    responder.writeBody(head ? QByteArray() : body);
}

// The system's own socket for the feed: bound and listening, or the reason it is not.
int listeningSocket(const QHostAddress& address, quint16 port, QString& error) {
    sockaddr_storage storage{};
    socklen_t size = 0;
    int family = AF_INET;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        family = AF_INET6;
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        size = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        size = sizeof *in4;
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = QStringLiteral("Web feed: socket error") + socketErrorSuffix(errno);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), size) < 0) {
        error = QStringLiteral("Web feed: error on bind") + socketErrorSuffix(errno);
        ::close(fd);
        return -1;
    }
    if (::listen(fd, 128) < 0) {
        error = QStringLiteral("Web feed: error on listen") + socketErrorSuffix(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

WebFeed::WebFeed(const Picture& initial, FeedLimits limits, QObject* parent)
    : QObject(parent), m_latest(initial), m_limits(limits), m_http(new FeedHttpServer(*this)),
      m_font(loadNarrowFont()), m_event(pictureEvent(initial)), m_gap(new QTimer(this)) {
    m_gap->setSingleShot(true);
    m_gap->setTimerType(Qt::PreciseTimer);
    m_gap->setInterval(m_limits.minMessageGapMs);
    connect(m_gap, &QTimer::timeout, this, &WebFeed::gapEnded);
}

WebFeed::WebFeed(const BoardPicture& picture, FeedLimits limits, QObject* parent)
    : WebFeed(picture.current(), limits, parent) {
    // Called in the picture's thread, whichever that is.
    connect(
        &picture, &BoardPicture::changed, this, [this](const Picture& p) { offer(p); },
        Qt::DirectConnection);
}

WebFeed::~WebFeed() {
    delete m_http;
}

QString WebFeed::listen(const QHostAddress& address, quint16 port) {
    QString error;
    const int fd = listeningSocket(address, port, error);
    if (fd < 0)
        return error;
    m_tcp = new FeedTcpServer(*this);
    m_tcp->setMaxPendingConnections(2 * m_limits.maxClients);
    if (!m_tcp->setSocketDescriptor(fd)) {
        error = QStringLiteral("Web feed: ") + m_tcp->errorString();
        ::close(fd);
        delete m_tcp;
        m_tcp = nullptr;
        return error;
    }
    m_http->bind(m_tcp);
    return {};
}

quint16 WebFeed::port() const {
    return m_tcp ? m_tcp->serverPort() : 0;
}

void WebFeed::connectionOpened(QTcpSocket* socket) {
    ++m_clients;
    if (m_clients > m_limits.maxClients)
        socket->setProperty(kOverLimit, true);
    connect(socket, &QObject::destroyed, this, [this] { --m_clients; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    new ConnectionGuard(socket, m_limits, [this, socket] { drop(socket); });
}

void WebFeed::drop(QTcpSocket* socket) {
    QObject::disconnect(socket, nullptr, m_http, nullptr);
    socket->abort();
    socket->deleteLater();
}

bool WebFeed::handle(const QByteArray& path, bool head, bool get, QTcpSocket* socket,
                     QHttpServerResponder& responder) {
    if (socket->property(kOverLimit).toBool()) {
        reply(responder, Status::ServiceUnavailable, "text/plain; charset=utf-8",
              "Too many clients.\n", head, true);
        socket->disconnectFromHost();
        return true;
    }
    if (!head && !get) {
        reply(responder, Status::MethodNotAllowed, "text/plain; charset=utf-8",
              "Only GET and HEAD.\n", false);
        return true;
    }
    if (path == "/") {
        reply(responder, Status::Ok, "text/html; charset=utf-8", feedPage(), head);
    } else if (path == "/state") {
        Picture now;
        {
            const QMutexLocker lock(&m_mailLock);
            now = m_latest;
        }
        reply(responder, Status::Ok, "application/json", pictureJson(now), head);
    } else if (path == "/font.ttf" && !m_font.isEmpty()) {
        reply(responder, Status::Ok, "font/ttf", m_font, head);
    } else if (path == "/events") {
        responder.writeStatusLine(Status::Ok);
        responder.writeHeader("Content-Type", "text/event-stream");
        responder.writeHeader("Cache-Control", "no-store");
        responder.writeHeader("X-Content-Type-Options", "nosniff");
        responder.writeHeader("Access-Control-Allow-Origin", "*");
        if (head) {
            responder.writeHeader("Content-Length", "0");
            responder.writeBody(QByteArray());
        } else {
            responder.writeBody(QByteArrayLiteral("retry: 1000\n\n"));
            startStream(socket);
        }
    } else {
        reply(responder, Status::NotFound, "text/plain; charset=utf-8", "Not found.\n", head);
    }
    return true;
}

void WebFeed::startStream(QTcpSocket* socket) {
    for (QObject* child : socket->children())
        if (auto* guard = dynamic_cast<ConnectionGuard*>(child))
            guard->streaming();
    // Nothing more the client sends is a request.
    QObject::disconnect(socket, &QTcpSocket::readyRead, m_http, nullptr);
    m_streams.append({socket, true});
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        for (Stream& stream : m_streams)
            if (stream.socket == socket)
                flush(stream);
    });
    flush(m_streams.last());
}

void WebFeed::flush(Stream& stream) {
    QTcpSocket* socket = stream.socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (stream.pending && socket->bytesToWrite() <= m_limits.maxQueuedBytes) {
        stream.pending = false; // before the flush, which may report bytes written at once
        qsizetype sent = 0;
        if (socket->bytesToWrite() == 0) {
            // Nothing queued: straight to the kernel, which takes the whole message from all
            // but a slow reader; the socket queues only what the kernel would not take.
            const ssize_t n = ::send(int(socket->socketDescriptor()), m_event.constData(),
                                     size_t(m_event.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            sent = n > 0 ? n : 0;
        }
        if (sent < m_event.size()) {
            socket->write(m_event.constData() + sent, m_event.size() - sent);
            socket->flush(); // to the kernel now, not on the next pass of the loop
        }
    }
    m_largestQueue = std::max(m_largestQueue, socket->bytesToWrite());
}

// A running time changes on every refresh tick, faster than a screen or a stream shows it;
// holding messages apart cuts what the feed costs the machine at no visible loss.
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
