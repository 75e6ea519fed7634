#pragma once
// The links' state that the main window's handlers share. What the board shows (records,
// colours, blink phases, the tone flag) is the Board's.

#include <QByteArray>
#include <QtGlobal>

namespace tavrena {

struct ScoreboardState {
    QByteArray Rx_text;   // the serial link's unfinished line
    QByteArray Conn_mode; // "", "COM" or "ETH"
    qint32 Beep_freq = 0; // tone frequency in hertz
};

} // namespace tavrena
