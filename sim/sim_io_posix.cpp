// The simulator's system side on Linux: BSD sockets, terminals and pseudo-terminals,
// clock_nanosleep on the monotonic clock, and real-time scheduling where allowed.

#include "sim_io.h"

#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace tavrena::sim_io {

namespace {

void onSignal(int) {
    g_stop = 1;
}

class UdpOutput : public Output {
public:
    UdpOutput(int fd, const sockaddr_in& to) : m_fd(fd), m_to(to) {}
    ~UdpOutput() override { ::close(m_fd); }
    bool send(const QByteArray& record, bool) override {
        return ::sendto(m_fd, record.constData(), record.size(), 0,
                        reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to) == record.size();
    }

private:
    int m_fd;
    sockaddr_in m_to;
};

class SerialOutput : public Output {
public:
    explicit SerialOutput(int fd) : m_fd(fd) {}
    ~SerialOutput() override { ::close(m_fd); }
    bool send(const QByteArray& record, bool lineFeed) override {
        const QByteArray line = lineFeed ? record + '\n' : record;
        qsizetype done = 0;
        while (done < line.size() && !g_stop) {
            const ssize_t n = ::write(m_fd, line.constData() + done, line.size() - done);
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EIO) {
                return true; // a pseudo-terminal nobody has opened yet: nothing listens
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                QThread::msleep(5); // the line is full: wait as a real line would
            }
        }
        return true;
    }

private:
    int m_fd;
};

void configure(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return; // not a terminal (a file or a pipe): write as it is
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL;
    ::tcsetattr(fd, TCSANOW, &t);
}

// How long before a record's due time the replay stops sleeping and watches the clock: a
// sleeping thread can wake a millisecond or more late on a busy or virtual machine, and the
// records must go out within 1 ms of their time. It costs up to a third of a core at 200
// records a second.
constexpr qint64 kSpinNs = 1'500'000;

} // namespace

void stopOnRequest() {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
}

std::unique_ptr<Output> openUdp(const QString& host, quint16 port, QString& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host.isEmpty() ||
        ::getaddrinfo(host.toLocal8Bit().constData(), nullptr, &hints, &found) != 0) {
        error = QStringLiteral("bad host '%1' (an IPv4 address or a name)").arg(host);
        return nullptr;
    }
    sockaddr_in to = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    to.sin_port = htons(port);
    ::freeaddrinfo(found);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        error = QStringLiteral("cannot open a UDP socket: %1").arg(lastSendError());
        return nullptr;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return std::make_unique<UdpOutput>(fd, to);
}

std::unique_ptr<Output> openSerial(const QString& path, QString& error) {
    const int fd =
        ::open(path.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("cannot open '%1': %2").arg(path, lastSendError());
        return nullptr;
    }
    configure(fd);
    return std::make_unique<SerialOutput>(fd);
}

std::unique_ptr<Output> openPty(QString& path, QString& error) {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::grantpt(fd) < 0 || ::unlockpt(fd) < 0) {
        error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(lastSendError());
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    path = QString::fromLocal8Bit(::ptsname(fd));
    // Raw on the scoreboard's side too, until it opens the port itself.
    const int slave = ::open(::ptsname(fd), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        configure(slave);
        ::close(slave);
    }
    return std::make_unique<SerialOutput>(fd);
}

QString lastSendError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

namespace {
termios g_savedTerminal{};
bool g_terminalSaved = false;
void restoreTerminal() {
    if (g_terminalSaved)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
}
} // namespace

int readKey() {
    if (!g_terminalSaved && ::isatty(STDIN_FILENO) &&
        ::tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0) {
        g_terminalSaved = true;
        std::atexit(restoreTerminal);
        termios raw = g_savedTerminal;
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1)
        return -1;
    unsigned char c = 0;
    return ::read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

qint64 monotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void sleepUntilNs(qint64 due) {
    const qint64 wake = due - kSpinNs;
    const timespec t{time_t(wake / 1'000'000'000), long(wake % 1'000'000'000)};
    while (!g_stop && ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
    while (!g_stop && monotonicNs() < due) {
    }
}

bool preferPunctuality() {
    // Real-time scheduling where allowed keeps a busy machine from making records late;
    // without it (no privilege) the timing is as good as the load lets it be.
    sched_param realtime{};
    realtime.sched_priority = 1;
    const bool isRealtime = ::sched_setscheduler(0, SCHED_FIFO, &realtime) == 0;
    ::prctl(PR_SET_TIMERSLACK, 1UL); // wake when asked, not up to 50 us later
    return isRealtime;
}

} // namespace tavrena::sim_io
