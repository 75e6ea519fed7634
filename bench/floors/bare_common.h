#pragma once
// What the two bare boards share, so that both do the same work and differ only in how they
// draw: the LAN link (a non-blocking datagram socket on the board's UDP port, on every local
// address), taking the waiting datagrams, the look a record gets, the cells' stripes and the
// check of the cells against the window. No Qt, so that the Xlib board stays without the
// toolkit.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace tavrena::bench {

inline constexpr int kBareUdpPort = 8654;
// How many looks a lane's cell can take: pre-drawn cells, one chosen by each record.
inline constexpr int kBareLooks = 10;

// The socket on `port` (the board's unless told), or -1 after telling why on stderr under
// `program`'s name.
inline int bareUdpListener(const char* program, int port = kBareUdpPort) {
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(std::uint16_t(port));
    if (udp < 0 || ::bind(udp, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
        std::fprintf(stderr, "%s: cannot listen on UDP %d: %s\n", program, port,
                     std::strerror(errno));
        return -1;
    }
    return udp;
}

// Reads every datagram waiting on `udp` and hands each lane record to `take(lane, bytes,
// size)`, lane 0 for A and 1 for B; other datagrams are dropped.
template <class Take> void bareTakeWaiting(int udp, Take take) {
    char datagram[2048];
    ssize_t got;
    while ((got = ::recv(udp, datagram, sizeof datagram, 0)) > 0)
        if (datagram[0] == 'A' || datagram[0] == 'B')
            take(datagram[0] == 'B' ? 1 : 0, datagram, std::size_t(got));
}

// The look a record gets, from 0 to kBareLooks - 1: the sum of its bytes.
template <class Bytes> std::size_t bareLookOf(const Bytes& record) {
    unsigned sum = 0;
    for (const char c : record)
        sum += static_cast<unsigned char>(c);
    return sum % kBareLooks;
}

// Pixel (x, y) of the cell of `look`: yellow and black stripes, as 0x00RRGGBB.
inline std::uint32_t bareStripe(int x, int y, int look) {
    return ((x + y * look) / 8) % 2 ? 0x00ffff00u : 0x00000000u;
}

// Whether lane A's cell at (cellX, cellY), cellW x cellH, and lane B's laneBDy below it both
// lie inside a window of width x height.
inline bool bareCellsFit(int width, int height, int cellX, int cellY, int cellW, int cellH,
                         int laneBDy) {
    const auto fits = [&](int top) { return top >= 0 && top + cellH <= height; };
    return width > 0 && height > 0 && cellW > 0 && cellH > 0 && cellX >= 0 &&
           cellX + cellW <= width && fits(cellY) && fits(cellY + laneBDy);
}

} // namespace tavrena::bench
