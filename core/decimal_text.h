#pragma once
// Whole numbers as the board's options and addresses write them, and IPv4 addresses made of
// them.

#include <QStringView>
#include <QtGlobal>

namespace tavrena {

// A decimal number of 1 to `digits` digits and nothing else (no sign, no space); -1 if the
// text is none.
inline int decimalNumber(QStringView text, qsizetype digits) {
    if (text.isEmpty() || text.size() > digits)
        return -1;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// An IPv4 address in its usual form, four decimal numbers from 0 to 255 (leading zeros
// allowed), into the four bytes of `out`; false if the text is none.
inline bool ipv4Bytes(QStringView text, quint8* out) {
    int part = 0;
    for (const QStringView number : text.split(u'.')) {
        const int n = decimalNumber(number, 3);
        if (n < 0 || n > 255 || part == 4)
            return false;
        out[part++] = quint8(n);
    }
    return part == 4;
}

} // namespace tavrena
