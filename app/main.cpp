// Start of the program: the application with its title and icon, the one window, the loop.

#include "app/constants.h"
#include "app/termination.h"
#include "app/unit1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // No application display name: Qt would append it to the window's title.
    QApplication::setApplicationName(QString::fromUtf8(tavrena::kApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(TAVRENA_VERSION));
    QIcon icon;
    for (const char* size : {"16", "32", "48", "64"})
        icon.addFile(QStringLiteral(":/tavrena/tavrena-%1.png").arg(QLatin1StringView(size)));
    icon.addFile(QStringLiteral(":/tavrena/tavrena.png"));
    QApplication::setWindowIcon(icon);
    tavrena::TForm1 form;
    form.setWindowIcon(QApplication::windowIcon());
    tavrena::closeOnTermination(form);
    form.show();
    return app.exec();
}
