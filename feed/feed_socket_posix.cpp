// The feed's stream sockets on Linux: POSIX calls.

#include "feed/feed_socket.h"

#include "platform/tludpcomponent.h"

#include <arpa/inet.h>
#include <cerrno>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "feed/feed_socket_address.h"

namespace tavrena::feed {

// Opens the feed's listening socket and wraps the per-connection calls made on raw descriptors.
// When a step of listeningSocket fails, error is filled from errno before close can change it, and
// kNoSocket is returned with no descriptor left open. On success the caller owns the descriptor.
SocketHandle listeningSocket(const QHostAddress& address, quint16 port, QString& error) {
    sockaddr_storage storage{};
    const auto size = socklen_t(toSystemAddress(address, port, storage));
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

// A full buffer and a failed connection both come back as 0, and a partial send returns its count:
// 300 of 1000 bytes gives 300. MSG_NOSIGNAL turns the SIGPIPE of a closed peer into an error.
qint64 sendNow(SocketHandle socket, const char* bytes, qint64 size) {
    const ssize_t n = ::send(int(socket), bytes, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n > 0 ? n : 0;
}

void endSending(SocketHandle socket) {
    ::shutdown(int(socket), SHUT_WR);
}

qint64 unsentBytes(SocketHandle socket) {
    int bytes = 0;
    // SIOCOUTQ also counts bytes sent but not yet acknowledged; -1 keeps a failed query apart from
    // an empty queue.
    return ::ioctl(int(socket), SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

// Linux doubles the requested size and enforces a minimum, so the buffer can exceed bytes.
void limitSendBuffer(SocketHandle socket, int bytes) {
    ::setsockopt(int(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void resetOnClose(SocketHandle socket) {
    // Lingering on with a zero timeout makes a later close discard unsent data and reset the
    // connection, so this must be set first.
    const linger reset{1, 0};
    ::setsockopt(int(socket), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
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
