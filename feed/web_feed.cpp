#include "feed/web_feed.h"

#include "feed/feed_connection.h"
#include "feed/feed_json.h"
#include "feed/feed_page.h"
#include "feed/feed_routes.h"
#include "feed/feed_socket.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace tavrena {

namespace {
constexpr char kComment[] = ":\n\n";
// Streams' progress and pictures held for slow readers are looked at this often, while a
// stream has anything waiting.
constexpr int kWatchMs = 100;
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

FeedAnswer WebFeed::answer(const HttpRead& read, bool overLimit) {
    Picture now;
    {
        const QMutexLocker lock(&m_mailLock);
        now = m_latest;
    }
    return route(read, overLimit, now, m_font);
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
    flush(stream);
    keepWatching();
}

void WebFeed::keepWatching() {
    if (!m_watch->isActive())
        m_watch->start();
}

qint64 WebFeed::look(Stream& stream) {
    const qint64 unsent = feed::untaken(*stream.socket);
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
        feed::put(*socket, m_event);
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
            feed::put(*socket, kComment);
            stream.unsent += qsizetype(sizeof kComment) - 1;
            keepWatching();
        }
    }
}

void WebFeed::watch() {
    m_streams.removeIf([](const Stream& stream) { return stream.socket.isNull(); });
    // Asleep once every stream has taken all it was sent and has no picture waiting: the
    // next message or heartbeat wakes it.
    bool waiting = false;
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
            continue;
        }
        flush(stream);
        waiting = waiting || stream.pending || stream.unsent > 0;
    }
    if (!waiting)
        m_watch->stop();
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
    if (!m_streams.isEmpty())
        keepWatching();
}

} // namespace tavrena
