/*
 * Judges from the arguments and the environment whether a display can be expected, and takes over
 * when opening it fails all the same. missingDisplayMessage returns an error text, or an empty
 * string to go on. catchDisplayFailure puts onMessage in place of the current message handler, so
 * that a fatal Qt message ends in the program's own text and exit code 1; releaseDisplayFailure
 * puts back the handler kept in g_previous, so it belongs after a catch.
 */
#include "window/display_check.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrena {

namespace {

const char* const kHowToRun =
    "Start Tavrena from a desktop session, or set DISPLAY to a running X server "
    "(for example: DISPLAY=:0 tavrena).\n";

QString platformName(int argc, char** argv) {
    // Stops one short of the end: a last argument -platform with no value is passed over and the
    // environment decides.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

bool waylandSocketExists() {
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty())
        return false;
    if (QDir::isAbsolutePath(name))
        return QFileInfo::exists(name);
    return QFileInfo::exists(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(name));
}

QtMessageHandler g_previous = nullptr;

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        // strcmp is non-zero for every other category, so only qt.qpa.plugin messages are held
        // back here.
        if (g_previous && std::strcmp(context.category ? context.category : "", "qt.qpa.plugin"))
            g_previous(type, context, text);
        return;
    }
    std::fputs("tavrena: no display could be opened.\n", stderr);
    std::fputs(kHowToRun, stderr);
    // _Exit runs no destructors or exit handlers and need not write out buffers, hence the flush.
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

QString missingDisplayMessage(int argc, char** argv) {
    // A list such as "wayland;xcb" is tried in order: the first name decides what is needed.
    const QString platform = platformName(argc, argv).section(u';', 0, 0).section(u':', 0, 0);
    const bool x11 = qEnvironmentVariableIsEmpty("DISPLAY") == false;
    if (platform == u"xcb") {
        if (x11)
            return {};
        return QStringLiteral("tavrena: no display found: DISPLAY is not set.\n") +
               QString::fromLatin1(kHowToRun);
    }
    if (platform.startsWith(u"wayland")) {
        if (waylandSocketExists())
            return {};
        return QStringLiteral("tavrena: no Wayland display found: WAYLAND_DISPLAY names no "
                              "running compositor.\n") +
               QString::fromLatin1(kHowToRun);
    }
    // Another platform named by the user, such as offscreen, goes on without DISPLAY or a socket.
    if (!platform.isEmpty())
        return {};
    if (x11 || waylandSocketExists())
        return {};
    return QStringLiteral("tavrena: no display found: neither DISPLAY nor WAYLAND_DISPLAY is "
                          "set.\n") +
           QString::fromLatin1(kHowToRun);
}

void catchDisplayFailure() {
    g_previous = qInstallMessageHandler(onMessage);
}

void releaseDisplayFailure() {
    qInstallMessageHandler(g_previous);
}

} // namespace tavrena
