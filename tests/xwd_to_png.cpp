// Turns an xwd screen dump into a PNG, for looking at what the end-to-end tests saw.
//   xwd_to_png dump.xwd picture.png            the picture
//   xwd_to_png --if-red dump.xwd picture.png   only if a lane shows its red phase (at least
//                                              2 % of the picture pure red); exit 3 if not

#include "testsupport/xwd_image.h"

#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>

namespace {
bool showsRed(const QImage& image) {
    qint64 red = 0, total = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QRgb p = image.pixel(x, y);
            ++total;
            red += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
        }
    }
    return total > 0 && red * 50 >= total;
}
} // namespace

int main(int argc, char** argv) {
    const bool ifRed = argc == 4 && std::strcmp(argv[1], "--if-red") == 0;
    if (argc != 3 && !ifRed) {
        std::fprintf(stderr, "usage: xwd_to_png [--if-red] DUMP.xwd OUT.png\n");
        return 2;
    }
    const char* dump = argv[argc - 2];
    const char* out = argv[argc - 1];
    QFile in(QString::fromLocal8Bit(dump));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "xwd_to_png: cannot read %s\n", dump);
        return 1;
    }
    const QImage image = tavrena::test::imageFromXwd(in.readAll());
    if (image.isNull()) {
        std::fprintf(stderr, "xwd_to_png: cannot convert %s\n", dump);
        return 1;
    }
    if (ifRed && !showsRed(image))
        return 3;
    if (!image.save(QString::fromLocal8Bit(out))) {
        std::fprintf(stderr, "xwd_to_png: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
