// Datagram sockets on Linux.

#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrena::udp {

// SOCK_CLOEXEC is set in the creating call, so no program started from another thread can inherit
// the socket in between.
SocketHandle openSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? kNoSocket : fd;
}

bool setNonBlocking(SocketHandle socket) {
    const int fd = int(socket);
    // The present flags are read first so that the others survive the change.
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) >= 0;
}

bool allowBroadcast(SocketHandle socket) {
    const int on = 1;
    return ::setsockopt(int(socket), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

bool bindTo(SocketHandle socket, quint16 port, const QByteArray& address) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // inet_pton returns 0 for malformed text without setting errno, so the code for
    // lastSocketError() is set by hand.
    if (::inet_pton(AF_INET, address.constData(), &local.sin_addr) != 1) {
        errno = EINVAL;
        return false;
    }
    return ::bind(int(socket), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool closeSocket(SocketHandle socket) {
    // Not retried on EINTR: Linux has already released the descriptor, and its number may belong
    // to another file by then.
    return ::close(int(socket)) == 0;
}

bool stampArrivals(SocketHandle socket) {
    const int on = 1;
    return ::setsockopt(int(socket), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
}

namespace {
// `arrived` on the system's wall clock (where the stamps are) as a time on the steady clock,
// at most kMaxArrivalAgeNs before now.
qint64 steadyNs(const timespec& arrived) {
    timespec wall{}, steady{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    ::clock_gettime(CLOCK_MONOTONIC, &steady); // std::chrono::steady_clock's, on Linux
    // The nanosecond part may be negative: a stamp of 100.9 s read at 101.1 s gives 1 s minus 0.8
    // s, an age of 0.2 s.
    const qint64 age = (qint64(wall.tv_sec) - arrived.tv_sec) * 1'000'000'000 +
                       (qint64(wall.tv_nsec) - arrived.tv_nsec);
    // A wall clock set back would make the age negative, which becomes 0; one set forward an hour
    // counts as 10 s.
    return qint64(steady.tv_sec) * 1'000'000'000 + steady.tv_nsec -
           qBound(qint64(0), age, kMaxArrivalAgeNs);
}

qint64 steadyNow() {
    timespec steady{};
    ::clock_gettime(CLOCK_MONOTONIC, &steady);
    return qint64(steady.tv_sec) * 1'000'000'000 + steady.tv_nsec;
}
} // namespace

qint64 receive(SocketHandle socket, char* buffer, qint64 size, QByteArray* sender,
               qint64* arrivedNs) {
    sockaddr_storage from{};
    iovec data{buffer, size_t(size)};
    // Room for one timestamp message, aligned because the CMSG macros read it as a cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    ssize_t got;
    do {
        // recvmsg overwrites the lengths in the header, so it is rebuilt for each try.
        message = msghdr{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        got = ::recvmsg(int(socket), &message, 0);
    } while (got < 0 && errno == EINTR);
    if (arrivedNs) {
        *arrivedNs = -1;
        if (got >= 0)
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec arrived{};
                    // Copied bytewise, as the message data need not be aligned for a timespec.
                    std::memcpy(&arrived, CMSG_DATA(c), sizeof arrived);
                    *arrivedNs = steadyNs(arrived);
                }
        // No stamp was found or the read failed: the time of the read stands in.
        if (*arrivedNs < 0)
            *arrivedNs = steadyNow();
    }
    if (sender) {
        sender->clear();
        if (got >= 0 && from.ss_family == AF_INET) {
            const auto* in4 = reinterpret_cast<const sockaddr_in*>(&from);
            sender->append(reinterpret_cast<const char*>(&in4->sin_addr), 4);
        } else if (got >= 0 && from.ss_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
            sender->append(reinterpret_cast<const char*>(&in6->sin6_addr), 16);
        }
    }
    return got;
}

int lastSocketError() {
    // errno belongs to the calling thread and later calls may change it, so ask right after the
    // failure.
    return errno;
}

bool nothingQueued(int code) {
    return code == EAGAIN || code == EWOULDBLOCK;
}

bool recoverableReadError(int code) {
    // EAGAIN is not among these, so an empty queue has to be told apart with nothingQueued().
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

QString socketErrorDescription(int code) {
    // strerror's text is in the locale's encoding and may be overwritten by a later call; the
    // QString keeps its own copy.
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace tavrena::udp
