// Turns an xwd screen dump into a PNG, for looking at what the end-to-end tests saw.
//   xwd_to_png dump.xwd picture.png

#include "testsupport/xwd_image.h"

#include <QFile>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xwd_to_png DUMP.xwd OUT.png\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "xwd_to_png: cannot read %s\n", argv[1]);
        return 1;
    }
    const QImage image = tavrena::test::imageFromXwd(in.readAll());
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "xwd_to_png: cannot convert %s\n", argv[1]);
        return 1;
    }
    return 0;
}
