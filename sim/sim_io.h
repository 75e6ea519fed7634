#pragma once
// What the simulator asks of the system: its outputs, a monotonic clock that sleeps to the
// millisecond, and Ctrl+C. Each system has its own half: sim_io_posix.cpp (Linux),
// sim_io_win32.cpp (Windows, where there are no pseudo-terminals).

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <csignal>
#include <memory>

namespace tavrena::sim_io {

// Set by Ctrl+C or a termination request, or by the program itself at the end of its
// --duration: whatever waits or sends stops.
inline volatile std::sig_atomic_t g_stop = 0;

// Has Ctrl+C and the system's termination requests set g_stop; a reader gone from a pipe
// does not end the program.
void stopOnRequest();

class Output {
public:
    virtual ~Output() = default;
    // One record, with a line feed after it when `lineFeed`.
    virtual bool send(const QByteArray& record, bool lineFeed) = 0;
};

// Datagrams to `host` (an IPv4 address or a name) at `port`; broadcast addresses allowed.
// Nothing, with the reason in `error`, when the host is not found.
std::unique_ptr<Output> openUdp(const QString& host, quint16 port, QString& error);
// A serial device at 9600 8N1 ("COM3" on Windows).
std::unique_ptr<Output> openSerial(const QString& path, QString& error);
// A new pseudo-terminal, raw on both ends; its path for the port box in `path`.
std::unique_ptr<Output> openPty(QString& path, QString& error);

// Why the last send failed, in the system's words.
QString lastSendError();

// A key pressed in the terminal, without waiting and without Enter; -1 when none is waiting.
// The first call puts the terminal in that mode until the program ends.
int readKey();

qint64 monotonicNs();
// Sleeps until `due` on monotonicNs()'s clock, closer than a sleeping thread alone wakes;
// returns early once g_stop is set.
void sleepUntilNs(qint64 due);
// Makes this thread's wake-ups as punctual as the system allows without privileges it
// lacks; true when it runs with real-time priority.
bool preferPunctuality();

} // namespace tavrena::sim_io
