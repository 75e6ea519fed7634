#pragma once
// Reads the screen dumps that `xwd` writes (ZPixmap, 24 or 32 bits a pixel) into a QImage.

#include <QByteArray>
#include <QImage>

namespace tavrena::test {

QImage imageFromXwd(const QByteArray& xwd);

} // namespace tavrena::test
