// Children tied to the test on Linux: killed by the kernel when the test's thread ends; and
// what /proc tells of a child's signal handlers.

#include "testsupport/testsupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace tavrena::test {

void tieToTest(QProcess& process) {
    const pid_t test = ::getpid();
    process.setChildProcessModifier([test] {
        // Runs in the child between fork and exec. The signal is sent when the thread that
        // started the child ends; tests start their children from the main thread.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != test) // the test ended before the line above took effect
            ::_exit(127);
    });
}

bool waitUntilCatching(qint64 pid, int signal, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    const quint64 bit = quint64(1) << (signal - 1);
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    for (;;) {
        if (!status.open(QIODevice::ReadOnly))
            return false;
        quint64 caught = 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
                caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
        status.close();
        if (caught & bit)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

} // namespace tavrena::test
