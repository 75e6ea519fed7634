#pragma once
// The web feed's routes: what it answers to one request, as a pure function of the request,
// the picture of the moment and the page's font, with no socket, so that a table tests it.
// GET / is the page (with the picture of the moment in it), GET /state the picture as JSON,
// GET /events the head of a Server-Sent Events stream, GET /font.ttf the page's narrow font,
// GET /test the page over a still picture (a bright wall and a dark one), with the same query;
// with an event, GET /results its results page and GET /results.json its results.
// GET and HEAD only (others 405), unknown paths 404, a request the feed cannot read 400, a
// request that announces a body 413 (405 for other methods). Every answer may be read from
// any origin (Access-Control-Allow-Origin: *): the feed only reads.
// Limits: answers are whole byte strings; the font is the largest (a few hundred kilobytes).

#include "core/board_picture.h"
#include "feed/http_request.h"

#include <QByteArray>

namespace tavrena {

struct FeedAnswer {
    QByteArray bytes;    // status line, header and body
    bool stream = false; // the connection carries the picture stream from now on
};

// The answer to `read` (Complete or Bad); `overLimit`: the connection is over the feed's
// limits and gets 503. `font` empty: no /font.ttf.
FeedAnswer route(const HttpRead& read, bool overLimit, const Picture& now, const QByteArray& font);

} // namespace tavrena
