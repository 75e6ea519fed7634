#pragma once
// A pseudo-terminal pair standing in for a serial device. The test writes to the master
// end; the scoreboard opens the slave end by the path of a symbolic link, so that "the same
// device" can come back after an unplug as a new pair behind the same path.

#include "window/unit1.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

struct termios;

namespace tavrena::test {

class FakeSerialDevice {
public:
    FakeSerialDevice();
    ~FakeSerialDevice();

    bool isValid() const { return m_master >= 0; }
    QString path() const; // the stable path to type into the port box
    QString slavePath() const { return m_slavePath; }

    // The terminal's line settings as whoever opened the slave end left them.
    bool readSettings(termios* settings) const;

    // Writes all of `bytes` to the master end, waiting while the terminal is full.
    bool write(const QByteArray& bytes);

    // Closes the master end and removes the link: to the scoreboard the device is gone.
    void unplug();
    // A new pair behind the same path.
    bool plugIn();

private:
    bool open();
    QTemporaryDir m_dir;
    int m_master = -1;
    QString m_slavePath;
};

// A window connected to a fake device the way a user connects it: the device's path typed
// into the port box, then "Připojit přes COM!". The alert tick is stopped, and so is the
// refresh unless asked for, so that tests read the state as the intake leaves it.
struct SerialWindow {
    FakeSerialDevice device;
    TForm1 form;
    bool ok = false;
    explicit SerialWindow(bool refresh = false);
};

} // namespace tavrena::test
