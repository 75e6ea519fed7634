#pragma once
// The scoreboard's shared state: what every handler of the main window reads and writes.
// Records are kept as bytes; they become text only when written to a caption.

#include <QByteArray>
#include <QtGlobal>

namespace tavrena {

struct ScoreboardState {
    QByteArray Rx_text;      // serial: unfinished line; LAN: the datagram being read
    QByteArray Data_A;       // latest lane A record
    QByteArray Data_B;       // latest lane B record
    QByteArray Conn_mode;    // "", "COM" or "ETH"
    qint32 Stale_count = 0;  // refresh ticks since the last accepted record
    qint32 Beep_freq = 0;    // tone frequency in hertz
    bool Beep_ready = false; // one tone flag shared by both lanes
};

} // namespace tavrena
