#pragma once
// Loopback UDP for tests: a free port to listen on, and a sender, from a chosen address too.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tavrena::test {

// A UDP port on this machine that nobody listens on right now.
quint16 freeUdpPort();

// Where `socket` is bound, as the system reports it: "address:port" of an IPv4 socket.
QString boundAddress(qintptr socket);

// Holds a UDP port bound, as another program on the machine would.
class PortHolder {
public:
    explicit PortHolder(quint16 port);
    ~PortHolder();
    bool ok() const { return m_fd >= 0; }

private:
    qintptr m_fd = -1;
};

class UdpSender {
public:
    UdpSender();
    // Sends from `from`, an IPv4 address of this machine (any of 127.0.0.0/8 on loopback);
    // a sender that could not take it sends nothing.
    explicit UdpSender(const char* from);
    ~UdpSender();
    bool send(quint16 port, const QByteArray& datagram);
    // To `host`, an IPv4 address in dotted decimal, rather than to loopback.
    bool sendTo(const char* host, quint16 port, const QByteArray& datagram);

private:
    qintptr m_fd = -1;
};

} // namespace tavrena::test
