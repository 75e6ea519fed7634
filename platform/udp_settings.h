#pragma once
// How the UDP component sets up its socket.

namespace tavrena::udp {

// The socket's receive buffer: room for a burst of datagrams while the window is busy.
inline constexpr int kReadBuffer = 262144;

} // namespace tavrena::udp
