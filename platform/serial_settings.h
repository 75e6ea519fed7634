#pragma once
// How the serial component sets up a port: the timing device's line settings.

#include <QtGlobal>

namespace tavrena::serial {

// 9600 baud, 8 data bits, no parity, one stop bit, no flow control.
inline constexpr qint32 kBaudRate = 9600;
// How often a device that went away is tried again, unless told otherwise.
inline constexpr int kReopenIntervalMs = 1000;

} // namespace tavrena::serial
