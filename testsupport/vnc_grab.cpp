/*
 * Acts as a minimal VNC viewer that fetches one whole screen as an image. It speaks RFB 3.3
 * without a password, asks for raw pixels in the server's own format and converts them to RGB.
 * Messages have no common length field, so each must be read to its last byte or the next read
 * starts in the wrong place. A region records which pixels have come, and the grab ends when it
 * covers the screen; failures give a null image and a reason in `why`.
 */
#include "testsupport/vnc_grab.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRegion>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

namespace tavrena::test {

namespace {

// Turns the socket's stream into reads of an exact length. The copied deadline is a fixed point in
// time, so all reads share one limit instead of each starting a new one.
class Reader {
public:
    Reader(QTcpSocket& socket, QDeadlineTimer deadline) : m_socket(socket), m_deadline(deadline) {}
    // `n` bytes, or an empty array when the server went or the time ran out.
    QByteArray read(qint64 n) {
        QByteArray out;
        while (out.size() < n) {
            // Waits only when nothing is buffered: waitForReadyRead reports new data and would sit
            // out its time over bytes already here.
            if (m_socket.bytesAvailable() == 0 &&
                !m_socket.waitForReadyRead(int(qMax<qint64>(1, m_deadline.remainingTime()))))
                return {};
            out += m_socket.read(n - out.size());
        }
        return out;
    }

private:
    QTcpSocket& m_socket;
    QDeadlineTimer m_deadline;
};

quint16 be16(const QByteArray& b, int at) {
    return qFromBigEndian<quint16>(b.constData() + at);
}

quint32 be32(const QByteArray& b, int at) {
    return qFromBigEndian<quint32>(b.constData() + at);
}

// The bytes left at zero are the incremental flag and the left and top position.
QByteArray updateRequest(QSize size) {
    QByteArray request(10, '\0');
    request[0] = 3; // FramebufferUpdateRequest, not incremental: the whole screen
    qToBigEndian<quint16>(quint16(size.width()), request.data() + 6);
    qToBigEndian<quint16>(quint16(size.height()), request.data() + 8);
    return request;
}

QImage failed(QString* why, const QString& reason) {
    if (why)
        *why = reason;
    return {};
}

} // namespace

QImage grabVnc(quint16 port, int timeoutMs, QString* why) {
    const QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    for (;;) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(1000))
            break;
        // Returns the socket to its unconnected state, which the next attempt needs. Retrying
        // allows for a server that is still starting.
        socket.abort();
        if (deadline.hasExpired())
            return failed(why, QStringLiteral("no VNC server on port %1").arg(port));
        QThread::msleep(100);
    }
    Reader in(socket, deadline);
    if (!in.read(12).startsWith("RFB 003."))
        return failed(why, QStringLiteral("no RFB greeting"));
    // In version 3.3 the server decides on the security type and sends it as four bytes; 1 means
    // none.
    socket.write("RFB 003.003\n");
    const QByteArray security = in.read(4);
    if (security.size() != 4 || be32(security, 0) != 1)
        return failed(why, QStringLiteral("the server asks for a password or refuses"));
    socket.write("\1", 1); // shared
    // Width and height take 4 bytes, the pixel format 16 and the length of the name 4.
    const QByteArray init = in.read(24);
    if (init.size() != 24)
        return failed(why, QStringLiteral("no server init"));
    const QSize size(be16(init, 0), be16(init, 2));
    const int bitsPerPixel = quint8(init[4]);
    const bool bigEndian = init[6] != 0;
    const bool trueColour = init[7] != 0;
    const quint32 max[3] = {be16(init, 8), be16(init, 10), be16(init, 12)};
    const int shift[3] = {quint8(init[14]), quint8(init[15]), quint8(init[16])};
    // Read only to get past it.
    in.read(be32(init, 20)); // the desktop's name
    // A maximum of 0 would be a division by zero in the conversion below.
    if (bitsPerPixel != 32 || !trueColour || max[0] == 0 || max[1] == 0 || max[2] == 0)
        return failed(why,
                      QStringLiteral("pixel format of %1 bits not read here").arg(bitsPerPixel));

    // The server's own format asked for: Qt's server sends nothing before a viewer has asked,
    // and sends its own format whatever was asked.
    socket.write(QByteArray(4, '\0') + init.mid(4, 16)); // SetPixelFormat
    socket.write(QByteArray("\2\0\0\1\0\0\0\0", 8));     // SetEncodings: raw only
    socket.write(updateRequest(size));
    QImage image(size, QImage::Format_RGB32);
    // An update may bring just part of the screen, and rectangles may overlap; a union of areas
    // copes with both where a pixel count would not.
    QRegion covered;
    while (covered != QRegion(image.rect())) {
        const QByteArray type = in.read(1);
        if (type.isEmpty())
            return failed(why, QStringLiteral("the screen did not come whole in time"));
        if (type[0] == 2) // bell
            continue;
        if (type[0] == 3) { // cut text
            const QByteArray head = in.read(7);
            if (head.size() != 7)
                return failed(why, QStringLiteral("cut text cut short"));
            // The length follows three bytes of padding; the text is read and dropped.
            in.read(be32(head, 3));
            continue;
        }
        if (type[0] != 0)
            return failed(why, QStringLiteral("unexpected message %1").arg(int(type[0])));
        const QByteArray head = in.read(3);
        if (head.size() != 3)
            return failed(why, QStringLiteral("update cut short"));
        // The count stands after one byte of padding. Each rectangle has a 12-byte header: left,
        // top, width, height and a 4-byte encoding, 0 for raw.
        for (int r = be16(head, 1); r > 0; --r) {
            const QByteArray rect = in.read(12);
            if (rect.size() != 12 || be32(rect, 8) != 0)
                return failed(why, QStringLiteral("a rectangle not in raw encoding"));
            const QRect area(be16(rect, 0), be16(rect, 2), be16(rect, 4), be16(rect, 6));
            const QByteArray pixels = in.read(qint64(area.width()) * area.height() * 4);
            // The area must lie inside the image, because the loop below writes through scanLine
            // without further checks.
            if (pixels.size() != qint64(area.width()) * area.height() * 4 ||
                !image.rect().contains(area))
                return failed(why, QStringLiteral("a rectangle cut short"));
            const uchar* p = reinterpret_cast<const uchar*>(pixels.constData());
            for (int y = area.top(); y <= area.bottom(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = area.left(); x <= area.right(); ++x, p += 4) {
                    const quint32 v =
                        bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
                    int c[3];
                    // Scales each channel to 0..255: with a maximum of 255 it is unchanged, with
                    // 1023 a value of 512 becomes 127.
                    for (int i = 0; i < 3; ++i)
                        c[i] = int(((v >> shift[i]) & max[i]) * 255 / max[i]);
                    line[x] = qRgb(c[0], c[1], c[2]);
                }
            }
            covered += area;
        }
        // Asks again for the whole screen while part of it has not come.
        if (covered != QRegion(image.rect()))
            socket.write(updateRequest(size));
    }
    return image;
}

} // namespace tavrena::test
