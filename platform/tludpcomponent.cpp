#include "platform/tludpcomponent.h"

#include "platform/udp_settings.h"
#include "platform/udp_socket.h"

namespace tavrena {

TLUDPComponent::TLUDPComponent(QObject* parent) : QObject(parent), Port(0) {}

TLUDPComponent::~TLUDPComponent() {
    if (m_socket)
        udp::closeSocket(m_socket->fd());
}

void TLUDPComponent::fail(const QString& what, int code, TLSocket* socket) {
    emit OnError(what + socketErrorSuffix(code), socket);
}

bool TLUDPComponent::Listen(quint16 port, const QString& address) {
    if (m_socket)
        closeSocket(false);
    const udp::SocketHandle fd = udp::openSocket();
    if (fd == udp::kNoSocket) {
        fail(QStringLiteral("Socket error"), udp::lastSocketError(), nullptr);
        return false;
    }
    auto giveUp = [&](const char* what) {
        const int code = udp::lastSocketError();
        udp::closeSocket(fd);
        fail(QString::fromLatin1(what), code, nullptr);
        return false;
    };
    if (!udp::setNonBlocking(fd))
        return giveUp("Error on SetBlocking");
    if (!udp::allowBroadcast(fd))
        return giveUp("SetSockOpt error");
    if (!udp::bindTo(fd, port, address.toLatin1()))
        return giveUp("Error on bind");

    udp::stampArrivals(fd); // without them, a datagram's time is the time it is read
    m_socket = std::make_unique<TLSocket>(this, fd);
    m_buffer.resize(udp::kReadBuffer);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_notifier->setEnabled(m_watched);
    connect(m_notifier, &QSocketNotifier::activated, this, &TLUDPComponent::deliver);
    return true;
}

void TLUDPComponent::deliver() {
    // Datagrams that came together (a device sends both lanes at once) are delivered from one
    // wake-up, up to a small batch, so that a flood cannot hold the thread away from the
    // timers.
    deliverUpTo(kReceiveBatch);
}

bool TLUDPComponent::deliverUpTo(int batch) {
    // Each datagram is read before its receive event, which hands it over: the read that
    // finds nothing ends the round, one system call where asking first took one more a
    // datagram.
    for (int i = 0; i < batch && m_socket; ++i) {
        if (!m_socket->hold())
            return false;
        emit OnReceive(m_socket.get());
        if (m_socket)
            m_socket->m_held = false; // not taken by the receive event: dropped
    }
    return m_socket != nullptr;
}

bool TLUDPComponent::StampsArrivals() {
    return udp::kStampsArrivals;
}

void TLUDPComponent::SetWatched(bool watched) {
    m_watched = watched;
    if (m_notifier)
        m_notifier->setEnabled(watched);
}

void TLUDPComponent::readWaiting() {
    if (m_notifier)
        m_notifier->setEnabled(m_watched); // after a flood, as it was
    // A flood: the event loop takes the rest as it comes, and a flood cannot hold the
    // thread away from its timers.
    if (deliverUpTo(kReadBatch) && m_notifier)
        m_notifier->setEnabled(true);
}

void TLUDPComponent::Disconnect() {
    if (m_socket)
        closeSocket(true);
}

void TLUDPComponent::closeSocket(bool reportFailure) {
    // This may run inside the notifier's own signal (a failed read): let it go later.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    const std::unique_ptr<TLSocket> socket = std::move(m_socket);
    if (!udp::closeSocket(socket->fd()) && reportFailure)
        fail(QStringLiteral("Closesocket error"), udp::lastSocketError(), nullptr);
}

int TLSocket::GetMessage(QByteArray& text, QByteArray* sender, qint64* arrivedNs) {
    text.clear();
    qint64 got;
    if (m_held) {
        m_held = false;
        got = m_heldSize;
        if (sender)
            *sender = m_heldSender;
        if (arrivedNs)
            *arrivedNs = m_heldArrivedNs;
    } else {
        got = read(sender, arrivedNs);
    }
    if (got <= 0)
        return 0; // nothing queued, an empty datagram or a failure: nothing to take in
    text = m_owner->m_buffer.left(got);
    return static_cast<int>(got);
}

qint64 TLSocket::read(QByteArray* sender, qint64* arrivedNs) {
    QByteArray& buffer = m_owner->m_buffer;
    const qint64 got = udp::receive(m_fd, buffer.data(), buffer.size(), sender, arrivedNs);
    if (got >= 0)
        return got;
    const int code = udp::lastSocketError();
    if (udp::nothingQueued(code))
        return -1;
    TLUDPComponent* owner = m_owner;
    if (!udp::recoverableReadError(code))
        owner->closeSocket(false); // also destroys this socket object
    owner->fail(QStringLiteral("Get error"), code, owner->socket());
    return -1;
}

bool TLSocket::hold() {
    const qint64 got = read(&m_heldSender, &m_heldArrivedNs);
    if (got < 0)
        return false; // this object may be gone with a failed read: nothing more of it
    m_held = true;
    m_heldSize = got;
    return true;
}

} // namespace tavrena
