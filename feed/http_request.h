#pragma once
// The web feed's reader of HTTP requests: a pure function from the bytes a client has sent so
// far to the first request among them, with no socket, no timer and nothing but Qt Core, so
// that a table of byte strings tests it.
// It reads HTTP/1.1 and 1.0, lines ended by CR LF or by LF alone; empty lines before the
// request line belong to it (HTTP lets a server skip them). Of the header it keeps the request
// line and the few fields that decide what becomes of the connection; every other field is
// read past.
// Limits: a request whose header (its empty line included) is longer than maxHeaderBytes is
// TooLarge, and so is an unfinished one that already holds more than that; a body is never
// read, only noticed (Content-Length above 0, or Transfer-Encoding).

#include <QByteArray>
#include <QByteArrayView>

namespace tavrena {

struct HttpRequest {
    QByteArray method;  // as sent: "GET", "HEAD", ...
    QByteArray path;    // decoded, without query or fragment
    bool close = false; // "Connection: close", or HTTP/1.0
    bool body = false;  // Content-Length above 0, or Transfer-Encoding
};

struct HttpRead {
    enum class Status {
        Incomplete, // the header's empty line has not come yet: more bytes are needed
        Complete,   // `request` holds the request
        Bad,        // not a request this feed can read: answered 400 and closed
        TooLarge,   // over the header limit: the connection is dropped unanswered
    };
    Status status = Status::Incomplete;
    HttpRequest request;
    // Bytes of `in` the request took (Complete and Bad); the next request starts there.
    qsizetype used = 0;
};

HttpRead readRequest(QByteArrayView in, qsizetype maxHeaderBytes);

} // namespace tavrena
