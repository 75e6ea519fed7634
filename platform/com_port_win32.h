#pragma once
// A COM port's line settings on Windows, shared by the board's serial port and the
// simulator's serial output.

#include "platform/serial_settings.h"

#include <windows.h>

namespace tavrena::com_port {

// `base` with the line set as `wanted` says: speed, data bits, parity, stop bits and flow
// control (RTS/CTS with DTR/DSR, XON/XOFF); DTR and RTS raised while open, binary, an error
// not stopping what follows; the rest as `base` has it.
DCB lineDcb(DCB base, const serial::LineSettings& wanted);

// The line as `dcb` sets it.
serial::LineSettings lineOf(const DCB& dcb);

// Sets the timing device's line (serial::kDeviceLine) on `port`, the DCB handed to
// SetCommState kept in `applied` when given. False when `port` is no serial port or
// refuses the settings.
bool setLineSettings(HANDLE port, DCB* applied = nullptr);

} // namespace tavrena::com_port
