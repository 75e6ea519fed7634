// The serial port on Linux: Qt Serial Port, with a lock on the device itself and
// pseudo-terminals told apart from devices that come back under their name.

#include "platform/serial_port.h"

#include "platform/serial_line_posix.h"
#include "platform/serial_settings.h"

#include <QFile>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tavrena {

namespace {

struct Speed {
    qint32 baud;
    speed_t code;
};
constexpr Speed kSpeeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                             {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

// Linux gives the slave ends of pseudo-terminals these major device numbers.
bool isPseudoTerminalSlave(dev_t device) {
    return major(device) >= 136 && major(device) <= 143;
}

} // namespace

struct SerialPort::Impl {
    QSerialPort port;
    std::optional<termios> applied; // what the last open handed to tcsetattr
    QString failure;                // why the last open failed
};

namespace serial {

termios lineTermios(termios base, const LineSettings& wanted) {
    termios t = base;
    for (const Speed& s : kSpeeds)
        if (s.baud == wanted.baudRate) {
            ::cfsetispeed(&t, s.code);
            ::cfsetospeed(&t, s.code);
        }
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= wanted.dataBits == 5   ? CS5
                 : wanted.dataBits == 6 ? CS6
                 : wanted.dataBits == 7 ? CS7
                                        : CS8;
    switch (wanted.parity) {
    case 'E':
        t.c_cflag |= PARENB;
        break;
    case 'O':
        t.c_cflag |= PARENB | PARODD;
        break;
    case 'M':
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 'S':
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (wanted.stopBits == 2)
        t.c_cflag |= CSTOPB;
    if (wanted.rtsCts)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    if (wanted.xonXoff)
        t.c_iflag |= IXON | IXOFF;
    return t;
}

LineSettings lineOf(const termios& t) {
    LineSettings line;
    for (const Speed& s : kSpeeds)
        if (::cfgetospeed(&t) == s.code && ::cfgetispeed(&t) == s.code)
            line.baudRate = s.baud;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        line.dataBits = 5;
        break;
    case CS6:
        line.dataBits = 6;
        break;
    case CS7:
        line.dataBits = 7;
        break;
    default:
        line.dataBits = 8;
        break;
    }
    if (!(t.c_cflag & PARENB))
        line.parity = 'N';
    else if (t.c_cflag & CMSPAR)
        line.parity = (t.c_cflag & PARODD) ? 'M' : 'S';
    else
        line.parity = (t.c_cflag & PARODD) ? 'O' : 'E';
    line.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    line.rtsCts = (t.c_cflag & CRTSCTS) != 0;
    line.xonXoff = (t.c_iflag & (IXON | IXOFF)) != 0;
    return line;
}

} // namespace serial

SerialPort::SerialPort(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {
    connect(&d->port, &QSerialPort::readyRead, this, &SerialPort::dataWaiting);
    connect(&d->port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // Modem-line errors on a pseudo-terminal, and the NoError that clearError reports,
        // say nothing about the link.
        if (e == QSerialPort::ReadError || e == QSerialPort::ResourceError)
            emit deviceGone();
    });
}

SerialPort::~SerialPort() {
    close();
}

QString SerialPort::openFailure() const {
    return d->failure;
}

bool SerialPort::open(const QString& path) {
    QSerialPort& port = d->port;
    port.setPortName(path);
    port.setReadBufferSize(0);
    d->applied.reset();
    d->failure.clear();
    const QString busy = QStringLiteral("busy: another program has it");
    if (!port.open(QIODevice::ReadWrite)) {
        const QByteArray local = QFile::encodeName(path);
        if (port.error() == QSerialPort::DeviceNotFoundError ||
            ::access(local.constData(), F_OK) != 0)
            d->failure = QStringLiteral("no such device");
        else if (::access(local.constData(), R_OK | W_OK) != 0)
            d->failure = QStringLiteral(
                "permission denied: add the user to the group dialout, then log in again");
        else if (port.error() == QSerialPort::PermissionError ||
                 port.error() == QSerialPort::OpenError)
            d->failure = busy;
        else
            d->failure = port.errorString();
        return false;
    }
    // The port's own lock file is kept by name; this lock is on the device itself, so a
    // symbolic link and the device's own name cannot both open it.
    if (::flock(port.handle(), LOCK_EX | LOCK_NB) != 0) {
        port.close();
        d->failure = busy;
        return false;
    }
    // Qt has made the terminal raw; the line settings are ours, set in one place and kept
    // as handed over, for reading back where the terminal does not keep them.
    termios raw{};
    if (::tcgetattr(port.handle(), &raw) != 0) {
        port.close();
        return false;
    }
    const termios line = serial::lineTermios(raw, serial::kDeviceLine);
    if (::tcsetattr(port.handle(), TCSANOW, &line) != 0) {
        port.close();
        return false;
    }
    d->applied = line;
    // Pseudo-terminals have no modem lines; failing to raise them is no error for us.
    port.setDataTerminalReady(true);
    port.setRequestToSend(true);
    port.clear(QSerialPort::AllDirections);
    port.clearError();
    return true;
}

void SerialPort::hangUp() {
    QSerialPort& port = d->port;
    if (!port.isOpen())
        return;
    port.clear(QSerialPort::Input);
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
    port.close();
}

void SerialPort::close() {
    if (d->port.isOpen())
        d->port.close();
}

bool SerialPort::isOpen() const {
    return d->port.isOpen();
}

serial::LineSettings SerialPort::appliedLine() const {
    return d->applied ? serial::lineOf(*d->applied) : serial::LineSettings{};
}

serial::LineSettings SerialPort::currentLine() const {
    termios t{};
    if (!d->port.isOpen() || ::tcgetattr(d->port.handle(), &t) != 0)
        return {};
    return serial::lineOf(t);
}

QByteArray SerialPort::readAll() {
    return d->port.isOpen() ? d->port.readAll() : QByteArray();
}

SerialReopen SerialPort::reopenWay(const QString& path, SerialAdapter& adapter) const {
    // A name without a folder stands for the device of that name in /dev.
    const QString location = path.contains(u'/') ? path : QStringLiteral("/dev/") + path;
    struct stat named {};
    if (::lstat(QFile::encodeName(location).constData(), &named) != 0 || S_ISLNK(named.st_mode))
        return SerialReopen::ByName;
    struct stat opened {};
    if (::fstat(d->port.handle(), &opened) == 0 && S_ISCHR(opened.st_mode) &&
        isPseudoTerminalSlave(opened.st_rdev))
        return SerialReopen::Never;
    const QSerialPortInfo info(path);
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier())
        return SerialReopen::ByName;
    adapter = {info.systemLocation(), info.serialNumber(), info.vendorIdentifier(),
               info.productIdentifier()};
    return SerialReopen::ByAdapter;
}

QString comPortPath(int number) {
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
}

QStringList systemSerialPorts() {
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports << info.systemLocation();
    return ports;
}

QList<SerialAdapter> presentAdapters() {
    QList<SerialAdapter> adapters;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialAdapter a{info.systemLocation(), info.serialNumber(), std::nullopt, std::nullopt};
        if (info.hasVendorIdentifier())
            a.vendor = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            a.product = info.productIdentifier();
        adapters << a;
    }
    return adapters;
}

} // namespace tavrena
