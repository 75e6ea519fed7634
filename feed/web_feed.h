#pragma once
// The web feed: what the board shows, served read-only over HTTP to other screens and to
// streaming software. GET / is the page (with the picture of the moment in it), GET /state
// the picture as JSON, GET /events a Server-Sent Events stream of pictures, GET /font.ttf the
// page's narrow font. It reads the board's picture and never changes it; the board never
// waits for a client.
// Three pieces serve it: the request reader (http_request.h) takes requests from what a client
// sent, HTTP/1.1 and 1.0; each connection is a state machine (feed_connection.h) that answers
// its requests in order, and closes after "Connection: close", HTTP/1.0 or a request it cannot
// serve; the routes (feed_routes.h) make the answers. This unit admits connections and runs
// the streams. A request that announces a body is answered and closed before its body is
// read, so a connection never holds more than a header's worth of what its client sent.
// Limits: a request header over maxHeaderBytes is dropped; so is a connection without a
// complete request for requestTimeoutMs from its start, its last request or the last byte its
// client took of an answer (empty lines do not count), so that a large answer to a slow client
// goes out whole. After an answer that closes the connection, the feed reads and throws away
// what the client still sends until 2 s after the last byte it took. At most maxPerAddress
// connections from one address and maxClients in all are served, more are answered 503 (and
// past twice as many, closed at once); when the feed is full, a newcomer takes the place of
// the oldest connection of the address that holds the most, if that holds two more than the
// newcomer's. A stream client that sends anything after its request is closed. What a
// stream client has not taken yet (in the kernel, counted by the system on Linux, and in the
// socket's buffer) is kept under maxQueuedBytes plus one picture: a newer picture waits until
// it has taken enough, so that one that reads slowly gets the newest picture, never a queue,
// and is a fraction of a second behind at a few kilobytes a second; one that takes nothing of
// what waits for it for streamStallMs is closed. Each change goes to the streams as soon as
// the feed's thread takes it: the board hands its picture over once a refresh tick (10 ms) at
// most, and pictures that come while the thread is busy are taken together, the newest only.
// Messages can be held at least minMessageGapMs apart instead; the last change always goes
// out. Every heartbeatMs each stream gets a comment line, so that a page can tell a quiet
// board from a lost one.

#include "core/board_picture.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>

class QTcpSocket;

namespace tavrena {

struct FeedLimits {
    int maxHeaderBytes = 8 * 1024;
    int requestTimeoutMs = 10'000;
    int maxClients = 64;
    // Connections served from one address; a browser opens six at most.
    int maxPerAddress = 8;
    // Per stream client: what it has not taken yet, in the kernel and in its socket's buffer,
    // before a newer picture waits. Its kernel's send buffer is asked to be as small.
    qint64 maxQueuedBytes = 1024;
    // A stream client that takes nothing of what waits for it for this long is closed.
    int streamStallMs = 5000;
    // Stream messages are at least this far apart: a change within it waits for the rest of
    // it, and then the newest picture goes. 0: every change at once (a held message waits on
    // a timer, which costs the feed's thread more than the messages it saves at the board's
    // hundred changes a second, and the page a gap's worth of lateness).
    int minMessageGapMs = 0;
    // A comment (":") on every stream this often, pictures or not. 0: none.
    int heartbeatMs = 1000;
};

class FeedConnection;
class FeedTcpServer;
struct FeedAnswer;
struct HttpRead;

class WebFeed : public QObject {
    Q_OBJECT
public:
    // Serves `initial` until offer() hands it another picture.
    explicit WebFeed(const Picture& initial, FeedLimits limits = {}, QObject* parent = nullptr);
    // Follows `picture`: each change is offered in the picture's thread, whichever that is.
    explicit WebFeed(const BoardPicture& picture, FeedLimits limits = {},
                     QObject* parent = nullptr);
    ~WebFeed() override;

    // Starts listening; returns an empty string, or the system's text of why it cannot.
    QString listen(const QHostAddress& address, quint16 port);
    quint16 port() const;
    // The address the feed listens on, as the system reports it; null when not listening.
    QHostAddress address() const;

    // Connections open now, and stream clients among them.
    int clients() const { return static_cast<int>(m_connections.size()); }
    int streams() const;
    // The most bytes any stream client has had waiting for it so far, in the kernel (where
    // the system tells) and in its socket's buffer.
    qint64 largestQueue() const { return m_largestQueue; }

    // What the board shows now, from any thread; it never waits for the feed. The feed takes
    // it in its own thread and sends it to every stream client, at once when the last
    // message is minMessageGapMs old, else when that time has passed (the newest then).
    // While messages are held back, new pictures do not even wake the feed's thread.
    void offer(const tavrena::Picture& picture);

private:
    friend class FeedConnection;
    friend class FeedTcpServer;
    struct Stream {
        QPointer<QTcpSocket> socket;
        bool pending = false;
        qint64 unsent = 0;           // not taken by the client at the last look
        QElapsedTimer sinceProgress; // since it last took a byte or had nothing waiting
    };

    void connectionOpened(qintptr descriptor);
    void connectionClosed(FeedConnection* connection);
    // The answer to one request, from the picture of the moment.
    FeedAnswer answer(const HttpRead& read, bool overLimit);
    void startStream(QTcpSocket* socket);
    void heartbeat();
    // Every stream's progress; those that took nothing for too long are closed, pictures held
    // for slow ones go when they have taken enough.
    void watch();
    // Starts the watch unless it runs: something waits for a stream.
    void keepWatching();
    // What the stream's client has not taken yet; marks its progress.
    qint64 look(Stream& stream);
    void flush(Stream& stream);
    void takeOffer();
    void gapEnded();
    // Under m_mailLock: the newest picture when it has not been sent yet, marked sent.
    std::optional<Picture> takeFresh();
    void send(const Picture& picture);

    // Shared with the offering thread, under m_mailLock.
    QMutex m_mailLock;
    Picture m_latest;          // the newest picture offered
    bool m_fresh = false;      // m_latest has not been sent yet
    bool m_wakePosted = false; // takeOffer is on its way to the feed's thread
    bool m_holding = false;    // m_gap runs: the feed fetches m_latest when it ends

    FeedLimits m_limits;
    FeedTcpServer* m_tcp = nullptr;
    QByteArray m_font;
    QByteArray m_event;                   // the current picture as a stream message
    QList<FeedConnection*> m_connections; // every open connection, oldest first
    QList<Stream> m_streams;
    QTimer* m_gap; // runs for minMessageGapMs after each message to the streams
    QTimer* m_heartbeat;
    QTimer* m_watch; // runs while a stream has anything waiting
    qint64 m_largestQueue = 0;
};

} // namespace tavrena
