/*
 * Fits a designed layout to a screen by plain arithmetic on sizes, and finds or lists screens by
 * position or name, holding no state between calls.
 */
#include "core/screen_layout.h"

#include <cmath>

namespace tavrena {

namespace {
int scaled(int value, int from, int to) {
    return from > 0 ? static_cast<int>(std::lround(double(value) * to / from)) : value;
}
} // namespace

QRect scaledRect(const QRect& designed, const QSize& from, const QSize& to) {
    const int left = scaled(designed.left(), from.width(), to.width());
    const int top = scaled(designed.top(), from.height(), to.height());
    // The far edge is rounded, not the width, so touching rectangles keep a common edge: from 10
    // to 15 wide, 0-5 and 5-10 both round 7.5 to 8, giving widths 8 and 7.
    const int right = scaled(designed.left() + designed.width(), from.width(), to.width());
    const int bottom = scaled(designed.top() + designed.height(), from.height(), to.height());
    return QRect(left, top, right - left, bottom - top);
}

int scaledPixels(int designed, const QSize& from, const QSize& to) {
    if (from.width() <= 0 || from.height() <= 0)
        return designed;
    const double ratio =
        qMin(double(to.width()) / from.width(), double(to.height()) / from.height());
    return qMax(1, static_cast<int>(std::lround(designed * ratio)));
}

qsizetype screenIndex(const QStringList& names, const QString& wanted) {
    if (wanted.isEmpty())
        return -1;
    bool isNumber = false;
    const int n = wanted.toInt(&isNumber);
    // Text that parses as an integer is only ever a position: "3" with two screens gives -1
    // without a look at the names.
    if (isNumber)
        return n >= 1 && n <= names.size() ? n - 1 : -1;
    return names.indexOf(wanted);
}

QString screenList(const QStringList& names, const QList<QSize>& sizes) {
    QString text;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QSize size = sizes.value(i);
        text += QStringLiteral("  %1: %2 %3x%4\n")
                    .arg(i + 1)
                    .arg(names[i])
                    .arg(size.width())
                    .arg(size.height());
    }
    return text;
}

} // namespace tavrena
