/*
 * Works out what one tick shows from the record bytes passed in; the staleness count is the only
 * state that outlasts a call, and the caller owns it.
 */
#include "core/refresh.h"

#include "core/status_record.h"

#include <array>

namespace tavrena::refresh {

namespace {
// The device's switches in flag order. The texts are the scoreboard's own, spelling included.
constexpr std::array<const char*, status::kSwitchCount> kSwitchNames = {
    "A dole sepnut|", "B dole sepnut|", "A horni sepnut|", "B horni sepnut|",
    "Start sepnut|",  "Resert sepnut|", "Mod sepnut|",
};
// Must match the place of the mode switch in kSwitchNames, since this flag also picks the colour
// of the whole line.
constexpr qsizetype kModeSwitch = 6;
} // namespace

QByteArray laneCaption(char letter, QByteArrayView rec) {
    const QByteArrayView time = status::timeText(rec);
    QByteArray caption;
    caption.reserve(2 + time.size());
    caption.append(letter).append(' ').append(time);
    return caption;
}

SwitchLine switchLine(QByteArrayView recA) {
    SwitchLine line;
    const auto flags = status::switchFlags(recA);
    if (!flags)
        return line;
    for (qsizetype i = 0; i < status::kSwitchCount; ++i) {
        if ((*flags)[i])
            line.text.append(kSwitchNames[i]);
    }
    line.fontColour = (*flags)[kModeSwitch] ? colour::silver : colour::red;
    return line;
}

bool staleStep(qint32& staleCount) {
    bool grey = false;
    // Tested before the increment, so a count from 0 reads 101 on the 102nd call; it leaves as 1,
    // making the next true 101 calls later.
    if (staleCount > kStaleLimit) {
        grey = true;
        staleCount = 0;
    }
    ++staleCount;
    return grey;
}

} // namespace tavrena::refresh
