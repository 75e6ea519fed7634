// tavrena-sim: plays a timing device, so that the scoreboard can be rehearsed and cabling
// and network checked without one. See --help.

#include "core/sim_scenarios.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using namespace tavrena::sim;

namespace {

constexpr int kUsage = 2;
constexpr int kFailure = 1;

volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) {
    g_stop = 1;
}

const char kHelp[] = R"(Plays a climbing timing device for the Tavrena scoreboard.

Usage: tavrena-sim [options] [scenario]

Scenarios:
  race         both lanes ready on their bottom pads, start, running times, each lane
               stopping at its top pad between 5 and 8 s, final times held, reset, again
               (the default)
  false-start  like race, but one lane carries the alert mark from the start signal
  switches     each of the seven switches closed in turn
  silence      records for 1.5 s, then nothing, so that the lanes turn grey
  garbage      random bytes and malformed records, for robustness checks

Output (one of; UDP to 127.0.0.1:8654 when none is given):
  --udp HOST:PORT   UDP datagrams, one record each (a broadcast address works)
  --serial PATH     a serial device, 9600 8N1, records ended by a line feed
  --pty             a new pseudo-terminal; its path is printed for the port box

Options:
  --id C            device ID at position 23 (default 0)
  --rate N          records per second per lane (default 20)
  --duration S      stop after S seconds (default: run until Ctrl+C; silence: 5 s)
  --seed N          seed for the random finish times and the garbage (default 1)
  -v                print each record sent
  -h, --help        this text

Examples:
  tavrena-sim race                          then click "Připojit přes LAN!"
  tavrena-sim --udp 192.168.1.255:8654 race  to every scoreboard on the LAN
  tavrena-sim --pty switches                 type the printed path into the port box
  tavrena-sim --serial /dev/ttyUSB0 --rate 10 false-start
)";

int usageError(const QString& message) {
    std::fprintf(stderr, "tavrena-sim: %s\nTry 'tavrena-sim --help'.\n", qPrintable(message));
    return kUsage;
}

QByteArray printable(const QByteArray& r) {
    QByteArray out;
    for (char c : r) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\')
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return out;
}

class Output {
public:
    virtual ~Output() = default;
    virtual bool send(const QByteArray& record, bool lineFeed) = 0;
};

class UdpOutput : public Output {
public:
    bool open(const QString& hostPort, QString& error) {
        const qsizetype colon = hostPort.lastIndexOf(u':');
        const QString host = colon < 0 ? hostPort : hostPort.left(colon);
        bool ok = colon < 0;
        const int port = colon < 0 ? 8654 : hostPort.mid(colon + 1).toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            error = QStringLiteral("bad port in '%1' (1 to 65535)").arg(hostPort);
            return false;
        }
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (host.isEmpty() ||
            ::getaddrinfo(host.toLocal8Bit().constData(), nullptr, &hints, &found) != 0) {
            error = QStringLiteral("bad host '%1' (an IPv4 address or a name)").arg(host);
            return false;
        }
        m_to = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
        m_to.sin_port = htons(quint16(port));
        ::freeaddrinfo(found);
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        return m_fd >= 0;
    }
    ~UdpOutput() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool send(const QByteArray& record, bool) override {
        return ::sendto(m_fd, record.constData(), record.size(), 0,
                        reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to) == record.size();
    }

private:
    int m_fd = -1;
    sockaddr_in m_to{};
};

