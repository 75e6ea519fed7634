#pragma once
// How the serial component sets up a port: the timing device's line settings.

#include <QtGlobal>

namespace tavrena::serial {

// 9600 baud, 8 data bits, no parity, one stop bit, no flow control.
inline constexpr qint32 kBaudRate = 9600;
// How often a device that went away is tried again, unless told otherwise.
inline constexpr int kReopenIntervalMs = 1000;

// A serial line's settings as the system holds them, read back from what was applied.
struct LineSettings {
    qint32 baudRate = 0;
    int dataBits = 0;     // 5 to 8
    char parity = '?';    // 'N', 'E', 'O', 'M' (mark) or 'S' (space)
    int stopBits = 0;     // 1 or 2 (Windows' 1.5 reads as 0)
    bool rtsCts = false;  // hardware flow control (RTS/CTS; on Windows also DTR/DSR)
    bool xonXoff = false; // software flow control, either way
    bool operator==(const LineSettings&) const = default;
};

// The timing device's line: 9600 8N1 without flow control.
inline constexpr LineSettings kDeviceLine{kBaudRate, 8, 'N', 1, false, false};

} // namespace tavrena::serial
