#pragma once
// The serial component of the main window: one port at 9600 8N1 without flow control,
// received bytes delivered as a data event on the user-interface thread. Nothing is sent.
//
// When the device goes away (an unplugged USB adapter, a closed pseudo-terminal) the port
// is closed quietly instead of re-reporting its read errors in a loop, and the same device
// is tried again about once a second until it opens; the component stays active meanwhile.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace tavrena {

// The device path for a port name: "COM<n>" in any case is the platform's n-th serial port
// (on Linux "/dev/ttyS<n-1>"); any other name is used as typed.
QString serialDevicePath(const QString& name);

// Serial devices the system reports present, other than those the built-in port names
// (such as "COM1") stand for.
QStringList presentSerialDevices(const QStringList& builtInNames);

class TSdpoSerial : public QObject {
    Q_OBJECT
public:
    explicit TSdpoSerial(QObject* parent = nullptr);
    ~TSdpoSerial() override;

    // Name of the device; takes effect at the next open.
    QString Device;

    bool Active() const { return m_active; }
    // true: opens Device (raising PlatformError "Could not open device <path>" on failure);
    // false: discards unread input, drops DTR and RTS and closes. Same value: nothing.
    void SetActive(bool active);

    // All bytes received and not yet read; never blocks.
    QByteArray ReadData();

    // How often a device that went away is tried again (tests shorten it).
    void setReopenInterval(int milliseconds) { m_reopenTimer.setInterval(milliseconds); }

    // For tests and diagnostics.
    bool portOpen() const { return m_port.isOpen(); }
    int closeCount() const { return m_closeCount; }
    int errorReports() const { return m_errorReports; }
    int reopenCount() const { return m_reopenCount; }

signals:
    void OnRxData(QObject* sender);

private:
    bool openPort(const QString& path);
    void onError(QSerialPort::SerialPortError error);
    void tryReopen();

    QSerialPort m_port;
    QTimer m_reopenTimer;
    QString m_path;
    bool m_active = false;
    int m_closeCount = 0;
    int m_errorReports = 0;
    int m_reopenCount = 0;
};

} // namespace tavrena
