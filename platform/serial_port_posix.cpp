// The serial port on Linux: Qt Serial Port, with a lock on the device itself and
// pseudo-terminals told apart from devices that come back under their name.

#include "platform/serial_port.h"

#include "platform/serial_settings.h"

#include <QFile>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tavrena {

namespace {

// Linux gives the slave ends of pseudo-terminals these major device numbers.
bool isPseudoTerminalSlave(dev_t device) {
    return major(device) >= 136 && major(device) <= 143;
}

} // namespace

struct SerialPort::Impl {
    QSerialPort port;
};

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

bool SerialPort::open(const QString& path) {
    QSerialPort& port = d->port;
    port.setPortName(path);
    port.setBaudRate(serial::kBaudRate);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    port.setReadBufferSize(0);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    // The port's own lock file is kept by name; this lock is on the device itself, so a
    // symbolic link and the device's own name cannot both open it.
    if (::flock(port.handle(), LOCK_EX | LOCK_NB) != 0) {
        port.close();
        return false;
    }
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
