#pragma once
// The board on a whole screen: the designed layout scaled to the screen's size, and which
// of the system's screens a command line means.

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

namespace tavrena {

// `designed` (a rectangle of a layout made for `from`) stretched to `to`, each axis by its
// own ratio, edges rounded to the nearest pixel so that neighbouring rectangles stay apart.
QRect scaledRect(const QRect& designed, const QSize& from, const QSize& to);

// A size in pixels made for `from` grown or shrunk by the smaller of the two ratios to `to`,
// at least 1.
int scaledPixels(int designed, const QSize& from, const QSize& to);

// The index in `names` (the system's screens in order) of the screen `wanted` asks for: a
// number counted from 1, or a name as it is listed; -1 when there is no such screen. An
// empty `wanted` asks for none in particular and gives -1 as well.
qsizetype screenIndex(const QStringList& names, const QString& wanted);

// The list of screens for a message: one line a screen, "  N: NAME WxH".
QString screenList(const QStringList& names, const QList<QSize>& sizes);

} // namespace tavrena
