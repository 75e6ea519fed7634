// The Liberation fonts inside the program (licensed for redistribution), registered for it
// alone, each standing in for the designed family it is metrically the same as when the
// system lacks that family; Qt's FreeType engine and the Fusion style, as on Linux.

#include "window/designed_look.h"

#include "window/constants.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QString>

namespace tavrena {

QByteArray designedPlatform() {
    return QByteArrayLiteral("windows:fontengine=freetype");
}

void useDesignedLook() {
    static bool done = false;
    if (done)
        return;
    done = true;
    for (const char* file : {"LiberationSansNarrow-Bold.ttf", "LiberationSansNarrow-Regular.ttf",
                             "LiberationSans-Bold.ttf", "LiberationSans-Regular.ttf"})
        QFontDatabase::addApplicationFont(QStringLiteral(":/tavrena/fonts/") +
                                          QString::fromLatin1(file));
    struct StandIn {
        const char* designed;
        const char* bundled;
    };
    for (const StandIn& s : {StandIn{kLaneFontFamily, "Liberation Sans Narrow"},
                             StandIn{kSmallCaptionFontFamily, "Liberation Sans Narrow"},
                             StandIn{kSwitchLineFontFamily, "Liberation Sans"}}) {
        const QString designed = QString::fromLatin1(s.designed);
        if (!QFontDatabase::hasFamily(designed))
            QFont::insertSubstitution(designed, QString::fromLatin1(s.bundled));
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
}

} // namespace tavrena
