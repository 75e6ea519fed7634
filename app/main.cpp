// Start of the program: the command line, the application with its title and icon, the one
// window, the loop.

#include "core/start_options.h"
#include "window/constants.h"
#include "window/termination.h"
#include "window/unit1.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const tavrena::StartRequest request = tavrena::parseStartOptions(arguments);
    if (request.outcome == tavrena::StartRequest::Outcome::Exit) {
        std::fputs(request.out.toLocal8Bit().constData(), stdout);
        std::fputs(request.err.toLocal8Bit().constData(), stderr);
        return request.exitCode;
    }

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
