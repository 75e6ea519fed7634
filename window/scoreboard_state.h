#pragma once
// The state the main window's handlers share. What the board shows (records, colours,
// blink phases, the tone flag) is the Board's; the links' buffers and mode are the link
// controller's (link/link_controller.h).

#include <QtGlobal>

namespace tavrena {

struct ScoreboardState {
    qint32 Beep_freq = 0; // tone frequency in hertz
};

} // namespace tavrena
