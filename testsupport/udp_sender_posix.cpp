// Loopback UDP for tests on Linux.

#include "testsupport/udp_sender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrena::test {

namespace {
// Port and address are stored in network byte order. Callers that want another address overwrite
// sin_addr afterwards.
sockaddr_in loopback(quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
} // namespace

QString boundAddress(qintptr socket) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // The family is checked because the fields read below only have this meaning for IPv4.
    if (::getsockname(int(socket), reinterpret_cast<sockaddr*>(&local), &size) < 0 ||
        local.sin_family != AF_INET)
        return QStringLiteral("not an IPv4 socket");
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(text)).arg(ntohs(local.sin_port));
}

quint16 freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    // Bound on every address, so the port chosen for 0 is not in use on just one of them.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Bind leaves `a` untouched; getsockname fills in the port that the system chose.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

PortHolder::PortHolder(quint16 port) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(port);
    // Taking the port on all addresses makes a later plain bind to it fail, on loopback too.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(int(m_fd), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        ::close(int(m_fd));
        // Makes ok() false and keeps the destructor from closing the descriptor again.
        m_fd = -1;
    }
}

PortHolder::~PortHolder() {
    if (m_fd >= 0)
        ::close(int(m_fd));
}

UdpSender::UdpSender() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
}

UdpSender::UdpSender(const char* from) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    // The order matters: inet_pton writes the address that bind then uses, and returns 1 only for
    // a well-formed one.
    if (::inet_pton(AF_INET, from, &a.sin_addr) != 1 ||
        ::bind(int(m_fd), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        ::close(int(m_fd));
        // Later sends then fail with -1, which never equals a datagram's size, so they return
        // false.
        m_fd = -1;
    }
}

UdpSender::~UdpSender() {
    ::close(int(m_fd));
}

bool UdpSender::send(quint16 port, const QByteArray& datagram) {
    const sockaddr_in to = loopback(port);
    return ::sendto(int(m_fd), datagram.constData(), datagram.size(), 0,
                    reinterpret_cast<const sockaddr*>(&to), sizeof to) == datagram.size();
}

bool UdpSender::sendTo(const char* host, quint16 port, const QByteArray& datagram) {
    // Only the port and family are kept from here; inet_pton replaces the address, and a malformed
    // `host` returns false before anything is sent.
    sockaddr_in to = loopback(port);
    return ::inet_pton(AF_INET, host, &to.sin_addr) == 1 &&
           ::sendto(int(m_fd), datagram.constData(), datagram.size(), 0,
                    reinterpret_cast<const sockaddr*>(&to), sizeof to) == datagram.size();
}

} // namespace tavrena::test
