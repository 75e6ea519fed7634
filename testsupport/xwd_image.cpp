/*
 * Decodes a dump in one pass: the fixed header becomes an array of host-order words, its format
 * and data size are checked against the buffer, and each pixel is then assembled from its bytes
 * and split by the header's colour masks. A short, unsupported or truncated dump gives a null
 * QImage.
 */
#include "testsupport/xwd_image.h"

#include <QtEndian>

namespace tavrena::test {

namespace {
// The values are word positions in the header, so NColors is word 19, at byte 76.
enum Field {
    HeaderSize,
    FileVersion,
    PixmapFormat,
    PixmapDepth,
    Width,
    Height,
    XOffset,
    ByteOrder,
    BitmapUnit,
    BitmapBitOrder,
    BitmapPad,
    BitsPerPixel,
    BytesPerLine,
    VisualClass,
    RedMask,
    GreenMask,
    BlueMask,
    BitsPerRgb,
    ColormapEntries,
    NColors,
    FieldCount = 25
};
constexpr int kZPixmap = 2;
constexpr int kColourEntrySize = 12;

// A mask of 0x00FF00 gives 8, the shift that brings green down to 0..255; a zero mask gives 0
// instead of looping forever.
int shiftOf(quint32 mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}
} // namespace

QImage imageFromXwd(const QByteArray& xwd) {
    if (xwd.size() < FieldCount * 4)
        return {};
    quint32 h[FieldCount];
    for (int i = 0; i < FieldCount; ++i)
        h[i] = qFromBigEndian<quint32>(xwd.constData() + i * 4);
    if (h[PixmapFormat] != kZPixmap || (h[BitsPerPixel] != 32 && h[BitsPerPixel] != 24))
        return {};
    // The pixels follow the header and the colour table. The 64-bit products cannot wrap as 32-bit
    // ones would.
    const qint64 start = qint64(h[HeaderSize]) + qint64(h[NColors]) * kColourEntrySize;
    const qint64 need = start + qint64(h[BytesPerLine]) * h[Height];
    if (need > xwd.size())
        return {};
    const int width = int(h[Width]);
    const int height = int(h[Height]);
    const int bytesPerPixel = int(h[BitsPerPixel]) / 8;
    const bool msbFirst = h[ByteOrder] == 1;
    const int rs = shiftOf(h[RedMask]), gs = shiftOf(h[GreenMask]), bs = shiftOf(h[BlueMask]);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const auto* row =
            reinterpret_cast<const uchar*>(xwd.constData() + start + qint64(y) * h[BytesPerLine]);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const uchar* p = row + x * bytesPerPixel;
            quint32 v = 0;
            for (int b = 0; b < bytesPerPixel; ++b) {
                // With 24 bits the shifts are 16, 8, 0 when the most significant byte comes first,
                // else 0, 8, 16.
                const int shift = msbFirst ? 8 * (bytesPerPixel - 1 - b) : 8 * b;
                v |= quint32(p[b]) << shift;
            }
            out[x] = qRgb(int((v & h[RedMask]) >> rs), int((v & h[GreenMask]) >> gs),
                          int((v & h[BlueMask]) >> bs));
        }
    }
    return image;
}

} // namespace tavrena::test
