#pragma once
// The feed's web page and the font it asks for. The page is one self-contained document: its
// style and script (files built into the program) are inline and it loads nothing from any
// other host, only the board's own
// /events stream and /font.ttf, so it works without the internet.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tavrena {

enum class PageKind {
    Board, // GET /: the board's page
    Test,  // GET /test: the same over a still picture of a bright wall and a dark one
    File,  // the page installed as a file: it reaches its board at ?board= (or kOverlayBoard)
};

// Where the page installed as a file looks for its board unless ?board= says.
inline constexpr char kOverlayBoard[] = "http://127.0.0.1:8655";

// The page: both lanes and the switch line placed as in the window, digits scaled to the
// browser's window. It shows `pictureJson` (a picture as /state gives it; the file page shows
// nothing until its board answers) from the start, then what the stream brings; both lanes
// grey while the stream is silent for 2.5 s or more, and the stream is opened again a second
// later until the board answers. Its query:
//   bg=transparent, or bg=#rrggbb (also rrggbb; a key colour): what is black on the board
//     becomes transparent, or that colour; an alert's red stays;
//   outline=1 or 0: a dark rim round the digits (on by default with bg=transparent);
//   lane=A or lane=B: that lane alone, its caption in the middle of the page;
//   layout=bar: a lower third, both lanes (or the one of lane=) side by side at the bottom,
//     sized by the page's width, with the climber, the winner's time marked and a false
//     start or a run that did not finish written out when the feed has them;
//   info=0: no switch line;
//   delay=SECONDS (0 to 10): everything shown that much later.
QByteArray feedPage(const QByteArray& pictureJson, PageKind kind = PageKind::Board);

// Where the bold narrow font is looked for, first found wins.
QStringList narrowFontCandidates();

// The first of `candidates` that can be read, as bytes; empty when none can (the page then
// falls back to the browser's narrow or plain sans serif).
QByteArray loadNarrowFont(const QStringList& candidates = narrowFontCandidates());

} // namespace tavrena
