#pragma once
// The scoreboard's colours as 0xRRGGBB values, for code that has no widgets. The timing
// world writes them as 0x00BBGGRR; these are the same colours with red first.

#include <QtGlobal>

namespace tavrena {

using Rgb = quint32;

namespace colour {
inline constexpr Rgb black = 0x000000;
inline constexpr Rgb yellow = 0xFFFF00; // lane A's digits
inline constexpr Rgb lime = 0x00FF00;   // lane B's digits
inline constexpr Rgb grey = 0x808080;   // both lanes while records have stopped
inline constexpr Rgb red = 0xFF0000;    // red blink phase; switch line with the mode switch open
inline constexpr Rgb silver = 0xC0C0C0; // switch line with the mode switch closed
inline constexpr Rgb white = 0xFFFFFF;  // the small "Port:" and "ID:" captions
} // namespace colour

} // namespace tavrena
