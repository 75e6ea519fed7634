// Starting as the command line asks: on the chosen screen, in full screen, with a link
// connected at once exactly as its button would connect it.

#include "core/screen_layout.h"
#include "core/start_options.h"
#include "window/error_dialog.h"
#include "window/full_screen.h"
#include "window/unit1.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace tavrena {

bool TForm1::startAsAsked(const StartOptions& options, QString* problem) {
    if (!options.screen.isEmpty()) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QStringList names;
        QList<QSize> sizes;
        for (const QScreen* s : screens) {
            names << s->name();
            sizes << s->size();
        }
        const qsizetype index = screenIndex(names, options.screen);
        if (index < 0) {
            if (problem)
                *problem = QStringLiteral("There is no screen \"%1\". The screens are:\n%2")
                               .arg(options.screen, screenList(names, sizes));
            return false;
        }
        FullScreen->placeOn(screens[index]);
    }
    if (options.fullscreen)
        FullScreen->setOn(true);
    show();

    setLanSenders(options.lanFrom);
    // After the window is up, so that a failure's dialog stands over it.
    if (options.lan) {
        QTimer::singleShot(0, this, [this, id = options.id] {
            guarded([&] {
                if (!id.isEmpty())
                    ComboBox_ID->setCurrentText(id);
                Links->listenLanAtStart();
            });
        });
    }
    if (!options.serial.isEmpty()) {
        QTimer::singleShot(0, this, [this, port = options.serial] {
            guarded([&] {
                ComboBox_port->setCurrentText(port);
                Links->openSerialAtStart(port);
            });
        });
    }
    return true;
}

} // namespace tavrena
