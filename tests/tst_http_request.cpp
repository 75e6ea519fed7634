// The web feed's reader of HTTP requests, on byte strings: what it makes of a request, where
// the next one starts, and which requests it refuses, with no socket in between.

#include "feed/http_request.h"

#include <QTest>

using namespace tavrena;
using namespace Qt::StringLiterals;
using Status = HttpRead::Status;

// Drives readRequest with plain byte strings and checks the HttpRead it returns: a status, the
// number of bytes used, and the request's method, path, close and body flags. The table of
// read_data feeds read one row at a time, while headerLimit_data does the same for the size limit.
// requestsOneAfterAnother follows the way a connection would use the reader, dropping the used
// bytes before asking again. The status is a column type in both tables, so Qt's meta-type system
// has to know it.
Q_DECLARE_METATYPE(tavrena::HttpRead::Status)

class TstHttpRequest : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void requestsOneAfterAnother();
    void headerLimit_data();
    void headerLimit();
};

// Each value must have exactly its column's type, because QTest checks this when the row is
// filled. Hence the qsizetype(...) casts, and the _ba on empty strings too: a bare "" would be
// stored as a QString. Incomplete and Bad rows expect an empty method and path and both flags
// false.
void TstHttpRequest::read_data() {
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<Status>("status");
    QTest::addColumn<qsizetype>("used"); // -1: the whole input
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("body");
    const QByteArray get = "GET /state HTTP/1.1\r\nHost: x\r\n\r\n";
    QTest::newRow("GET") << get << Status::Complete << qsizetype(-1) << "GET"_ba
                         << "/state"_ba << false << false;
    QTest::newRow("LF alone") << "GET /state HTTP/1.1\nHost: x\n\n"_ba << Status::Complete
                              << qsizetype(-1) << "GET"_ba
                              << "/state"_ba << false << false;
    // Empty lines ahead of a request count as used along with it: 5 bytes of them and 19 of the
    // request make 24.
    QTest::newRow("empty lines before it")
        << "\r\n\n\r\nHEAD / HTTP/1.1\r\n\r\n"_ba << Status::Complete << qsizetype(-1) << "HEAD"_ba
        << "/"_ba << false << false;
    // Only the first request is used, 32 bytes; the second stays in the input for the next call.
    QTest::newRow("next request follows") << get + "GET / HTTP/1.1\r\n\r\n"
                                          << Status::Complete << get.size() << "GET"_ba
                                          << "/state"_ba << false << false;
    // The header is 17 + 19 + 2 = 38 bytes. The 5 bytes of "hello" are not counted as used; the
    // body flag alone tells the caller that they follow.
    QTest::newRow("body follows, not taken")
        << "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"_ba << Status::Complete
        << qsizetype(38) << "POST"_ba
        << "/"_ba << false << true;
    QTest::newRow("no empty line yet")
        << "GET / HTTP/1.1\r\nHost: x\r\n"_ba << Status::Incomplete << qsizetype(0) << ""_ba
        << ""_ba << false << false;
    // A last CR without its LF does not yet make the empty line that ends the header.
    QTest::newRow("only CR LF yet")
        << "GET / HTTP/1.1\r\n\r"_ba << Status::Incomplete << qsizetype(0) << ""_ba
        << ""_ba << false << false;
    QTest::newRow("nothing") << ""_ba << Status::Incomplete << qsizetype(0) << ""_ba
                             << ""_ba << false << false;
    // With no request behind them, empty lines are not used up: used stays 0 until a request is
    // complete.
    QTest::newRow("only empty lines")
        << "\r\n\r\n\n"_ba << Status::Incomplete << qsizetype(0) << ""_ba
        << ""_ba << false << false;
    QTest::newRow("HTTP/1.0 closes")
        << "GET / HTTP/1.0\r\n\r\n"_ba << Status::Complete << qsizetype(-1) << "GET"_ba
        << "/"_ba << true << false;
    // The field name and its values match in any case, and one "close" in the list outweighs the
    // keep-alive beside it.
    QTest::newRow("Connection: close")
        << "GET / HTTP/1.1\r\nconnection: Keep-Alive, CLOSE\r\n\r\n"_ba << Status::Complete
        << qsizetype(-1) << "GET"_ba
        << "/"_ba << true << false;
    QTest::newRow("Connection: keep-alive") << "GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"_ba
                                            << Status::Complete << qsizetype(-1) << "GET"_ba
                                            << "/"_ba << false << false;
    // The path ends at the '?', so the page's options do not disturb the choice of what to serve.
    QTest::newRow("query and fragment left out")
        << "GET /?bg=transparent&lane=A#x HTTP/1.1\r\n\r\n"_ba << Status::Complete << qsizetype(-1)
        << "GET"_ba
        << "/"_ba << false << false;
    // %61 is the letter a.
    QTest::newRow("path decoded") << "GET /st%61te HTTP/1.1\r\n\r\n"_ba << Status::Complete
                                  << qsizetype(-1) << "GET"_ba
                                  << "/state"_ba << false << false;
    QTest::newRow("method as sent")
        << "get / HTTP/1.1\r\n\r\n"_ba << Status::Complete << qsizetype(-1) << "get"_ba
        << "/"_ba << false << false;
    // The length counts as a number, so three zeros mean no body just as one does.
    QTest::newRow("length 0: no body") << "GET / HTTP/1.1\r\nContent-Length: 000\r\n\r\n"_ba
                                       << Status::Complete << qsizetype(-1) << "GET"_ba
                                       << "/"_ba << false << false;
    // A repeated length is accepted as long as both agree; the row "two lengths" has 7 against 8
    // and is refused.
    QTest::newRow("same length twice")
        << "GET / HTTP/1.1\r\nContent-Length: 7\r\nContent-Length: 7\r\n\r\n"_ba << Status::Complete
        << qsizetype(-1) << "GET"_ba
        << "/"_ba << false << true;
    QTest::newRow("chunked body") << "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"_ba
                                  << Status::Complete << qsizetype(-1) << "GET"_ba
                                  << "/"_ba << false << true;
    // Refused: answered 400, and the bytes of the bad header are used all the same.
    QTest::newRow("two lengths")
        << "GET / HTTP/1.1\r\nContent-Length: 7\r\nContent-Length: 8\r\n\r\n"_ba << Status::Bad
        << qsizetype(-1) << ""_ba
        << ""_ba << false << false;
    QTest::newRow("length not digits") << "GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"_ba
                                       << Status::Bad << qsizetype(-1) << ""_ba
                                       << ""_ba << false << false;
    // A missing value is refused, not read as 0.
    QTest::newRow("empty length") << "GET / HTTP/1.1\r\nContent-Length:\r\n\r\n"_ba << Status::Bad
                                  << qsizetype(-1) << ""_ba
                                  << ""_ba << false << false;
    QTest::newRow("folded field") << "GET / HTTP/1.1\r\nHost: x\r\n  y\r\n\r\n"_ba << Status::Bad
                                  << qsizetype(-1) << ""_ba
                                  << ""_ba << false << false;
    QTest::newRow("space in a name")
        << "GET / HTTP/1.1\r\nContent Length: 5\r\n\r\n"_ba << Status::Bad << qsizetype(-1) << ""_ba
        << ""_ba << false << false;
    QTest::newRow("no version") << "GET /\r\n\r\n"_ba << Status::Bad << qsizetype(-1) << ""_ba
                                << ""_ba << false << false;
    QTest::newRow("other version")
        << "GET / HTTP/2.0\r\n\r\n"_ba << Status::Bad << qsizetype(-1) << ""_ba
        << ""_ba << false << false;
    QTest::newRow("two spaces") << "GET  / HTTP/1.1\r\n\r\n"_ba << Status::Bad << qsizetype(-1)
                                << ""_ba
                                << ""_ba << false << false;
    // The _ba literal keeps its full length, so the zero byte inside does not cut the input short:
    // all 7 bytes reach the reader and are used.
    QTest::newRow("not HTTP") << "\x16\x03\x01\x02\x00\n\n"_ba << Status::Bad << qsizetype(-1)
                              << ""_ba
                              << ""_ba << false << false;
}

