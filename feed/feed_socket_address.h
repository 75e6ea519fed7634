#pragma once
// The system's address for a QHostAddress, for both halves of the feed's sockets. Included
// after the system's socket headers (POSIX's or Winsock's), which name the same structures.

#include <QHostAddress>
#include <cstring>

namespace tavrena::feed {

// `address` and `port` as the system's address in `storage`: its size, 0 when `address` is
// neither IPv4 nor IPv6.
inline int toSystemAddress(const QHostAddress& address, quint16 port, sockaddr_storage& storage) {
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        return int(sizeof *in6);
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        return int(sizeof *in4);
    }
    return 0;
}

} // namespace tavrena::feed
