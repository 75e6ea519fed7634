#pragma once
// A pseudo-terminal pair standing in for a serial device. The test writes to the master
// end; the scoreboard opens the slave end by the path of a symbolic link, so that "the same
// device" can come back after an unplug as a new pair behind the same path.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tavrena::test {

class FakeSerialDevice {
public:
    FakeSerialDevice();
    ~FakeSerialDevice();

    bool isValid() const { return m_master >= 0; }
    QString path() const; // the stable path to type into the port box
    QString slavePath() const { return m_slavePath; }

    // Writes all of `bytes` to the master end, waiting while the terminal is full.
    bool write(const QByteArray& bytes);

    // Closes the master end: to the scoreboard the device is gone.
    void unplug();
    // A new pair behind the same path.
    bool plugIn();

private:
    bool open();
    QTemporaryDir m_dir;
    int m_master = -1;
    QString m_slavePath;
};

} // namespace tavrena::test
