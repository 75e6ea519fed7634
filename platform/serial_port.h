#pragma once
// The operating system's side of the serial component: one port opened at the timing
// device's line settings and read as bytes come. Each system has its own half, chosen by
// the build: serial_port_posix.cpp (Qt Serial Port, a lock on the device, pseudo-terminals
// told apart) and serial_port_win32.cpp (a COM port read on a worker thread). What is done
// when a device goes away and comes back is the serial component's, the same everywhere.

#include "platform/serial_settings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tavrena {

// A serial port as the system lists it: where it is and what tells the adapter behind it.
struct SerialAdapter {
    QString path;
    QString serialNumber;
    std::optional<quint16> vendor;
    std::optional<quint16> product;
};

// How a device that went away is found again.
enum class SerialReopen { ByName, ByAdapter, Never };

class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override; // closes as close() does

    // Opens `path` at 9600 8N1 without flow control, DTR and RTS raised and what waited
    // before discarded, so that no other serial component can open the same device under
    // any name. False when the system refuses.
    bool open(const QString& path);
    // Why the last open failed, for the operator, on one line: on Linux no such device,
    // permission denied (with what to do) or busy; on Windows the system's own text. Empty
    // after an open that worked.
    QString openFailure() const;
    // Discards unread input, drops DTR and RTS and closes: the user let the port go.
    void hangUp();
    // Closes without touching the lines: the device has gone.
    void close();
    bool isOpen() const;
    // All bytes received and not yet read; never blocks.
    QByteArray readAll();
    // The line settings the last open handed to the system (tcsetattr, SetCommState), read
    // from the very structure it handed over: a pseudo-terminal keeps no parity and always
    // 8 data bits, so only these show what was asked there. Zero before an open.
    serial::LineSettings appliedLine() const;
    // The line settings the system reports for the open port (tcgetattr, GetCommState);
    // zero when closed or unreadable.
    serial::LineSettings currentLine() const;
    // How the device open at `path` is found again after it went away; for ByAdapter,
    // `adapter` is set to what identifies it.
    SerialReopen reopenWay(const QString& path, SerialAdapter& adapter) const;

signals:
    // Bytes are waiting for readAll().
    void dataWaiting();
    // The device went away (unplugged, its terminal closed): reads fail from now on.
    void deviceGone();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The system's path of its `number`-th serial port (COM1 is 1).
QString comPortPath(int number);

// The serial ports the system lists, by the names a user types.
QStringList systemSerialPorts();

// The serial ports present with what identifies their adapters, for finding one again.
QList<SerialAdapter> presentAdapters();

} // namespace tavrena
