#pragma once
// The web feed: what the board shows, served read-only over HTTP to other screens and to
// streaming software. GET / is the page (with the picture of the moment in it), GET /state
// the picture as JSON, GET /events a Server-Sent Events stream of pictures, GET /font.ttf the
// page's narrow font. It reads the board's picture and never changes it; the board never
// waits for a client.
// HTTP/1.1 and 1.0, read here line by line (CR LF or LF alone): requests sent one after the
// other without waiting are answered in order; "Connection: close" and HTTP/1.0 close after
// the answer. GET and HEAD only (others 405), unknown paths 404, a request the feed cannot
// read 400 and closed; a request that announces a body (Content-Length above 0,
// Transfer-Encoding) is answered 413 (405 for other methods) and closed before its body is
// read, so a connection never holds more than a header's worth of what its client sent.
// Limits: a request header over maxHeaderBytes, or a connection without a complete request
// for requestTimeoutMs (from its start or its last request; empty lines do not count), is
// dropped; at most maxClients connections at once, more are answered 503 (and past twice as
// many, closed at once); a stream client holds at most one unsent picture beyond
// maxQueuedBytes of its socket's buffer: one that reads slowly gets the newest picture, never
// a queue. Each change goes to the streams as soon as the feed's thread takes it: the board
// hands its picture over once a refresh tick (10 ms) at most, and pictures that come while the
// thread is busy are taken together, the newest only. Messages can be held at least
// minMessageGapMs apart instead; the last change always goes out. Every heartbeatMs each
// stream gets a comment line, so that a page can tell a quiet board from a lost one.

#include "core/board_picture.h"

#include <QByteArray>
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
    qint64 maxQueuedBytes = 4 * 1024; // per stream client, in its socket's write buffer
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
struct FeedRequest;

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
    int clients() const { return m_clients; }
    int streams() const { return static_cast<int>(m_streams.size()); }
    // The most bytes any stream client has had waiting in its socket's buffer so far.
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
    };

    void connectionOpened(qintptr descriptor);
    // The answer to one request: its bytes, and whether the connection then carries a stream.
    QByteArray answer(const FeedRequest& request, bool overLimit, bool& stream);
    void startStream(QTcpSocket* socket);
    void heartbeat();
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
    QByteArray m_event; // the current picture as a stream message
    QList<Stream> m_streams;
    QTimer* m_gap; // runs for minMessageGapMs after each message to the streams
    QTimer* m_heartbeat;
    int m_clients = 0;
    qint64 m_largestQueue = 0;
};

} // namespace tavrena
