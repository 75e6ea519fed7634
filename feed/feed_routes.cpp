/*
 * Chooses the answer to one request by a chain of tests in which the first match returns. Requests
 * that cannot be served are turned away first, by readability, limits, method and body, and only
 * then is the path compared. The answers are built by head, reply and text as finished bytes; the
 * stream flag tells the connection to hand its socket to the picture stream after sending them.
 */
#include "feed/feed_routes.h"

#include "feed/feed_json.h"
#include "feed/feed_page.h"

#include "feed_files.h"

namespace tavrena {

namespace {

// Any status without a case of its own gets the 503 wording, so a new status needs its case here.
const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    default:
        return "Service Unavailable";
    }
}

// The status line and the feed's common header fields, up to the empty line.
QByteArray head(int status, const QByteArray& type, qint64 length, bool close) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) +
                     "\r\nContent-Type: " + type;
    // A negative length leaves the field out, as the open-ended stream needs; 0 is still written.
    if (length >= 0)
        out += "\r\nContent-Length: " + QByteArray::number(length);
    out += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
           "\r\nAccess-Control-Allow-Origin: *\r\n";
    if (status == 405)
        out += "Allow: GET, HEAD\r\n";
    if (close)
        out += "Connection: close\r\n";
    return out + "\r\n";
}

// An answer with a body (none for HEAD) and the feed's common header fields.
FeedAnswer reply(int status, const QByteArray& type, const QByteArray& body, bool headOnly,
                 bool close) {
    // The length is that of the full body even for HEAD, which gets the header a GET would get.
    return {head(status, type, body.size(), close) + (headOnly ? QByteArray() : body)};
}

FeedAnswer text(int status, const char* message, bool headOnly, bool close) {
    return reply(status, "text/plain; charset=utf-8", message, headOnly, close);
}

} // namespace

FeedAnswer route(const HttpRead& read, bool overLimit, const Picture& now, const QByteArray& font) {
    // The method of an unreadable request is not relied on, so the text is sent in any case and
    // the connection closes.
    if (read.status != HttpRead::Status::Complete)
        return text(400, "Bad request.\n", false, true);
    const HttpRequest& request = read.request;
    const bool headOnly = request.method == "HEAD";
    // Tested before the path, so a client over the limit never costs a page or a picture.
    if (overLimit)
        return text(503, "Too many clients.\n", headOnly, true);
    // A body is not read, and its bytes would pass for the next request, so announcing one closes
    // the connection here too.
    if (!headOnly && request.method != "GET")
        return text(405, "Only GET and HEAD.\n", false, request.close || request.body);
    if (request.body)
        return text(413, "GET and HEAD take no body.\n", headOnly, true);
    const bool close = request.close;
    if (request.path == "/")
        return reply(200, "text/html; charset=utf-8", feedPage(pictureJson(now)), headOnly, close);
    if (request.path == "/test")
        return reply(200, "text/html; charset=utf-8", feedPage(pictureJson(now), PageKind::Test),
                     headOnly, close);
    if (request.path == "/state")
        return reply(200, "application/json", pictureJson(now), headOnly, close);
    // An event's results: a page that asks for them every 2 s, and the results themselves.
    if (request.path == "/results" && now.event.resultsJson)
        return reply(200, "text/html; charset=utf-8", QByteArray(embedded::kResultsHtml), headOnly,
                     close);
    // Without results the test fails and the path ends in the 404 below, so the pointer is
    // followed only when set.
    if (request.path == "/results.json" && now.event.resultsJson)
        return reply(200, "application/json", *now.event.resultsJson, headOnly, close);
    if (request.path == "/font.ttf" && !font.isEmpty())
        return reply(200, "font/ttf", font, headOnly, close);
    // HEAD gets the head alone and stream stays false, so the connection does not become a stream.
    // For GET, the retry line asks the browser to wait 1000 ms before it reconnects.
    if (request.path == "/events") {
        if (headOnly)
            return {head(200, "text/event-stream", 0, close)};
        // No length: the stream ends when either side closes.
        return {head(200, "text/event-stream", -1, close) + "retry: 1000\n\n", true};
    }
    return text(404, "Not found.\n", headOnly, close);
}

} // namespace tavrena
