#pragma once
// The LAN component of the main window: one IPv4 datagram socket listening on every local
// address, watched by the event loop. One receive event per datagram waiting, one datagram
// per read, whole. Its owner may read at times of its own instead (readWaiting), with the
// event loop's watch off: a board that shows its records only at its refresh tick takes them
// there, one wake-up a tick rather than one more for each datagram; each datagram then tells
// how long ago it came, where the system stamps arrivals. Failures are reported through OnError
// with the operating system's own error code and description, which is why this sits on the
// platform's sockets directly. Limits: IPv4 only; holds at most one socket; receives only.

#include "platform/platform_error.h" // its error texts end in socketErrorSuffix

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <memory>

// windows.h, where a file has it before this one, names GetMessageW so; the socket's
// GetMessage is not that.
#ifdef GetMessage
#undef GetMessage
#endif

namespace tavrena {

class TLUDPComponent;

// The one socket of the component, as handed to the receive event.
class TLSocket {
public:
    explicit TLSocket(TLUDPComponent* owner, qintptr fd) : m_owner(owner), m_fd(fd) {}
    qintptr fd() const { return m_fd; }
    // Reads one datagram into `text`; returns its size, or 0 with an empty text when
    // nothing was read (nothing queued, an empty datagram, or a failure, which is
    // reported through the component's OnError first). `sender`, when given, gets the
    // sender's address: 4 bytes of IPv4 (16 of IPv6) in network order; `arrivedNs` when it
    // arrived, on std::chrono::steady_clock (the time of the read where the system does not
    // stamp arrivals).
    int GetMessage(QByteArray& text, QByteArray* sender = nullptr, qint64* arrivedNs = nullptr);

private:
    friend class TLUDPComponent;
    // One read off the socket into the component's buffer: the datagram's size (0 for an
    // empty one), or -1 when nothing was queued or the read failed (reported first).
    qint64 read(QByteArray* sender, qint64* arrivedNs);
    // Reads one datagram and keeps it for the receive event's GetMessage; false when nothing
    // was queued or the read failed.
    bool hold();

    TLUDPComponent* m_owner;
    qintptr m_fd;
    bool m_held = false;
    qint64 m_heldSize = 0;
    QByteArray m_heldSender;
    qint64 m_heldArrivedNs = -1;
};

class TLUDPComponent : public QObject {
    Q_OBJECT
public:
    explicit TLUDPComponent(QObject* parent = nullptr);
    ~TLUDPComponent() override;

    quint16 Port;

    // Opens, configures and binds the socket. Every failure is reported through OnError
    // before this returns. Returns whether the socket listens.
    bool Listen(quint16 port, const QString& address);
    bool Connected() const { return m_socket != nullptr; }
    // Closes the socket at once; no receive event follows.
    void Disconnect();

    TLSocket* socket() const { return m_socket.get(); }

    // Whether the system stamps each datagram's arrival, so that a read late still tells
    // when it came (Linux; not Windows).
    static bool StampsArrivals();
    // Whether the event loop watches the socket (the default; kept across listens): off, no
    // receive event comes until readWaiting() is called, or until more wait than one
    // readWaiting() takes (the watch then comes back by itself until the next call).
    void SetWatched(bool watched);
    // One receive event for each datagram waiting now, up to kReadBatch.
    void readWaiting();

signals:
    void OnReceive(TLSocket* aSocket);
    void OnError(const QString& msg, TLSocket* aSocket);

private:
    friend class TLSocket;
    static constexpr int kReceiveBatch = 16;
    static constexpr int kReadBatch = 64;
    void deliver();
    // Up to `batch` datagrams, each read and handed over in its receive event; true when the
    // batch was used up with the socket still open (more may wait).
    bool deliverUpTo(int batch);
    void fail(const QString& what, int code, TLSocket* socket);
    void closeSocket(bool reportFailure);

    std::unique_ptr<TLSocket> m_socket;
    QPointer<QSocketNotifier> m_notifier; // a child: deleted with the component at the latest
    QByteArray m_buffer;
    bool m_watched = true;
};

} // namespace tavrena
