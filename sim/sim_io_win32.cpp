// The simulator's system side on Windows: Winsock, COM ports, the performance counter with
// a one-millisecond system timer, and high priority in place of real-time scheduling.
// Windows has no pseudo-terminals: --pty says so.

// Winsock before the rest of the Windows headers, as it asks.
#include <conio.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "sim_io.h"

#include "platform/com_port_win32.h"

#include <QRegularExpression>
#include <timeapi.h>
#include <windows.h>

namespace tavrena::sim_io {

namespace {

void onSignal(int) {
    g_stop = 1;
}

QString systemText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text),
        0, nullptr);
    QString description = length > 0 ? QString::fromWCharArray(text, int(length)).trimmed()
                                     : QStringLiteral("error %1").arg(code);
    if (text)
        ::LocalFree(text);
    return description;
}

DWORD g_lastError = 0;

class UdpOutput : public Output {
public:
    UdpOutput(SOCKET socket, const sockaddr_in& to) : m_socket(socket), m_to(to) {}
    ~UdpOutput() override { ::closesocket(m_socket); }
    bool send(const QByteArray& record, bool) override {
        const int sent = ::sendto(m_socket, record.constData(), int(record.size()), 0,
                                  reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
        if (sent == SOCKET_ERROR)
            g_lastError = DWORD(::WSAGetLastError());
        return sent == record.size();
    }

private:
    SOCKET m_socket;
    sockaddr_in m_to;
};

class SerialOutput : public Output {
public:
    explicit SerialOutput(HANDLE port) : m_port(port) {}
    ~SerialOutput() override { ::CloseHandle(m_port); }
    bool send(const QByteArray& record, bool lineFeed) override {
        const QByteArray line = lineFeed ? record + '\n' : record;
        qsizetype done = 0;
        while (done < line.size() && !g_stop) {
            DWORD n = 0;
            if (!::WriteFile(m_port, line.constData() + done, DWORD(line.size() - done), &n,
                             nullptr)) {
                g_lastError = ::GetLastError();
                return false;
            }
            done += n; // a write that timed out with nothing taken is tried again
        }
        return true;
    }

private:
    HANDLE m_port;
};

} // namespace

void stopOnRequest() {
    std::signal(SIGINT, onSignal); // Ctrl+C and Ctrl+Break in the console
    std::signal(SIGTERM, onSignal);
}

std::unique_ptr<Output> openUdp(const QString& host, quint16 port, QString& error) {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        error = QStringLiteral("cannot start Windows sockets");
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host.isEmpty() ||
        ::getaddrinfo(host.toLocal8Bit().constData(), nullptr, &hints, &found) != 0) {
        error = QStringLiteral("bad host '%1' (an IPv4 address or a name)").arg(host);
        return nullptr;
    }
    sockaddr_in to = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    to.sin_port = htons(port);
    ::freeaddrinfo(found);
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        error = QStringLiteral("cannot open a UDP socket: %1")
                    .arg(systemText(DWORD(::WSAGetLastError())));
        return nullptr;
    }
    const BOOL on = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    return std::make_unique<UdpOutput>(s, to);
}

std::unique_ptr<Output> openSerial(const QString& path, QString& error) {
    // "COM10" and above are only found under the device namespace's name.
    static const QRegularExpression comPort(QStringLiteral("^COM[0-9]+$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString device = comPort.match(path).hasMatch() ? QStringLiteral("\\\\.\\") + path : path;
    const HANDLE port = ::CreateFileW(reinterpret_cast<const wchar_t*>(device.utf16()),
                                      GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        error = QStringLiteral("cannot open '%1': %2").arg(path, systemText(::GetLastError()));
        return nullptr;
    }
    // Anything but a serial port (a file) is written as it is.
    if (com_port::setLineSettings(port)) {
        // A full line waits as a real line would, a second at most per write.
        COMMTIMEOUTS timeouts{};
        timeouts.WriteTotalTimeoutConstant = 1000;
        ::SetCommTimeouts(port, &timeouts);
    }
    return std::make_unique<SerialOutput>(port);
}

std::unique_ptr<Output> openPty(QString& /*path*/, QString& error) {
    error = QStringLiteral("--pty needs pseudo-terminals, which Windows does not have; use "
                           "--serial COMn with a null-modem pair, or --udp");
    return nullptr;
}

QString lastSendError() {
    return systemText(g_lastError);
}

int readKey() {
    return _kbhit() ? _getch() : -1;
}

qint64 monotonicNs() {
    static const qint64 frequency = [] {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return qint64(f.QuadPart);
    }();
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const qint64 ticks = qint64(now.QuadPart);
    return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

void sleepUntilNs(qint64 due) {
    // Sleep wakes within about a millisecond with the system timer at 1 ms (set in
    // preferPunctuality); the last two milliseconds are watched on the clock.
    constexpr qint64 kSpinNs = 2'000'000;
    for (qint64 left = due - monotonicNs(); !g_stop && left > kSpinNs; left = due - monotonicNs())
        ::Sleep(DWORD((left - kSpinNs) / 1'000'000));
    while (!g_stop && monotonicNs() < due) {
    }
}

bool preferPunctuality() {
    ::timeBeginPeriod(1);
    return ::SetPriorityClass(::GetCurrentProcess(), REALTIME_PRIORITY_CLASS) &&
           ::GetPriorityClass(::GetCurrentProcess()) == REALTIME_PRIORITY_CLASS;
}

} // namespace tavrena::sim_io
