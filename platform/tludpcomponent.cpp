#include "platform/tludpcomponent.h"

#include "platform/udp_settings.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrena {

QString socketErrorSuffix(int code) {
    QString description = QString::fromLocal8Bit(std::strerror(code));
    // Some platforms end their descriptions in a line break; never cut letters.
    while (description.endsWith(u'\n') || description.endsWith(u'\r'))
        description.chop(1);
    return QStringLiteral(" [%1]: %2").arg(code).arg(description);
}

namespace {
// Read failures after which the socket stays usable.
bool recoverableReadError(int code) {
    switch (code) {
    case EFAULT:
    case EINVAL:
    case EDESTADDRREQ:
    case EMSGSIZE:
    case EOPNOTSUPP:
    case EAFNOSUPPORT:
    case EADDRNOTAVAIL:
        return true;
    default:
        return false;
    }
}
} // namespace

TLUDPComponent::TLUDPComponent(QObject* parent) : QObject(parent), Port(0) {}

TLUDPComponent::~TLUDPComponent() {
    if (m_socket)
        ::close(m_socket->fd());
}

void TLUDPComponent::fail(const QString& what, int code, TLSocket* socket) {
    emit OnError(what + socketErrorSuffix(code), socket);
}

bool TLUDPComponent::Listen(quint16 port, const QString& address) {
    if (m_socket)
        closeSocket(false);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail(QStringLiteral("Socket error"), errno, nullptr);
        return false;
    }
    auto giveUp = [&](const char* what) {
        const int code = errno;
        ::close(fd);
        fail(QString::fromLatin1(what), code, nullptr);
        return false;
    };
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return giveUp("Error on SetBlocking");
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0)
        return giveUp("SetSockOpt error");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &local.sin_addr) != 1) {
        errno = EINVAL;
        return giveUp("Error on bind");
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0)
        return giveUp("Error on bind");

    m_socket = std::make_unique<TLSocket>(this, fd);
    m_buffer.resize(udp::kReadBuffer);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TLUDPComponent::deliver);
    return true;
}

void TLUDPComponent::deliver() {
    // One receive event per datagram waiting. Datagrams that came together (a device sends
    // both lanes at once) are delivered from one wake-up, up to a small batch, so that a
    // flood cannot hold the thread away from the timers.
    for (int i = 0; i < kReceiveBatch && m_socket; ++i) {
        if (i > 0) {
            pollfd p{m_socket->fd(), POLLIN, 0};
            if (::poll(&p, 1, 0) != 1 || !(p.revents & POLLIN))
                return;
        }
        emit OnReceive(m_socket.get());
    }
}

void TLUDPComponent::Disconnect(bool /*forced*/) {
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
    if (::close(socket->fd()) < 0 && reportFailure)
        fail(QStringLiteral("Closesocket error"), errno, nullptr);
}

int TLSocket::GetMessage(QByteArray& text) {
    text.clear();
    QByteArray& buffer = m_owner->m_buffer;
    ssize_t got;
    do {
        got = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0, nullptr, nullptr);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        text = buffer.left(got);
        return static_cast<int>(got);
    }
    if (got == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
        return 0; // nothing queued, or an empty datagram: nothing to take in
    const int code = errno;
    TLUDPComponent* owner = m_owner;
    if (!recoverableReadError(code))
        owner->closeSocket(false); // also destroys this socket object
    owner->fail(QStringLiteral("Get error"), code, owner->socket());
    return 0;
}

} // namespace tavrena
