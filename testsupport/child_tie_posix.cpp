// Children tied to the test on Linux: killed by the kernel when the test's thread ends.

#include "testsupport/testsupport.h"

#include <QProcess>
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

} // namespace tavrena::test
