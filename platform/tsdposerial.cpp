/*
 * Turns port names into device paths and keeps one serial port in use while its device comes and
 * goes. SetActive opens the port and records its path and how it may be reopened. When the port
 * reports its device gone, onGone queues the close and starts a timer, whose ticks run tryReopen
 * until an open succeeds. m_active holds what the caller asked for, m_lost whether the device is
 * missing meanwhile.
 */
#include "platform/tsdposerial.h"

#include "platform/platform_error.h"
#include "platform/serial_settings.h"

#include <QRegularExpression>

namespace tavrena {

QString serialDevicePath(const QString& name) {
    static const QRegularExpression comPort(QStringLiteral("^COM([0-9]+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = comPort.match(name);
    bool ok = false;
    const int number = m.hasMatch() ? m.captured(1).toInt(&ok) : 0;
    // "com3" gives 3, while "COM0" and a number too large for an int, which leaves ok false, are
    // used as typed.
    if (!ok || number < 1)
        return name;
    return comPortPath(number);
}

QStringList presentSerialDevices(const QStringList& builtInNames) {
    QStringList builtIn;
    for (const QString& name : builtInNames)
        builtIn << serialDevicePath(name);
    QStringList devices;
    for (const QString& port : systemSerialPorts()) {
        // Built-in names are compared as paths: on Linux "COM1" stands for /dev/ttyS0, so a system
        // port of that path is left out.
        if (!builtIn.contains(serialDevicePath(port)) && !devices.contains(port))
            devices << port;
    }
    devices.sort();
    return devices;
}

namespace {

bool sameAdapter(const SerialAdapter& a, const SerialAdapter& b) {
    return a.serialNumber == b.serialNumber && a.vendor == b.vendor && a.product == b.product;
}

} // namespace

QString findReturnedAdapter(const SerialAdapter& lost, const QList<SerialAdapter>& present,
                            const QStringList& alike) {
    QStringList candidates;
    for (const SerialAdapter& port : present) {
        if (!sameAdapter(port, lost) || alike.contains(port.path) || candidates.contains(port.path))
            continue;
        // The old path wins even when other candidates were collected before it.
        if (port.path == lost.path)
            return port.path;
        candidates << port.path;
    }
    return candidates.size() == 1 ? candidates.first() : QString();
}

TSdpoSerial::TSdpoSerial(QObject* parent) : QObject(parent) {
    m_reopenTimer.setInterval(serial::kReopenIntervalMs);
    connect(&m_port, &SerialPort::dataWaiting, this, [this] { emit OnRxData(this); });
    connect(&m_port, &SerialPort::deviceGone, this, &TSdpoSerial::onGone);
    connect(&m_reopenTimer, &QTimer::timeout, this, &TSdpoSerial::tryReopen);
}

TSdpoSerial::~TSdpoSerial() = default;

void TSdpoSerial::SetActive(bool active) {
    if (active == m_active)
        return;
    if (active) {
        const QString path = serialDevicePath(Device);
        if (!m_port.open(path)) {
            const QString why = m_port.openFailure();
            throw PlatformError(QStringLiteral("Could not open device ") + path +
                                (why.isEmpty() ? QString() : u'\n' + why));
        }
        // Recorded only after a successful open, so a throw leaves the component inactive.
        m_path = path;
        m_reopen = m_port.reopenWay(path, m_adapter);
        m_lost = false;
        m_active = true;
        return;
    }
    m_reopenTimer.stop();
    m_port.hangUp();
    m_active = false;
    ++m_closeCount;
}

QByteArray TSdpoSerial::ReadData() {
    return m_port.readAll();
}

void TSdpoSerial::onGone() {
    ++m_errorReports;
    // Repeated reports of one loss are counted but start nothing twice.
    if (!m_active || m_lost)
        return;
    m_lost = true;
    // The device is gone: stop reading now (the port would report the same error again
    // and again) and try to reopen it about once a second, unless it was a pseudo-terminal
    // opened by its number.
    if (m_reopen == Reopen::ByAdapter) {
        // Taken at the moment of loss: a matching adapter already present elsewhere cannot be ours
        // coming back. Our own path is left out, since ours may return there.
        m_alike.clear();
        for (const SerialAdapter& port : presentAdapters())
            if (port.path != m_adapter.path && sameAdapter(port, m_adapter))
                m_alike << port.path;
    }
    // Queued, so the port is closed from the event loop and not inside its own signal.
    QMetaObject::invokeMethod(
        this, [this] { m_port.close(); }, Qt::QueuedConnection);
    if (m_reopen != Reopen::Never)
        m_reopenTimer.start();
    emit OnGone(this);
}

void TSdpoSerial::tryReopen() {
    if (!m_active) {
        m_reopenTimer.stop();
        return;
    }
    ++m_reopenAttempts;
    m_port.close();
    QString path = m_path;
    if (m_reopen == Reopen::ByAdapter) {
        path = findReturnedAdapter(m_adapter, presentAdapters(), m_alike);
        // The timer keeps running, so the next tick looks again.
        if (path.isEmpty())
            return;
    }
    if (!m_port.open(path))
        return;
    m_reopenTimer.stop();
    m_path = path;
    // The adapter may have come back under a new name; the next loss must compare against that
    // one.
    m_adapter.path = path;
    m_lost = false;
    ++m_reopenCount;
    emit OnReopen(this);
}

} // namespace tavrena
