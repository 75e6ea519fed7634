#pragma once
// The board's designed places: the window's client area and where the two lanes and the
// switch line sit in it, with the pixel sizes of their fonts. The window places its labels
// there and the web page lays itself out from the same figures.

#include <QRect>

namespace tavrena {

inline constexpr int kClientWidth = 1029;
inline constexpr int kClientHeight = 700;

// Lane A's and lane B's captions, and the switch line (client coordinates).
inline constexpr QRect kLabel1Rect{8, 56, 1011, 306};
inline constexpr QRect kLabel2Rect{8, 368, 1011, 306};
inline constexpr QRect kLabelInfoRect{24, 672, 198, 19};

// Negative heights of the layout: pixel sizes of the em.
inline constexpr int kLaneFontPixels = 213;
inline constexpr int kSwitchLineFontPixels = 16;

// An event's climber line in the band under a lane's digits: its type at most this many
// pixels, and indented this far from the lane's left edge.
inline constexpr int kNameMaxPixels = 64;
inline constexpr int kNameIndent = 8;

} // namespace tavrena