void TstHttpRequest::read() {
    QFETCH(QByteArray, in);
    QFETCH(Status, status);
    QFETCH(qsizetype, used);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(bool, close);
    QFETCH(bool, body);
    // The limit is far above the size of any row, so TooLarge cannot come into play here.
    const HttpRead r = readRequest(in, 8 * 1024);
    QCOMPARE(r.status, status);
    // A negative value in the table stands for the whole input, which saves counting bytes in most
    // rows.
    QCOMPARE(r.used, used < 0 ? in.size() : used);
    QCOMPARE(r.request.method, method);
    QCOMPARE(r.request.path, path);
    QCOMPARE(r.request.close, close);
    QCOMPARE(r.request.body, body);
}

void TstHttpRequest::requestsOneAfterAnother() {
    // Three requests sent without waiting, taken in order from where the last one ended, the
    // last of them cut short: the reader waits for the rest of it.
    QByteArray in = "GET /a HTTP/1.1\r\n\r\nHEAD /b HTTP/1.1\nX: 1\n\nGET /c HTTP/1.0\r\n"_ba;
    QByteArrayList paths;
    // Each round cuts the used bytes off the front, so the next request starts at index 0: 19
    // bytes go, then 23, and the 17 left are Incomplete, which ends the loop.
    for (HttpRead r = readRequest(in, 1024); r.status == Status::Complete;
         r = readRequest(in, 1024)) {
        paths << r.request.method + ' ' + r.request.path;
        in.remove(0, r.used);
    }
    QCOMPARE(paths, (QByteArrayList{"GET /a"_ba, "HEAD /b"_ba}));
    // An incomplete request leaves the buffer as it was, so the bytes still to come can simply be
    // appended.
    QCOMPARE(in, "GET /c HTTP/1.0\r\n"_ba);
    in += "\r\n";
    // The whole request is read again from its first byte; the reader gets nothing from the
    // earlier attempt but the buffer itself.
    const HttpRead last = readRequest(in, 1024);
    QCOMPARE(last.status, Status::Complete);
    // Closes because the request is HTTP/1.0, with no Connection field needed.
    QVERIFY(last.request.close);
}

