#pragma once
// How the UDP component sets up its socket.

namespace tavrena::udp {

// The buffer each datagram is read into: larger than any UDP datagram, so none is cut short.
inline constexpr int kReadBuffer = 262144;

} // namespace tavrena::udp
