#pragma once
// The bare boards' LAN link: a non-blocking datagram socket on the board's UDP port, on
// every local address. No Qt, so that the Xlib board stays without the toolkit.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tavrena::bench {

inline constexpr int kBareUdpPort = 8654;

// The socket, or -1 after telling why on stderr under `program`'s name.
inline int bareUdpListener(const char* program) {
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(kBareUdpPort);
    if (udp < 0 || ::bind(udp, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
        std::fprintf(stderr, "%s: cannot listen on UDP %d: %s\n", program, kBareUdpPort,
                     std::strerror(errno));
        return -1;
    }
    return udp;
}

} // namespace tavrena::bench
