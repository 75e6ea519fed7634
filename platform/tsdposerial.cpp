#include "platform/tsdposerial.h"

#include "platform/platform_error.h"
#include "platform/serial_settings.h"

#include <QRegularExpression>
#include <QSerialPortInfo>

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

QByteArray TSdpoSerial::ReadData() {
    return m_port.isOpen() ? m_port.readAll() : QByteArray();
}

void TSdpoSerial::onError(QSerialPort::SerialPortError error) {
    // Modem-line errors on a pseudo-terminal, and the NoError that clearError reports,
    // say nothing about the link.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    ++m_errorReports;
    if (!m_active || m_reopenTimer.isActive())
        return;
    // The device is gone: stop reading now (the port would report the same error again
    // and again) and try to reopen it about once a second.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_port.isOpen())
                m_port.close();
        },
        Qt::QueuedConnection);
    m_reopenTimer.start();
}

void TSdpoSerial::tryReopen() {
    if (!m_active) {
        m_reopenTimer.stop();
        return;
    }
    if (m_port.isOpen())
        m_port.close();
    if (openPort(m_path)) {
        m_reopenTimer.stop();
        ++m_reopenCount;
    }
}

} // namespace tavrena
