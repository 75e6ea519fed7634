#include "feed/http_request.h"

#include <QList>
#include <QUrl>

namespace tavrena {

namespace {

// Where the request at the start of `in` ends: just past the empty line after its header;
// -1 while that line has not come.
qsizetype headerEnd(QByteArrayView in) {
    qsizetype start = 0;
    while (start < in.size() && (in[start] == '\r' || in[start] == '\n'))
        ++start;
    for (qsizetype at = in.indexOf('\n', start); at >= 0; at = in.indexOf('\n', at + 1)) {
        if (at + 1 < in.size() && in[at + 1] == '\n')
            return at + 2;
        if (at + 2 < in.size() && in[at + 1] == '\r' && in[at + 2] == '\n')
            return at + 3;
    }
    return -1;
}

// The request in `head`, a whole header; false when it is not one this feed can read.
bool parse(const QByteArray& head, HttpRequest& r) {
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    qsizetype at = 0;
    while (at < lines.size() && lines[at].isEmpty())
        ++at;
    const QList<QByteArray> parts = at < lines.size() ? lines[at].split(' ') : QList<QByteArray>{};
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() ||
        (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0"))
        return false;
    r.method = parts[0];
    r.path = QUrl::fromEncoded(parts[1]).path().toUtf8();
    r.close = parts[2] == "HTTP/1.0";
    QByteArray length;
    for (++at; at < lines.size() && !lines[at].isEmpty(); ++at) {
        const QByteArray& line = lines[at];
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).toLower();
        // A field continued on the next line, or a name with spaces, is no field of HTTP/1.1.
        if (colon <= 0 || name.contains(' ') || name.contains('\t'))
            return false;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool digits = !value.isEmpty();
            for (const char c : value)
                digits = digits && c >= '0' && c <= '9';
            // Two lengths that differ leave the body's end unknown.
            if (!digits || (!length.isNull() && length != value))
                return false;
            length = value;
            r.body = r.body || value.count('0') != value.size();
        } else if (name == "transfer-encoding") {
            r.body = true;
        } else if (name == "connection") {
            for (const QByteArray& option : value.split(','))
                r.close = r.close || option.trimmed().toLower() == "close";
        }
    }
    return true;
}

} // namespace

HttpRead readRequest(QByteArrayView in, qsizetype maxHeaderBytes) {
    HttpRead read;
    const qsizetype end = headerEnd(in);
    if (end < 0 ? in.size() > maxHeaderBytes : end > maxHeaderBytes) {
        read.status = HttpRead::Status::TooLarge;
        return read;
    }
    if (end < 0)
        return read; // the rest of the header is still on its way
    read.used = end;
    read.status = parse(in.first(end).toByteArray(), read.request) ? HttpRead::Status::Complete
                                                                   : HttpRead::Status::Bad;
    if (read.status == HttpRead::Status::Bad)
        read.request = {};
    return read;
}

} // namespace tavrena
