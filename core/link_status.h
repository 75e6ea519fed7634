#pragma once
// What a link is doing, said for the operator: which link, its state and the facts that go
// with it (the port, the ID waited for, the IDs heard and from where, the system's reason).
// From it come the notice the switch line's place shows while the lanes are grey, the line
// standard error gets once per new state, and the names the web feed's /state gives scripts.
// Pure: no I/O, no clock; the link controller decides the state.
// Limits: one link; of the IDs heard on the LAN, the last one and its sender are named.

#include <QString>

namespace tavrena::link {

enum class Kind { None, Serial, Lan };

enum class State {
    Closed,   // no link open or asked for
    Waiting,  // asked for at start; its port refused, tried again every 2 s
    Silent,   // open, nothing came (serial: no byte; LAN: no datagram)
    OtherId,  // LAN: datagrams come, none with the chosen ID
    NoRecord, // serial: bytes come, no line of them a record, for 2 s
    Gone,     // serial: the device went away; waited for
    Live,     // records come
};

struct Status {
    Kind kind = Kind::None;
    State state = State::Closed;
    QString port;   // the serial port's path, or the UDP port's number
    QString id;     // LAN: the device ID waited for
    QString heard;  // LAN OtherId: the ID heard; Waiting: the system's reason
    QString sender; // LAN OtherId: whose datagram carried it
    bool operator==(const Status&) const = default;
};

// How often a port refused at start is tried again.
inline constexpr int kRetrySeconds = 2;

// The Czech notice for the switch line's place; empty for Closed and Live.
QString notice(const Status& status);
// The line for standard error, without "tavrena: " and the line feed; empty for Closed.
QString logLine(const Status& status);
// The names /state gives: "none", "serial", "lan"; "closed", "waiting", "silent",
// "other-id", "no-record", "gone", "live".
QString kindName(Kind kind);
QString stateName(State state);

} // namespace tavrena::link
