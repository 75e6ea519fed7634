#pragma once
// The system's stream sockets as the web feed uses them beside Qt's: POSIX sockets on Linux
// (feed_socket_posix.cpp), Winsock on Windows (feed_socket_win32.cpp). Qt takes the listening
// socket and every accepted one over; these calls do only what Qt would do otherwise.

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

namespace tavrena::feed {

// A socket as the system numbers it (a file descriptor, a Winsock SOCKET).
using SocketHandle = qintptr;
inline constexpr SocketHandle kNoSocket = -1;

// A socket bound to `address` and `port`, listening, not blocking, not inherited by programs
// started later and not shared with another program's socket on the same port; or kNoSocket
// and the reason in `error` ("Web feed: error on bind [98]: Address already in use").
SocketHandle listeningSocket(const QHostAddress& address, quint16 port, QString& error);
// As much of `bytes` as the system takes now without waiting (0 when it takes none or the
// peer is gone; never a signal).
qint64 sendNow(SocketHandle socket, const char* bytes, qint64 size);
// Tells the peer that nothing more comes, leaving the socket open for reading.
void endSending(SocketHandle socket);
// What was written to the socket and the peer has not taken yet: not sent, or sent and not
// acknowledged. -1 where the system does not tell (Windows).
qint64 unsentBytes(SocketHandle socket);
// The system holds about `bytes` of what is written to the socket and takes no more until
// the peer has taken some (the system may round it up, and Linux counts its own bookkeeping
// in it).
void limitSendBuffer(SocketHandle socket, int bytes);
// The socket's close resets the connection and throws away what the peer has not taken.
void resetOnClose(SocketHandle socket);
void closeSocket(SocketHandle socket);
// The address the socket is bound to; null when it has none.
QHostAddress boundAddress(SocketHandle socket);

} // namespace tavrena::feed
