#pragma once
// One client's connection to the web feed, as a state machine: its requests taken one at a
// time from what it sent (by the request reader), each answered in turn (by the feed's
// routes), until it asks for a stream (then the feed's streams own it) or for the connection
// to close (then the answer goes out whole and what the client still sends is thrown away for
// a while). It holds at most one request header of what the client sent, plus what the
// socket reads ahead, which is bounded too, whatever the client sends.
// Limits: a connection without a complete request for requestTimeoutMs from its start, its
// last request or the last byte its client took of an answer is dropped; a client that sends
// requests without reading the answers is not read further while 256 KiB of them wait; after
// a closing answer, at most 2 s and 1 MiB more are read and thrown away.

#include "feed/http_request.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace tavrena {

class WebFeed;

namespace feed {
// Writes to a client: straight to the kernel when nothing waits in the socket's buffer, which
// takes all of it from all but a slow reader; the socket keeps only what the kernel would not.
void put(QTcpSocket& socket, const QByteArray& bytes);
// What `socket`'s client has not taken yet: Qt's buffer, and the kernel's where the system
// tells it.
qint64 untaken(QTcpSocket& socket);
} // namespace feed

class FeedConnection : public QObject {
public:
    // Lives as long as `socket` (its child); `admitted` false: every request is answered 503.
    FeedConnection(WebFeed& feed, QTcpSocket* socket, const QHostAddress& from, bool admitted);
    ~FeedConnection() override;

    const QHostAddress& from() const { return m_from; }
    bool admitted() const { return m_admitted; }
    // Closed to make room for another address's client.
    void evict();

private:
    // Requests: reading and answering them. Streaming: the feed's streams send to it; what
    // the client sends ends it. Closing: the last answer goes out, the rest is thrown away.
    enum class State { Requests, Streaming, Closing };

    void pump();
    void answer(const HttpRead& read);
    void close();
    void written();
    void look();
    void schedule();
    void expired();
    void drop();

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

} // namespace tavrena
