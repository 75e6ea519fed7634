// The feed's stream sockets on Linux: POSIX calls.

#include "feed/feed_socket.h"

#include "platform/tludpcomponent.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrena::feed {

namespace {

// The system's address for `address` and `port`; its size, 0 when `address` is none.
socklen_t toSystem(const QHostAddress& address, quint16 port, sockaddr_storage& storage) {
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        return sizeof *in6;
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof *in4;
    }
    return 0;
}

} // namespace

SocketHandle listeningSocket(const QHostAddress& address, quint16 port, QString& error) {
    sockaddr_storage storage{};
    const socklen_t size = toSystem(address, port, storage);
    if (size == 0) {
        // Never "every address" for want of one.
        error = QStringLiteral("Web feed: no address to listen on");
        return kNoSocket;
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = QStringLiteral("Web feed: socket error") + socketErrorSuffix(errno);
        return kNoSocket;
    }
    // A port left in TIME_WAIT by the last run is taken again; one that another socket
    // listens on is not (Linux shares no listening port for this option).
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), size) < 0) {
        error = QStringLiteral("Web feed: error on bind") + socketErrorSuffix(errno);
        ::close(fd);
        return kNoSocket;
    }
    if (::listen(fd, 128) < 0) {
        error = QStringLiteral("Web feed: error on listen") + socketErrorSuffix(errno);
        ::close(fd);
        return kNoSocket;
    }
    return fd;
}

qint64 sendNow(SocketHandle socket, const char* bytes, qint64 size) {
    const ssize_t n = ::send(int(socket), bytes, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n > 0 ? n : 0;
}

void endSending(SocketHandle socket) {
    ::shutdown(int(socket), SHUT_WR);
}

void closeSocket(SocketHandle socket) {
    ::close(int(socket));
}

QHostAddress boundAddress(SocketHandle socket) {
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    if (::getsockname(int(socket), reinterpret_cast<sockaddr*>(&storage), &size) < 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&storage));
}

} // namespace tavrena::feed
