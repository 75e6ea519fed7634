#pragma once
// The serial component of the main window: one port at 9600 8N1 without flow control,
// received bytes delivered as a data event on the user-interface thread. Nothing is sent.
//
// When the device goes away (an unplugged USB adapter, a closed pseudo-terminal) the port
// is closed quietly instead of re-reporting its read errors in a loop, and the same device
// is tried again about once a second until it opens; the component stays active meanwhile.
// "The same device" is the name as typed, so a symbolic link (such as a /dev/serial/by-id
// name) follows its device; a USB adapter opened by its kernel name is looked for by its
// serial number, vendor and product under whatever name it comes back with; a
// pseudo-terminal opened by its number is not reopened, since that number goes to the next
// terminal opened on the system.
//
// The open device is locked (flock; on Windows a COM port is opened for one program only),
// so a second component cannot open it under another name, whoever runs it.
// The port itself is the system's half (platform/serial_port.h); what is done when its
// device goes away is decided here, for every system.

#include "platform/serial_port.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace tavrena {

// The device path for a port name: "COM<n>" in any case is the platform's n-th serial port
// (on Linux "/dev/ttyS<n-1>", on Windows "\\.\COM<n>"); any other name is used as typed.
QString serialDevicePath(const QString& name);

// Serial devices the system reports present, other than those the built-in port names
// (such as "COM1") stand for.
QStringList presentSerialDevices(const QStringList& builtInNames);

// Where the adapter `lost`, gone from `lost.path`, is now among `present`: a port with the
// same serial number, vendor and product, at its old path if it is back there, otherwise at
// the only other path that has one. Paths in `alike` (adapters of the same kind that were
// present while ours was gone) are never taken. Empty when it is not back, or when more
// than one path could be it.
QString findReturnedAdapter(const SerialAdapter& lost, const QList<SerialAdapter>& present,
                            const QStringList& alike);

class TSdpoSerial : public QObject {
    Q_OBJECT
public:
    explicit TSdpoSerial(QObject* parent = nullptr);
    ~TSdpoSerial() override;

    // Name of the device; takes effect at the next open.
    QString Device;

    bool Active() const { return m_active; }
    // true: opens Device (raising PlatformError "Could not open device <path>" on failure,
    // also when another component holds the device under any name, with the reason on a
    // line of its own); false: discards unread
    // input, drops DTR and RTS and closes. Same value: nothing.
    void SetActive(bool active);

    // Why the last open failed (SerialPort::openFailure).
    QString openFailure() const { return m_port.openFailure(); }

    // All bytes received and not yet read; never blocks.
    QByteArray ReadData();

    // How often a device that went away is tried again (tests shorten it).
    void setReopenInterval(int milliseconds) { m_reopenTimer.setInterval(milliseconds); }

    // For tests and diagnostics.
    bool portOpen() const { return m_port.isOpen(); }
    const SerialPort& port() const { return m_port; }
    int closeCount() const { return m_closeCount; }
    int errorReports() const { return m_errorReports; }
    int reopenCount() const { return m_reopenCount; }
    int reopenAttempts() const { return m_reopenAttempts; }
    QString currentPath() const { return m_path; }

signals:
    void OnRxData(QObject* sender);
    // The device that went away is open again: what came before is not continued by what
    // comes now.
    void OnReopen(QObject* sender);
    // The device went away: it is closed and tried again.
    void OnGone(QObject* sender);

private:
    using Reopen = SerialReopen;

    void onGone();
    void tryReopen();

    SerialPort m_port;
    QTimer m_reopenTimer;
    QString m_path;
    Reopen m_reopen = Reopen::ByName;
    SerialAdapter m_adapter; // for Reopen::ByAdapter
    QStringList m_alike;     // adapters like ours present while it was gone
    bool m_active = false;
    bool m_lost = false;
    int m_closeCount = 0;
    int m_errorReports = 0;
    int m_reopenCount = 0;
    int m_reopenAttempts = 0;
};

} // namespace tavrena