class SerialOutput : public Output {
public:
    bool open(const QString& path, QString& error) {
        m_fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) {
            error = QStringLiteral("cannot open '%1': %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        configure(m_fd);
        return true;
    }
    bool openPty(QString& path, QString& error) {
        m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0 || ::grantpt(m_fd) < 0 || ::unlockpt(m_fd) < 0) {
            error = QStringLiteral("cannot create a pseudo-terminal: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        path = QString::fromLocal8Bit(::ptsname(m_fd));
        // Raw on the scoreboard's side too, until it opens the port itself.
        const int slave = ::open(::ptsname(m_fd), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave >= 0) {
            configure(slave);
            ::close(slave);
        }
        return true;
    }
    ~SerialOutput() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }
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
    static void configure(int fd) {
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
    int m_fd = -1;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("scenario"), QString());
    const QCommandLineOption udp(QStringLiteral("udp"), QString(), QStringLiteral("HOST:PORT"));
    const QCommandLineOption serial(QStringLiteral("serial"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption pty(QStringLiteral("pty"));
    const QCommandLineOption id(QStringLiteral("id"), QString(), QStringLiteral("C"),
                                QStringLiteral("0"));
    const QCommandLineOption rate(QStringLiteral("rate"), QString(), QStringLiteral("N"),
                                  QStringLiteral("20"));
    const QCommandLineOption duration(QStringLiteral("duration"), QString(), QStringLiteral("S"));
    const QCommandLineOption seed(QStringLiteral("seed"), QString(), QStringLiteral("N"),
                                  QStringLiteral("1"));
    const QCommandLineOption verbose(QStringList{QStringLiteral("v"), QStringLiteral("verbose")});
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({udp, serial, pty, id, rate, duration, seed, verbose, help});
    if (!parser.parse(app.arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return usageError(QStringLiteral("one scenario at a time"));
    Scenario scenario = Scenario::Race;
    if (!positional.isEmpty() && !scenarioFromName(positional.first(), scenario))
        return usageError(QStringLiteral("unknown scenario '%1'").arg(positional.first()));
    if (int(parser.isSet(udp)) + int(parser.isSet(serial)) + int(parser.isSet(pty)) > 1)
        return usageError(QStringLiteral("choose one of --udp, --serial and --pty"));
    const QString idText = parser.value(id);
    if (idText.toLatin1().size() != 1)
        return usageError(QStringLiteral("--id takes one character"));
    bool ok = false;
    const double perSecond = parser.value(rate).toDouble(&ok);
    if (!ok || perSecond <= 0 || perSecond > 10000)
        return usageError(QStringLiteral("--rate takes a number from 0 to 10000"));
    double seconds = scenario == Scenario::Silence ? 5 : 0;
    if (parser.isSet(duration)) {
        seconds = parser.value(duration).toDouble(&ok);
        if (!ok || seconds < 0)
            return usageError(QStringLiteral("--duration takes a number of seconds"));
    }
    const quint32 seedValue = parser.value(seed).toUInt(&ok);
    if (!ok)
        return usageError(QStringLiteral("--seed takes a whole number"));

    std::unique_ptr<Output> out;
    bool serialFraming = false;
    QString error;
    if (parser.isSet(serial) || parser.isSet(pty)) {
        auto s = std::make_unique<SerialOutput>();
        if (parser.isSet(pty)) {
            QString path;
            if (!s->openPty(path, error)) {
                std::fprintf(stderr, "tavrena-sim: %s\n", qPrintable(error));
                return kFailure;
            }
            std::printf("Type this into the port box: %s\n", qPrintable(path));
        } else if (!s->open(parser.value(serial), error)) {
            return usageError(error);
        }
        out = std::move(s);
        serialFraming = true;
    } else {
        auto u = std::make_unique<UdpOutput>();
        if (!u->open(parser.isSet(udp) ? parser.value(udp) : QStringLiteral("127.0.0.1:8654"),
                     error))
            return usageError(error);
        out = std::move(u);
    }
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);
    Device device(scenario, idText.toLatin1().at(0), seedValue);
    const qint64 periodNs = qint64(1e9 / perSecond);
    QElapsedTimer clock;
    clock.start();
    qint64 next = 0;
    while (!g_stop && (seconds <= 0 || clock.nsecsElapsed() < qint64(seconds * 1e9))) {
        const qint64 wait = next - clock.nsecsElapsed();
        if (wait > 0) {
            QThread::usleep(quint64(wait / 1000));
            continue;
        }
        next += periodNs;
        for (const QByteArray& r : device.at(clock.elapsed())) {
            if (!out->send(r, serialFraming && !device.lastWasUnterminated())) {
                std::fprintf(stderr, "tavrena-sim: sending failed: %s\n", std::strerror(errno));
                return kFailure;
            }
            if (parser.isSet(verbose))
                std::printf("%s\n", printable(r).constData());
        }
        if (parser.isSet(verbose))
            std::fflush(stdout);
    }
    return 0;
}
