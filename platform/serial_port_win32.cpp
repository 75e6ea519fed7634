// The serial port on Windows: the COM port opened with CreateFileW (a COM port is opened
// for one program only, which is the lock), set up with SetCommState, and read by a worker
// thread. What it reads waits under a lock until the window's thread takes it; the
// window's thread is told once per batch.
//
// Each read returns with the first bytes to come, or after kReadWaitMs with none (Wine
// returns only then, with all that came meanwhile: records are at most that late there).
// A read with nothing asks the port for its state: a device that went away (an unplugged
// adapter; under Wine, a closed pseudo-terminal, whose reads return nothing rather than
// fail) no longer answers. The worker looks at its stop flag between reads.

#include "platform/serial_port.h"

#include "platform/com_port_win32.h"
#include "platform/platform_error.h"
#include "platform/serial_settings.h"

#include <QMetaObject>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <windows.h>

namespace tavrena {

namespace {

// How long one read waits for a first byte; also how long closing waits for the worker.
constexpr DWORD kReadWaitMs = 20;
constexpr DWORD kReadChunk = 4096;

bool setUp(HANDLE port, DCB& applied) {
    if (!com_port::setLineSettings(port, &applied))
        return false;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = kReadWaitMs;
    if (!::SetCommTimeouts(port, &timeouts))
        return false;
    ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    return true;
}

} // namespace

struct SerialPort::Impl {
    HANDLE port = INVALID_HANDLE_VALUE;
    std::optional<DCB> applied; // what the last open handed to SetCommState
    std::atomic<bool> stop{false};
    std::thread worker;
    std::mutex mutex;
    QByteArray received; // under mutex
    bool told = false;   // under mutex: dataWaiting is on its way and received not yet read
    QString failure;     // the system's text for why the last open failed

