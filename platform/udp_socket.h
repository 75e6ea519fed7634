#pragma once
// The system's datagram sockets as the UDP component uses them: POSIX sockets on Linux
// (udp_socket_posix.cpp), Winsock on Windows (udp_socket_win32.cpp). A call that fails
// leaves the system's own error code for lastSocketError(), which the component's error
// texts carry with the system's description of it.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tavrena::udp {

// A socket as the system numbers it (a file descriptor, a Winsock SOCKET).
using SocketHandle = qintptr;
inline constexpr SocketHandle kNoSocket = -1;

// A new IPv4 datagram socket, not inherited by programs started later; kNoSocket on failure.
SocketHandle openSocket();
bool setNonBlocking(SocketHandle socket);
bool allowBroadcast(SocketHandle socket);
// Binds to `address` (dotted IPv4; anything else fails as an invalid argument) and `port`.
bool bindTo(SocketHandle socket, quint16 port, const QByteArray& address);
bool closeSocket(SocketHandle socket);
// Asks the system to stamp each datagram with the time it arrived, so that one read late
// still tells when it came; false where it cannot, and then a datagram's arrival reads as the
// time it is read. Windows stamps none.
#ifdef Q_OS_WIN
inline constexpr bool kStampsArrivals = false;
#else
inline constexpr bool kStampsArrivals = true;
#endif
bool stampArrivals(SocketHandle socket);
// One datagram into `buffer`: its size, or -1 on failure. Interrupted calls are retried.
// `sender`, when given, gets the sender's address as the system gives it: 4 bytes of IPv4
// or 16 of IPv6, in network order (empty when the system names none). `arrivedNs`, when
// given, gets when the datagram arrived on std::chrono::steady_clock (nanoseconds), where the
// socket stamps arrivals: at most kMaxArrivalAgeNs before the read, should the wall clock,
// which the stamps are taken on, have been set between; otherwise the time of the read.
inline constexpr qint64 kMaxArrivalAgeNs = 10'000'000'000;
qint64 receive(SocketHandle socket, char* buffer, qint64 size, QByteArray* sender = nullptr,
               qint64* arrivedNs = nullptr);

int lastSocketError();
// The failure of a read that only says nothing is queued.
bool nothingQueued(int code);
// Read failures after which the socket stays usable.
bool recoverableReadError(int code);
// The system's description of `code`, without a trailing line break.
QString socketErrorDescription(int code);

} // namespace tavrena::udp
