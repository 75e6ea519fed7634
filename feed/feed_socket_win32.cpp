// The feed's stream sockets on Windows: Winsock, with its error codes (WSAGetLastError) in
// the same texts as on Linux.

#include "feed/feed_socket.h"

#include "platform/tludpcomponent.h"

// Winsock before the rest of the Windows headers, as it asks.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include "feed/feed_socket_address.h"

namespace tavrena::feed {

namespace {

SOCKET native(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

QString failure(const char* what) {
    return QStringLiteral("Web feed: ") + QLatin1StringView(what) +
           socketErrorSuffix(::WSAGetLastError());
}

} // namespace

SocketHandle listeningSocket(const QHostAddress& address, quint16 port, QString& error) {
    sockaddr_storage storage{};
    const int size = toSystemAddress(address, port, storage);
    if (size == 0) {
        // Never "every address" for want of one.
        error = QStringLiteral("Web feed: no address to listen on");
        return kNoSocket;
    }
    // Winsock is started once per program; Qt's own sockets start it again for themselves.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) {
        error = failure("socket error");
        return kNoSocket;
    }
    // WSA_FLAG_NO_HANDLE_INHERIT: not inherited by programs started later.
    const SOCKET s = ::WSASocketW(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        error = failure("socket error");
        return kNoSocket;
    }
    // Not shared with another program: Windows would otherwise let a later socket that asks
    // for it take over the port (a port in TIME_WAIT is taken again without asking).
    const BOOL exclusive = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    const char* step = nullptr;
    u_long on = 1;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&storage), size) != 0)
        step = "error on bind";
    else if (::listen(s, 128) != 0)
        step = "error on listen";
    else if (::ioctlsocket(s, FIONBIO, &on) != 0)
        step = "socket error";
    if (step) {
        error = failure(step);
        ::closesocket(s);
        return kNoSocket;
    }
    return static_cast<SocketHandle>(s);
}

qint64 sendNow(SocketHandle socket, const char* bytes, qint64 size) {
    // Qt keeps the sockets it takes over from blocking; Windows raises no signal.
    const int n = ::send(native(socket), bytes, int(qMin<qint64>(size, 1 << 30)), 0);
    return n > 0 ? n : 0;
}

void endSending(SocketHandle socket) {
    ::shutdown(native(socket), SD_SEND);
}

qint64 unsentBytes(SocketHandle) {
    // Winsock has no count of what waits; the small send buffer alone bounds it.
    return -1;
}

void limitSendBuffer(SocketHandle socket, int bytes) {
    ::setsockopt(native(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                 sizeof bytes);
}

void resetOnClose(SocketHandle socket) {
    const linger reset{1, 0};
    ::setsockopt(native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                 sizeof reset);
}

void closeSocket(SocketHandle socket) {
    ::closesocket(native(socket));
}

QHostAddress boundAddress(SocketHandle socket) {
    sockaddr_storage storage{};
    int size = sizeof storage;
    if (::getsockname(native(socket), reinterpret_cast<sockaddr*>(&storage), &size) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&storage));
}

} // namespace tavrena::feed
