// Start of the program: the command line, the application with its title and icon, the one
// window, the loop.

#include "core/competition.h"
#include "core/start_options.h"
#include "feed/feed_thread.h"
#include "record/recorder.h"
#include "record/results_file.h"
#include "window/constants.h"
#include "window/display_check.h"
#include "window/termination.h"
#include "window/unit1.h"

#include <QApplication>
#include <QHostAddress>
#include <QIcon>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

int main(int argc, char* argv[]) {
    // Before anything that can take time (on Linux already before the libraries'
    // initializers): a termination request during the start is kept instead of killing a
    // half-started program, and ends the start at its next step.
    tavrena::catchTerminationSignals();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const tavrena::StartRequest request = tavrena::parseStartOptions(arguments);
    if (request.outcome == tavrena::StartRequest::Outcome::Exit) {
        std::fputs(request.out.toLocal8Bit().constData(), stdout);
        std::fputs(request.err.toLocal8Bit().constData(), stderr);
        return request.exitCode;
    }

    if (tavrena::terminationRequested())
        return 0;

    std::unique_ptr<tavrena::Recorder> recorder;
    if (!request.options.recordPath.isEmpty()) {
        QString reason;
        recorder = tavrena::Recorder::open(request.options.recordPath, reason);
        if (!recorder) {
            std::fprintf(stderr, "tavrena: cannot record to '%s': %s\n",
                         request.options.recordPath.toLocal8Bit().constData(),
                         reason.toLocal8Bit().constData());
            return 2;
        }
    }

    // An event: its start list read and its results file opened before any window.
    std::optional<QList<tavrena::event::Heat>> heats;
    std::unique_ptr<tavrena::ResultsFile> results;
    if (!request.options.startListPath.isEmpty()) {
        tavrena::event::StartListProblem problem;
        heats = tavrena::event::loadStartList(request.options.startListPath, problem);
        if (!heats) {
            std::fprintf(stderr, "tavrena: start list '%s': %s\n",
                         request.options.startListPath.toLocal8Bit().constData(),
                         problem.text().toLocal8Bit().constData());
            return 2;
        }
    }
    if (!request.options.resultsPath.isEmpty()) {
        QString reason;
        results = tavrena::ResultsFile::open(request.options.resultsPath, reason);
        if (!results) {
            std::fprintf(stderr, "tavrena: cannot write results to '%s': %s\n",
                         request.options.resultsPath.toLocal8Bit().constData(),
                         reason.toLocal8Bit().constData());
            return 2;
        }
    }

    if (const QString missing = tavrena::missingDisplayMessage(request.options);
        !missing.isEmpty()) {
        std::fputs(missing.toLocal8Bit().constData(), stderr);
        return 1;
    }
    // The application object sees the program's name and Qt's own options, none of ours.
    std::vector<char*> qtArgv{argv[0]};
    for (const int at : request.qtArguments)
        qtArgv.push_back(argv[at]);
    int qtArgc = int(qtArgv.size());
    qtArgv.push_back(nullptr);
    // Qt's own event loop rather than GLib's, in the window's thread and the feed's alike:
    // fewer steps at each wake-up, and nothing here needs GLib's (no GTK dialog, no GLib
    // source). QT_NO_GLIB set in the environment, even empty, is left as it is.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    tavrena::catchDisplayFailure(request.options);
    QApplication app(qtArgc, qtArgv.data());
    tavrena::releaseDisplayFailure();
    // A request while the display was being opened: no window to bring up only to close.
    if (tavrena::terminationRequested())
        return 0;
    // A platform that found no screen (linuxfb without a framebuffer) would abort at the
    // window.
    if (QGuiApplication::primaryScreen() == nullptr) {
        std::fputs(tavrena::noScreenMessage(request.options).toLocal8Bit().constData(), stderr);
        return 1;
    }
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
    form.setRecorder(recorder.get());
    if (heats)
        form.startEvent(tavrena::event::Competition(std::move(*heats)), std::move(results));
    tavrena::closeOnTermination(form);
    QString problem;
    if (!form.startAsAsked(request.options, &problem)) {
        std::fputs(problem.toLocal8Bit().constData(), stderr);
        return 2;
    }
    // The web feed, only when asked for; a port it cannot have is reported and the board
    // runs on without it.
    std::unique_ptr<tavrena::FeedThread> feed;
    if (request.options.web) {
        feed = std::make_unique<tavrena::FeedThread>(form.picture());
        const QString error =
            feed->listen(QHostAddress(request.options.webAddress), request.options.webPort);
        if (!error.isEmpty()) {
            feed.reset();
            form.showInformation(error);
        } else {
            // Where to point a browser or streaming software; 0.0.0.0 or [::] is every
            // address of this machine.
            const QString& host = request.options.webAddress;
            std::printf("web page: http://%s:%u/\n",
                        (host.contains(u':') ? u'[' + host + u']' : host).toUtf8().constData(),
                        unsigned(request.options.webPort));
            std::fflush(stdout);
        }
    }
    const int code = app.exec();
    form.setRecorder(nullptr);
    recorder.reset(); // the last records written and synced while the application still runs
    return code;
}
