#pragma once
// Whole numbers as the board's options and addresses write them.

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

} // namespace tavrena
