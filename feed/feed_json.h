#pragma once
// What the web feed sends, as pure functions of the picture: the JSON state and the
// Server-Sent Events message that carries it. No I/O, so a table of pictures tests them.

#include "core/board_picture.h"

#include <QByteArray>
#include <QString>

namespace tavrena {

// "#rrggbb", lower case, from 0xRRGGBB (bits above 24 ignored).
QByteArray colourText(Rgb colour);

// A JSON string literal (with its quotes) for `text`, UTF-8: quote, backslash and every
// control character (U+0000-U+001F, U+007F) escaped; every other character as itself.
QByteArray jsonString(const QString& text);

// {"A": {"text", "color", "background", "visible", "state", "ms"}, "B": {...},
//  "info": {"text", "color"}, "link": {"kind", "state", "detail"}} on one line. "state" is the
//  lane's state by name (idle, running,
// finished, false start, stale); "ms" its time in milliseconds, null when the time text is
// no time. With an event each lane adds "athlete": {"name", "team"} or null and
// "result": {"time", "ms", "status", "place"} or null, and the root "heat": {"number",
// "round", "count"}; without one the text is as it always was.
QByteArray pictureJson(const Picture& picture);

// One Server-Sent Events message carrying pictureJson: "data: <json>\n\n".
QByteArray pictureEvent(const Picture& picture);

} // namespace tavrena
