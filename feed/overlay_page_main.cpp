// Writes the feed's page as a file of its own (the one installed as overlay.html): the page
// that finds its board at ?board= and keeps trying until the board answers.
// Usage: tavrena-overlay-page OUTPUT

#include "feed/feed_page.h"

#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tavrena-overlay-page OUTPUT\n", stderr);
        return 2;
    }
    QFile out(QFile::decodeName(argv[1]));
    const QByteArray page = tavrena::feedPage({}, tavrena::PageKind::File);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page) != page.size() ||
        !out.flush()) {
        std::fprintf(stderr, "tavrena-overlay-page: %s\n", qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
