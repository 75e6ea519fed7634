// Loopback UDP for tests on Windows: Winsock.

#include "testsupport/udp_sender.h"

#include "platform/udp_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace tavrena::test {

namespace {

// Port and address go in network byte order; callers replace sin_addr when they need another
// address than loopback.
sockaddr_in loopback(quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Winsock started as the board starts it.
SOCKET newSocket() {
    const udp::SocketHandle s = udp::openSocket();
    // Translates the product's own "no socket" value into Winsock's, so that the code below has
    // one value to test.
    return s == udp::kNoSocket ? INVALID_SOCKET : SOCKET(s);
}

} // namespace

QString boundAddress(qintptr socket) {
    sockaddr_in local{};
    int size = sizeof local;
    // Winsock takes the length as a plain int and fills it in together with the address.
    if (::getsockname(SOCKET(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sin_family != AF_INET)
        return QStringLiteral("not an IPv4 socket");
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(text)).arg(ntohs(local.sin_port));
}

quint16 freeUdpPort() {
    const SOCKET s = newSocket();
    sockaddr_in a = loopback(0);
    // Asks for a port on all of the machine's addresses; getsockname then tells which one the
    // system gave for 0.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::closesocket(s);
    return ntohs(a.sin_port);
}

PortHolder::PortHolder(quint16 port) {
    const SOCKET s = newSocket();
    sockaddr_in a = loopback(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // The socket is tested first, so bind is not tried on an invalid one.
    if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (s != INVALID_SOCKET)
            ::closesocket(s);
        // m_fd still has its initial -1, so ok() is false and the destructor closes nothing.
        return;
    }
    // Stored only after the bind succeeded, so a valid m_fd means that the port is held.
    m_fd = qintptr(s);
}

PortHolder::~PortHolder() {
    if (m_fd >= 0)
        ::closesocket(SOCKET(m_fd));
}

UdpSender::UdpSender() {
    m_fd = qintptr(newSocket());
}

UdpSender::UdpSender(const char* from) {
    m_fd = qintptr(newSocket());
    sockaddr_in a = loopback(0);
    // inet_pton must run first, since it fills in the address that bind takes.
    if (::inet_pton(AF_INET, from, &a.sin_addr) != 1 ||
        ::bind(SOCKET(m_fd), reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR) {
        ::closesocket(SOCKET(m_fd));
        // INVALID_SOCKET has all bits set, which is -1 as a qintptr; sends on it fail.
        m_fd = qintptr(INVALID_SOCKET);
    }
}

UdpSender::~UdpSender() {
    ::closesocket(SOCKET(m_fd));
}

bool UdpSender::send(quint16 port, const QByteArray& datagram) {
    const sockaddr_in to = loopback(port);
    // A failure returns SOCKET_ERROR, -1, which matches no size, so true means that the whole
    // datagram was handed over.
    return ::sendto(SOCKET(m_fd), datagram.constData(), int(datagram.size()), 0,
                    reinterpret_cast<const sockaddr*>(&to), sizeof to) == datagram.size();
}

bool UdpSender::sendTo(const char* host, quint16 port, const QByteArray& datagram) {
    sockaddr_in to = loopback(port);
    // A `host` that is not dotted decimal stops here, before any send.
    return ::inet_pton(AF_INET, host, &to.sin_addr) == 1 &&
           ::sendto(SOCKET(m_fd), datagram.constData(), int(datagram.size()), 0,
                    reinterpret_cast<const sockaddr*>(&to), sizeof to) == datagram.size();
}

} // namespace tavrena::test
