#pragma once
// What one refresh tick shows, worked out from the stored records without touching a widget.

#include "core/colours.h"
#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace tavrena::refresh {

// "A " or "B " followed by the record's time text (as much of it as the record holds).
QByteArray laneCaption(char letter, QByteArrayView rec);

struct SwitchLine {
    QByteArray text;               // the names of the closed switches, each ending in '|'
    std::optional<Rgb> fontColour; // nothing: leave the line's colour as it is
};

// The switch line from lane A's record; empty with no colour change for records of 22 bytes
// or fewer.
SwitchLine switchLine(QByteArrayView recA);

// Staleness: the lanes turn grey when the count of ticks without a record passes this.
inline constexpr qint32 kStaleLimit = 100;

// One step of the staleness count: returns true when the lanes are to turn grey now.
// The count passes the limit on the 102nd tick after the last record.
bool staleStep(qint32& staleCount);

} // namespace tavrena::refresh
