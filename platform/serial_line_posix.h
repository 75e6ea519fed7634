#pragma once
// The serial line's settings as a POSIX terminal holds them (termios), apart from the port,
// so that what the port hands to tcsetattr can be worked out and read back without a
// device: a pseudo-terminal, the only port the tests have, keeps no parity and always 8
// data bits whatever it is told.
// Limits: the speeds 1200 to 115200 baud; others read back as 0.

#include "platform/serial_settings.h"

#include <termios.h>

namespace tavrena::serial {

// `base` with the line set as `wanted` says: speed, data bits, parity, stop bits and flow
// control; everything else (raw mode, CLOCAL, CREAD, the read timing) as `base` has it.
termios lineTermios(termios base, const LineSettings& wanted);

// The line as `t` sets it.
LineSettings lineOf(const termios& t);

} // namespace tavrena::serial
