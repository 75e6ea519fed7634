#include "feed/feed_connection.h"

#include "feed/feed_routes.h"
#include "feed/feed_socket.h"
#include "feed/web_feed.h"

#include <QTcpSocket>
#include <algorithm>

namespace tavrena {

namespace {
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
} // namespace

void feed::put(QTcpSocket& socket, const QByteArray& bytes) {
    qsizetype sent = 0;
    if (socket.bytesToWrite() == 0)
        sent = sendNow(socket.socketDescriptor(), bytes.constData(), bytes.size());
    if (sent < bytes.size()) {
        socket.write(bytes.constData() + sent, bytes.size() - sent);
        socket.flush(); // to the kernel now, not on the next pass of the loop
    }
}

qint64 feed::untaken(QTcpSocket& socket) {
    return std::max<qint64>(unsentBytes(socket.socketDescriptor()), 0) + socket.bytesToWrite();
}

FeedConnection::FeedConnection(WebFeed& feed, QTcpSocket* socket, const QHostAddress& from,
                               bool admitted)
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

FeedConnection::~FeedConnection() {
    m_feed.connectionClosed(this);
}

void FeedConnection::evict() {
    m_admitted = false;
    drop();
}

void FeedConnection::pump() {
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
        const HttpRead read = readRequest(m_in, limit);
        if (read.status == HttpRead::Status::TooLarge) {
            drop();
            return;
        }
        if (read.status == HttpRead::Status::Incomplete)
            return; // the rest of the header is still on its way
        m_in.remove(0, read.used);
        m_since.restart();
        answer(read);
    }
}

void FeedConnection::answer(const HttpRead& read) {
    const FeedAnswer answer = m_feed.answer(read, !m_admitted);
    feed::put(*m_socket, answer.bytes);
    const HttpRequest& request = read.request;
    if (answer.stream) {
        m_timer.stop();
        // Anything after the request (sent with it, or read ahead) ends the stream.
        if (!m_in.isEmpty() || m_socket->bytesAvailable() > 0) {
            drop();
            return;
        }
        m_state = State::Streaming;
        m_feed.startStream(m_socket);
    } else if (read.status != HttpRead::Status::Complete || request.close || request.body ||
               !m_admitted) {
        close();
    } else {
        look();
        schedule();
    }
}

// The answer goes out whole, then the client reads the end of the connection; what it still
// sends meanwhile is thrown away, for a while.
void FeedConnection::close() {
    m_state = State::Closing;
    m_in.clear();
    m_since.restart();
    look();
    schedule();
    written();
}

void FeedConnection::written() {
    if (m_state == State::Closing && m_socket->bytesToWrite() == 0 && !m_shut) {
        m_shut = true;
        feed::endSending(m_socket->socketDescriptor());
    } else if (m_state == State::Requests && m_socket->bytesToWrite() <= kMaxAnswerBacklog) {
        pump(); // requests held back by a client that was slow to read its answers
    }
}

// What the client has not taken of the answers yet; any less than at the last look is
// progress, and the connection's time counts from it.
void FeedConnection::look() {
    const qint64 unsent = feed::untaken(*m_socket);
    if (unsent < m_unsent)
        m_since.restart();
    m_unsent = unsent;
}

// The drop comes the limit's time after the last request or progress; while an answer is on
// its way, the feed looks at its progress every so often until then.
void FeedConnection::schedule() {
    const qint64 limit = m_state == State::Closing ? kLingerMs : m_feed.m_limits.requestTimeoutMs;
    const qint64 left = limit - m_since.elapsed();
    if (left <= 0) {
        drop();
        return;
    }
    m_timer.start(int(m_unsent > 0 ? std::min<qint64>(left, kLookMs) : left));
}

void FeedConnection::expired() {
    if (m_state == State::Streaming)
        return;
    look();
    schedule();
}

void FeedConnection::drop() {
    m_state = State::Closing;
    m_timer.stop();
    m_socket->abort();
    m_socket->deleteLater();
}

} // namespace tavrena
