#pragma once
// The feed's web page and the font it asks for. The page is one self-contained document: its
// style and script (files built into the program) are inline and it loads nothing from any
// other host, only the board's own
// /events stream and /font.ttf, so it works without the internet.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tavrena {

// The page: both lanes and the switch line placed as in the window, digits scaled to the
// browser's window. It shows `pictureJson` (a picture as /state gives it) from the start, then
// what the stream brings; both lanes grey while the stream is silent for 2.5 s or more, and
// the stream is opened again until the board answers. Its query:
// bg=transparent, lane=A or lane=B, delay=SECONDS (0 to 10).
QByteArray feedPage(const QByteArray& pictureJson);

// Where the bold narrow font is looked for, first found wins.
QStringList narrowFontCandidates();

// The first of `candidates` that can be read, as bytes; empty when none can (the page then
// falls back to the browser's narrow or plain sans serif).
QByteArray loadNarrowFont(const QStringList& candidates = narrowFontCandidates());

} // namespace tavrena
