// Datagram sockets on Windows: Winsock, started once for the whole program. Its error codes
// (WSAGetLastError) and the system's texts for them are what the error messages carry.

#include "platform/udp_socket.h"

#include <chrono>

// Winsock before the rest of the Windows headers, as it asks.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace tavrena::udp {

namespace {

bool startWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET native(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

// Winsock's own short descriptions of the codes a listening socket meets, for a system that
// has no text of its own for them (Wine has none for some).
const char* winsockDescription(int code) {
    switch (code) {
    case WSAEADDRINUSE:
        return "Address already in use.";
    case WSAEADDRNOTAVAIL:
        return "Cannot assign requested address.";
    case WSAEACCES:
        return "Permission denied.";
    case WSAEINVAL:
        return "Invalid argument.";
    case WSAEMFILE:
        return "Too many open files.";
    case WSAENOBUFS:
        return "No buffer space available.";
    case WSAENETDOWN:
        return "Network is down.";
    case WSAEMSGSIZE:
        return "Message too long.";
    case WSAECONNRESET:
        return "Connection reset by peer.";
    case WSANOTINITIALISED:
        return "Successful WSAStartup not yet performed.";
    default:
        return nullptr;
    }
}

} // namespace

SocketHandle openSocket() {
    if (!startWinsock())
        return kNoSocket;
    // WSA_FLAG_NO_HANDLE_INHERIT: not inherited by programs started later.
    const SOCKET s =
        ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return s == INVALID_SOCKET ? kNoSocket : static_cast<SocketHandle>(s);
}

bool setNonBlocking(SocketHandle socket) {
    u_long on = 1;
    return ::ioctlsocket(native(socket), FIONBIO, &on) == 0;
}

bool allowBroadcast(SocketHandle socket) {
    const BOOL on = TRUE;
    return ::setsockopt(native(socket), SOL_SOCKET, SO_BROADCAST,
                        reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

bool bindTo(SocketHandle socket, quint16 port, const QByteArray& address) {
    // Not shared with another program: Windows would otherwise let a later socket that asks
    // for it take over the port.
    const BOOL exclusive = TRUE;
    ::setsockopt(native(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.constData(), &local.sin_addr) != 1) {
        ::WSASetLastError(WSAEINVAL);
        return false;
    }
    return ::bind(native(socket), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool closeSocket(SocketHandle socket) {
    return ::closesocket(native(socket)) == 0;
}

bool stampArrivals(SocketHandle /*socket*/) {
    return false; // read at once, so that the time of the read is the time it came
}

qint64 receive(SocketHandle socket, char* buffer, qint64 size, QByteArray* sender, qint64* ageUs) {
    if (ageUs)
        *ageUs = 0;
    sockaddr_storage from{};
    int fromSize = sizeof from;
    int got;
    do {
        fromSize = sizeof from;
        got = ::recvfrom(native(socket), buffer, int(size), 0, reinterpret_cast<sockaddr*>(&from),
                         &fromSize);
    } while (got == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR);
    if (sender) {
        sender->clear();
        if (got != SOCKET_ERROR && from.ss_family == AF_INET) {
            const auto* in4 = reinterpret_cast<const sockaddr_in*>(&from);
            sender->append(reinterpret_cast<const char*>(&in4->sin_addr), 4);
        } else if (got != SOCKET_ERROR && from.ss_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
            sender->append(reinterpret_cast<const char*>(&in6->sin6_addr), 16);
        }
    }
    return got == SOCKET_ERROR ? -1 : got;
}

int lastSocketError() {
    return ::WSAGetLastError();
}

bool nothingQueued(int code) {
    return code == WSAEWOULDBLOCK;
}

bool recoverableReadError(int code) {
    switch (code) {
    case WSAEFAULT:
    case WSAEINVAL:
    case WSAEDESTADDRREQ:
    case WSAEMSGSIZE:
    case WSAEOPNOTSUPP:
    case WSAEAFNOSUPPORT:
    case WSAEADDRNOTAVAIL:
    // An ICMP "port unreachable" for something this socket sent; it sends nothing, but
    // Windows would report one on the next read.
    case WSAECONNRESET:
    case WSAENETRESET:
        return true;
    default:
        return false;
    }
}

QString socketErrorDescription(int code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString description;
    if (length > 0)
        description = QString::fromWCharArray(text, int(length));
    else if (const char* own = winsockDescription(code))
        description = QString::fromLatin1(own);
    else
        description = QStringLiteral("Unknown error %1").arg(code);
    if (text)
        ::LocalFree(text);
    return description;
}

} // namespace tavrena::udp
