#pragma once
// A COM port's line settings on Windows, shared by the board's serial port and the
// simulator's serial output.

#include <windows.h>

namespace tavrena::com_port {

// 9600 baud, 8 data bits, no parity, one stop bit, no flow control, DTR and RTS raised
// while open, binary, an error not stopping what follows. False when `port` is no serial
// port or refuses the settings.
bool setLineSettings(HANDLE port);

} // namespace tavrena::com_port
