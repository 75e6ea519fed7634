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
// One datagram into `buffer`: its size, or -1 on failure. Interrupted calls are retried.
// `sender`, when given, gets the sender's address as the system gives it: 4 bytes of IPv4
// or 16 of IPv6, in network order (empty when the system names none).
qint64 receive(SocketHandle socket, char* buffer, qint64 size, QByteArray* sender = nullptr);
// Whether a datagram is waiting to be read now.
bool datagramWaiting(SocketHandle socket);

int lastSocketError();
// The failure of a read that only says nothing is queued.
bool nothingQueued(int code);
// Read failures after which the socket stays usable.
bool recoverableReadError(int code);
// The system's description of `code`, without a trailing line break.
QString socketErrorDescription(int code);

} // namespace tavrena::udp
