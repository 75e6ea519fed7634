// Termination on Linux: SIGTERM, SIGINT and SIGHUP reach the event loop through a socket
// pair, and end the program as a close of the window would; SIGPIPE and SIGXFSZ are
// ignored.

#include "window/end_program.h"
#include "window/termination.h"

#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrena {

namespace {
int g_signalPipe[2] = {-1, -1};
int g_caught = 0; // 1: caught, -1: could not be set up, 0: not yet tried

// Only async-signal-safe work here: one byte down the pipe, read by the event loop.
void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// Plain system calls only: this may run before the libraries' own initializers (see
// app/start_posix.cpp).
bool setUp() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // SIGXFSZ: a file-size limit (ulimit -f, a service's LimitFSIZE=) makes the recording's
    // write fail with EFBIG, which stops the recording as a full disk does, instead of
    // ending the board.
    return ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGHUP, &action, nullptr) == 0 &&
           ::sigaction(SIGPIPE, &ignore, nullptr) == 0 &&
           ::sigaction(SIGXFSZ, &ignore, nullptr) == 0;
}
} // namespace

bool catchTerminationSignals() {
    // Called from one thread, first before main and then in it: no guard of the C++ runtime,
    // which may not be set up yet.
    if (g_caught == 0)
        g_caught = setUp() ? 1 : -1;
    return g_caught > 0;
}

bool terminationRequested() {
    char byte = 0;
    return g_caught > 0 && ::recv(g_signalPipe[0], &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

bool closeOnTermination(QWidget& window) {
    if (!catchTerminationSignals())
        return false;
    // A request kept from the start is a byte already waiting: the notifier reports it as soon
    // as the event loop runs.
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        endProgram(window);
    });
    return true;
}

} // namespace tavrena
