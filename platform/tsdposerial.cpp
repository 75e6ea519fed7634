#include "platform/tsdposerial.h"

#include "platform/platform_error.h"
#include "platform/serial_settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QSerialPortInfo>

#ifndef _WIN32
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace tavrena {

QString serialDevicePath(const QString& name) {
    static const QRegularExpression comPort(QStringLiteral("^COM([0-9]+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = comPort.match(name);
    bool ok = false;
    const int number = m.hasMatch() ? m.captured(1).toInt(&ok) : 0;
    if (!ok || number < 1)
        return name;
#ifdef _WIN32
    return QStringLiteral("\\\\.\\COM%1").arg(number);
#else
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
#endif
}

QStringList presentSerialDevices(const QStringList& builtInNames) {
    QStringList builtIn;
    for (const QString& name : builtInNames)
        builtIn << serialDevicePath(name);
    QStringList devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString path = info.systemLocation();
        if (!builtIn.contains(path) && !devices.contains(path))
            devices << path;
    }
    devices.sort();
    return devices;
}

namespace {

bool sameAdapter(const SerialAdapter& a, const SerialAdapter& b) {
    return a.serialNumber == b.serialNumber && a.vendor == b.vendor && a.product == b.product;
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

#ifndef _WIN32
// Linux gives the slave ends of pseudo-terminals these major device numbers.
bool isPseudoTerminalSlave(dev_t device) {
    return major(device) >= 136 && major(device) <= 143;
}
#endif

} // namespace

QString findReturnedAdapter(const SerialAdapter& lost, const QList<SerialAdapter>& present,
                            const QStringList& alike) {
    QStringList candidates;
    for (const SerialAdapter& port : present) {
        if (!sameAdapter(port, lost) || alike.contains(port.path) || candidates.contains(port.path))
            continue;
        if (port.path == lost.path)
            return port.path;
        candidates << port.path;
    }
    return candidates.size() == 1 ? candidates.first() : QString();
}

TSdpoSerial::TSdpoSerial(QObject* parent) : QObject(parent) {
    m_reopenTimer.setInterval(serial::kReopenIntervalMs);
    connect(&m_port, &QSerialPort::readyRead, this, [this] { emit OnRxData(this); });
    connect(&m_port, &QSerialPort::errorOccurred, this, &TSdpoSerial::onError);
    connect(&m_reopenTimer, &QTimer::timeout, this, &TSdpoSerial::tryReopen);
}

TSdpoSerial::~TSdpoSerial() {
    if (m_port.isOpen())
        m_port.close();
}

bool TSdpoSerial::openPort(const QString& path) {
    m_port.setPortName(path);
    m_port.setBaudRate(serial::kBaudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.setReadBufferSize(0);
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
#ifndef _WIN32
    // The port's own lock file is kept by name; this lock is on the device itself, so a
    // symbolic link and the device's own name cannot both open it.
    if (::flock(m_port.handle(), LOCK_EX | LOCK_NB) != 0) {
        m_port.close();
        return false;
    }
#endif
    // Pseudo-terminals have no modem lines; failing to raise them is no error for us.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clear(QSerialPort::AllDirections);
    m_port.clearError();
    return true;
}

void TSdpoSerial::SetActive(bool active) {
    if (active == m_active)
        return;
    if (active) {
        const QString path = serialDevicePath(Device);
        if (!openPort(path))
            throw PlatformError(QStringLiteral("Could not open device ") + path);
        m_path = path;
        m_reopen = reopenWay(path);
        m_lost = false;
        m_active = true;
        return;
    }
    m_reopenTimer.stop();
    if (m_port.isOpen()) {
        m_port.clear(QSerialPort::Input);
        m_port.setDataTerminalReady(false);
        m_port.setRequestToSend(false);
        m_port.close();
    }
    m_active = false;
    ++m_closeCount;
}

TSdpoSerial::Reopen TSdpoSerial::reopenWay(const QString& path) {
#ifndef _WIN32
    // A name without a folder stands for the device of that name in /dev.
    const QString location = path.contains(u'/') ? path : QStringLiteral("/dev/") + path;
    struct stat named {};
    if (::lstat(QFile::encodeName(location).constData(), &named) != 0 || S_ISLNK(named.st_mode))
        return Reopen::ByName;
    struct stat opened {};
    if (::fstat(m_port.handle(), &opened) == 0 && S_ISCHR(opened.st_mode) &&
        isPseudoTerminalSlave(opened.st_rdev))
        return Reopen::Never;
#endif
    const QSerialPortInfo info(path);
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier())
        return Reopen::ByName;
    m_adapter = {info.systemLocation(), info.serialNumber(), info.vendorIdentifier(),
                 info.productIdentifier()};
    return Reopen::ByAdapter;
}

QByteArray TSdpoSerial::ReadData() {
    return m_port.isOpen() ? m_port.readAll() : QByteArray();
}

void TSdpoSerial::onError(QSerialPort::SerialPortError error) {
    // Modem-line errors on a pseudo-terminal, and the NoError that clearError reports,
    // say nothing about the link.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    ++m_errorReports;
    if (!m_active || m_lost)
        return;
    m_lost = true;
    // The device is gone: stop reading now (the port would report the same error again
    // and again) and try to reopen it about once a second, unless it was a pseudo-terminal
    // opened by its number.
    if (m_reopen == Reopen::ByAdapter) {
        m_alike.clear();
        for (const SerialAdapter& port : presentAdapters())
            if (port.path != m_adapter.path && sameAdapter(port, m_adapter))
                m_alike << port.path;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_port.isOpen())
                m_port.close();
        },
        Qt::QueuedConnection);
    if (m_reopen != Reopen::Never)
        m_reopenTimer.start();
}

void TSdpoSerial::tryReopen() {
    if (!m_active) {
        m_reopenTimer.stop();
        return;
    }
    ++m_reopenAttempts;
    if (m_port.isOpen())
        m_port.close();
    QString path = m_path;
    if (m_reopen == Reopen::ByAdapter) {
        path = findReturnedAdapter(m_adapter, presentAdapters(), m_alike);
        if (path.isEmpty())
            return;
    }
    if (!openPort(path))
        return;
    m_reopenTimer.stop();
    m_path = path;
    m_adapter.path = path;
    m_lost = false;
    ++m_reopenCount;
    emit OnReopen(this);
}

} // namespace tavrena