void TstHttpRequest::headerLimit_data() {
    QTest::addColumn<int>("size"); // of the whole header, its empty line included
    QTest::addColumn<bool>("complete");
    QTest::addColumn<Status>("status");
    // Must equal the limit headerLimit passes to readRequest, or the rows no longer sit on the
    // boundary.
    const int limit = 100;
    QTest::newRow("at the limit") << limit << true << Status::Complete;
    QTest::newRow("one over") << limit + 1 << true << Status::TooLarge;
    QTest::newRow("unfinished, at the limit") << limit << false << Status::Incomplete;
    // Refused before its end has come, so a header that never ends is not waited for without
    // bound.
    QTest::newRow("unfinished, one over") << limit + 1 << false << Status::TooLarge;
}

void TstHttpRequest::headerLimit() {
    QFETCH(int, size);
    QFETCH(bool, complete);
    QFETCH(Status, status);
    const QByteArray start = "GET / HTTP/1.1\r\nX: ";
    const QByteArray end = complete ? "\r\n\r\n"_ba : ""_ba;
    // The x's pad the header to exactly the wanted size. For 100 bytes, 19 go to the start and 4
    // to the end, leaving 77; unfinished, with no end, it takes 81.
    const QByteArray in = start + QByteArray(size - start.size() - end.size(), 'x') + end;
    QCOMPARE(in.size(), size);
    const HttpRead r = readRequest(in, 100);
    QCOMPARE(r.status, status);
    // Unlike a Bad request, whose bytes are used, one that is too large reports none used, so a
    // caller that only removes r.used bytes would meet it again.
    if (status == Status::TooLarge)
        QCOMPARE(r.used, 0);
}

// No application object is created: the reader is called directly and no test needs an event loop.
QTEST_APPLESS_MAIN(TstHttpRequest)
#include "tst_http_request.moc"
