#include "testsupport/fake_serial_device.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace tavrena::test {

FakeSerialDevice::FakeSerialDevice() {
    open();
}

FakeSerialDevice::~FakeSerialDevice() {
    unplug();
}

QString FakeSerialDevice::path() const {
    return m_dir.filePath(QStringLiteral("ttyTIMER"));
}

bool FakeSerialDevice::open() {
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&m_master, &slave, nullptr, &raw, nullptr) < 0)
        return false;
    m_slavePath = QString::fromLocal8Bit(::ttyname(slave));
    // The pair lives as long as the master end is open; the scoreboard opens the slave.
    ::close(slave);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    QFile::remove(path());
    return QFile::link(m_slavePath, path());
}

bool FakeSerialDevice::readSettings(termios* settings) const {
    // On Linux the master end reads back the slave end's settings.
    return m_master >= 0 && ::tcgetattr(m_master, settings) == 0;
}

bool FakeSerialDevice::write(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The terminal is full: let the scoreboard read.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void FakeSerialDevice::unplug() {
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
    // The link goes with the device, as a /dev/serial/by-id link does: left behind, it would
    // point at a terminal number that the next terminal opened on the system may take.
    QFile::remove(path());
}

bool FakeSerialDevice::plugIn() {
    unplug();
    return open();
}

SerialWindow::SerialWindow(bool refresh) {
    if (!refresh)
        form.Timer1->stop();
    form.Timer2->stop();
    form.ComboBox_port->setEditText(device.path());
    form.Button_connect->click();
    ok = device.isValid() && form.Links->Conn_mode() == LinkController::Mode::COM;
}

} // namespace tavrena::test