    void read(SerialPort* owner);
};

void SerialPort::Impl::read(SerialPort* owner) {
    char buffer[kReadChunk];
    while (!stop) {
        DWORD got = 0;
        if (!::ReadFile(port, buffer, sizeof buffer, &got, nullptr))
            break;
        if (got == 0) {
            DWORD errors = 0;
            COMSTAT status{};
            if (!::ClearCommError(port, &errors, &status))
                break;
            continue;
        }
        bool tell = false;
        {
            std::lock_guard lock(mutex);
            received.append(buffer, qsizetype(got));
            tell = !told;
            told = true;
        }
        if (tell)
            QMetaObject::invokeMethod(owner, &SerialPort::dataWaiting, Qt::QueuedConnection);
    }
    if (!stop)
        QMetaObject::invokeMethod(owner, &SerialPort::deviceGone, Qt::QueuedConnection);
}

SerialPort::SerialPort(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {}

SerialPort::~SerialPort() {
    close();
}

QString SerialPort::openFailure() const {
    return d->failure;
}

bool SerialPort::open(const QString& path) {
    close();
    const HANDLE port =
        ::CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                      0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Taken at once: anything called after the failing call may set another.
    const DWORD openError = ::GetLastError();
    d->applied.reset();
    d->failure.clear();
    if (port == INVALID_HANDLE_VALUE) {
        d->failure = windowsErrorText(openError);
        return false;
    }
    DCB applied{};
    if (!setUp(port, applied)) {
        // A file or a device that is no serial port opens, and refuses the line settings.
        d->failure = windowsErrorText(::GetLastError());
        ::CloseHandle(port);
        return false;
    }
    d->applied = applied;
    d->port = port;
    d->stop = false;
    d->received.clear();
    d->told = false;
    d->worker = std::thread([this] { d->read(this); });
    return true;
}

void SerialPort::hangUp() {
    if (!isOpen())
        return;
    ::PurgeComm(d->port, PURGE_RXCLEAR);
    ::EscapeCommFunction(d->port, CLRDTR);
    ::EscapeCommFunction(d->port, CLRRTS);
    close();
    d->received.clear();
}

void SerialPort::close() {
    if (!isOpen())
        return;
    d->stop = true;
    d->worker.join();
    ::CloseHandle(d->port);
    d->port = INVALID_HANDLE_VALUE;
}

bool SerialPort::isOpen() const {
    return d->port != INVALID_HANDLE_VALUE;
}

serial::LineSettings SerialPort::appliedLine() const {
    return d->applied ? com_port::lineOf(*d->applied) : serial::LineSettings{};
}

serial::LineSettings SerialPort::currentLine() const {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!isOpen() || !::GetCommState(d->port, &dcb))
        return {};
    return com_port::lineOf(dcb);
}

QByteArray SerialPort::readAll() {
    std::lock_guard lock(d->mutex);
    d->told = false;
    return std::exchange(d->received, QByteArray());
}

SerialReopen SerialPort::reopenWay(const QString& /*path*/, SerialAdapter& /*adapter*/) const {
    // Windows keeps a COM name with its adapter: an unplugged adapter comes back under the
    // name it had, and no other adapter takes that name meanwhile. Its name is enough.
    return SerialReopen::ByName;
}

namespace com_port {

DCB lineDcb(DCB base, const serial::LineSettings& wanted) {
    DCB dcb = base;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = DWORD(wanted.baudRate);
    dcb.ByteSize = BYTE(wanted.dataBits);
    switch (wanted.parity) {
    case 'E':
        dcb.Parity = EVENPARITY;
        break;
    case 'O':
        dcb.Parity = ODDPARITY;
        break;
    case 'M':
        dcb.Parity = MARKPARITY;
        break;
    case 'S':
        dcb.Parity = SPACEPARITY;
        break;
    default:
        dcb.Parity = NOPARITY;
        break;
    }
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.StopBits = wanted.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = wanted.rtsCts;
    dcb.fOutxDsrFlow = wanted.rtsCts;
    dcb.fDtrControl = wanted.rtsCts ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    dcb.fRtsControl = wanted.rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = wanted.xonXoff;
    dcb.fInX = wanted.xonXoff;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    return dcb;
}

serial::LineSettings lineOf(const DCB& dcb) {
    serial::LineSettings line;
    line.baudRate = qint32(dcb.BaudRate);
    line.dataBits = dcb.ByteSize;
    switch (dcb.Parity) {
    case NOPARITY:
        line.parity = 'N';
        break;
    case EVENPARITY:
        line.parity = 'E';
        break;
    case ODDPARITY:
        line.parity = 'O';
        break;
    case MARKPARITY:
        line.parity = 'M';
        break;
    case SPACEPARITY:
        line.parity = 'S';
        break;
    default:
        break;
    }
    line.stopBits = dcb.StopBits == ONESTOPBIT ? 1 : dcb.StopBits == TWOSTOPBITS ? 2 : 0;
    line.rtsCts = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
    line.xonXoff = dcb.fOutX || dcb.fInX;
    return line;
}

bool setLineSettings(HANDLE port, DCB* applied) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port, &dcb))
        return false;
    dcb = lineDcb(dcb, serial::kDeviceLine);
    if (!::SetCommState(port, &dcb))
        return false;
    if (applied)
        *applied = dcb;
    return true;
}

} // namespace com_port

QString comPortPath(int number) {
    return QStringLiteral("\\\\.\\COM%1").arg(number);
}

QStringList systemSerialPorts() {
    // The serial ports the drivers have announced, as "COM<n>".
    QStringList ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameSize = 256;
        wchar_t value[256] = {};
        DWORD valueSize = sizeof value - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = ::RegEnumValueW(key, i, name, &nameSize, nullptr, &type,
                                       reinterpret_cast<BYTE*>(value), &valueSize);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r == ERROR_SUCCESS && type == REG_SZ)
            ports << QString::fromWCharArray(value);
    }
    ::RegCloseKey(key);
    return ports;
}

QList<SerialAdapter> presentAdapters() {
    // Only asked for ports reopened by their adapter, which Windows never needs (above).
    return {};
}

} // namespace tavrena
