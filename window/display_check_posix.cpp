// The display check on Linux: the platform Qt will take, and whether what it needs (an X
// server, a Wayland socket, a screen's device) is there, before the application object.

#include "window/display_check.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace tavrena {

using namespace Qt::StringLiterals;

namespace {

// These texts are the advice that follows a first line naming the problem. Each ends in a newline,
// so they can be joined as they are.
const char* const kOnDesktop =
    "Start Tavrena from a desktop session, or set DISPLAY to a running X server (for example: "
    "DISPLAY=:0 tavrena) or WAYLAND_DISPLAY to a running Wayland compositor (for example: "
    "WAYLAND_DISPLAY=wayland-0 tavrena).\n";
const char* const kOnX11 = "Start Tavrena from a desktop session, or set DISPLAY to a running X "
                           "server (for example: DISPLAY=:0 tavrena).\n";
const char* const kOnWayland =
    "Start Tavrena from a Wayland session, or set WAYLAND_DISPLAY to a running compositor's "
    "socket (for example: WAYLAND_DISPLAY=wayland-0 tavrena).\n";
const char* const kWithoutDesktop =
    "On a screen without a desktop (a Raspberry Pi, a kiosk), start it from the console with "
    "-platform eglfs (or -platform linuxfb) as a user in the groups video and render (sudo "
    "adduser USER video render, then log in again), with no desktop session holding the "
    "screen.\n";
const char* const kDeviceAccess =
    "This platform draws on the screen's device: run Tavrena with a screen attached, as a user "
    "in the groups video and render (sudo adduser USER video render, then log in again), with "
    "no desktop session holding the screen; or start it from a desktop session without "
    "-platform.\n";

// The platform as Qt will take it, -platform or else QT_QPA_PLATFORM, with its parameters
// ("linuxfb:fb=/dev/fb1"); in a list such as "wayland;xcb" the first decides what is needed.
// Empty: Qt's own choice.
QString chosenPlatform(const StartOptions& options) {
    // The option wins over the environment. A value without a semicolon comes back whole from
    // section().
    const QString chosen =
        options.platform.isEmpty() ? qEnvironmentVariable("QT_QPA_PLATFORM") : options.platform;
    return chosen.section(u';', 0, 0);
}

// Cuts the parameters off for comparing names: "linuxfb:fb=/dev/fb1" gives "linuxfb".
QString platformName(const StartOptions& options) {
    return chosenPlatform(options).section(u':', 0, 0);
}

// The value of `key` among the platform's parameters.
QString platformParameter(const StartOptions& options, QStringView key) {
    // mid(1) skips the platform's name. The "=" must follow the key directly, so looking for "fb"
    // does not match a longer key that merely starts with it.
    for (const QString& part : chosenPlatform(options).split(u':').mid(1))
        if (part.startsWith(key) && part.mid(key.size()).startsWith(u'='))
            return part.mid(key.size() + 1);
    // An absent key and one with an empty value look the same to the caller, which then takes its
    // default.
    return {};
}

// As with the platform, a display given as an option hides DISPLAY, both in the check and in the
// message that quotes it.
QString xDisplay(const StartOptions& options) {
    return options.display.isEmpty() ? qEnvironmentVariable("DISPLAY") : options.display;
}

// Tests only that the socket's file exists, not that a compositor answers; a leftover file passes
// here and the failure surfaces later, through onMessage.
bool waylandSocketExists() {
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (name.isEmpty())
        return false;
    if (QDir::isAbsolutePath(name))
        return QFileInfo::exists(name);
    // A plain name is looked up in the runtime directory: "wayland-0" with /run/user/1000 gives
    // /run/user/1000/wayland-0.
    return QFileInfo::exists(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(name));
}

// What keeps this user from drawing on `devices` (the first that exists and cannot be
// opened, or that none exists), for the message.
QString deviceProblem(const QStringList& devices, const QString& none) {
    for (const QString& device : devices) {
        if (!QFileInfo::exists(device))
            continue;
        // Both reading and writing are asked for, and tested without opening the device.
        if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0)
            return QStringLiteral("%1 cannot be opened by this user").arg(device);
        // The first device that exists settles the answer, and later ones are not looked at. Empty
        // means that no problem was found, not that the device works.
        return {};
    }
    return none;
}

QString drmProblem() {
    QStringList cards;
    // Device nodes are neither regular files nor directories, so QDir lists them only with the
    // System filter. Sorting by name puts card0 before card1, which decides the one deviceProblem
    // judges.
    for (const QString& name : QDir(QStringLiteral("/dev/dri"))
                                   .entryList({QStringLiteral("card*")}, QDir::System, QDir::Name))
        cards << QStringLiteral("/dev/dri/") + name;
    return deviceProblem(cards, QStringLiteral("there is no DRM device /dev/dri/card*"));
}

// Built before the handler is installed, so that onMessage has only to write it out and need not
// inspect devices in the middle of a fatal failure.
QByteArray g_noScreen; // kept while the application object is being made
QtMessageHandler g_previous = nullptr;

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        // A message without a category is compared as an empty one, since strcmp cannot take null.
        // Messages other than the plugin advice go to the previous handler, if there is one.
        if (g_previous && std::strcmp(context.category ? context.category : "", "qt.qpa.plugin"))
            g_previous(type, context, text);
        return;
    }
    std::fputs(g_noScreen.constData(), stderr);
    // _Exit skips destructors and exit handlers, which suits a half-made application object, but
    // it need not flush, so that is done first.
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

QString missingDisplayMessage(const StartOptions& options) {
    const QString platform = platformName(options);
    const bool x11 = !xDisplay(options).isEmpty();
    if (platform == u"xcb") {
        if (x11)
            return {};
        return QStringLiteral("tavrena: no display found: DISPLAY is not set.\n") +
               QString::fromLatin1(kOnX11) + QString::fromLatin1(kWithoutDesktop);
    }
    // The prefix also covers variants such as "wayland-egl", which need the same socket.
    if (platform.startsWith(u"wayland")) {
        if (waylandSocketExists())
            return {};
        return QStringLiteral("tavrena: no Wayland display found: WAYLAND_DISPLAY names no "
                              "running compositor.\n") +
               QString::fromLatin1(kOnWayland) + QString::fromLatin1(kWithoutDesktop);
    }
    if (!platform.isEmpty())
        return {};
    // With no platform chosen either display will do, so the message appears only when both are
    // lacking.
    if (x11 || waylandSocketExists())
        return {};
    return QStringLiteral("tavrena: no display found: neither DISPLAY nor WAYLAND_DISPLAY is "
                          "set.\n") +
           QString::fromLatin1(kOnDesktop) + QString::fromLatin1(kWithoutDesktop);
}

// Takes the failure as given and looks only for its likely cause, so the branches follow the
// platform and not a fresh test of whether it works.
QString noScreenMessage(const StartOptions& options) {
    const QString platform = platformName(options);
    if (platform == u"eglfs" || platform == u"linuxfb") {
        QString problem;
        if (platform == u"eglfs") {
            problem = drmProblem();
        } else {
            const QString fb = platformParameter(options, u"fb");
            const QString device = fb.isEmpty() ? QStringLiteral("/dev/fb0") : fb;
            problem = deviceProblem({device}, u"there is no framebuffer device "_s + device);
        }
        // The two-string arg() fills both places at once, so a "%1" inside a device path stays as
        // it is. Without a known problem the sentence simply ends after "screen".
        return QStringLiteral("tavrena: no display could be opened: the %1 platform found no "
                              "screen%2.\n")
                   .arg(platform, problem.isEmpty() ? QString() : u": "_s + problem) +
               QString::fromLatin1(kDeviceAccess);
    }
    // With no platform chosen, a set display is taken to mean X11, even if a Wayland socket exists
    // too.
    if (platform == u"xcb" || (platform.isEmpty() && !xDisplay(options).isEmpty()))
        return QStringLiteral("tavrena: no display could be opened: no X server answers at "
                              "DISPLAY=%1.\n")
                   .arg(xDisplay(options)) +
               QString::fromLatin1(kOnX11) + QString::fromLatin1(kWithoutDesktop);
    if (platform.startsWith(u"wayland"))
        return QStringLiteral("tavrena: no display could be opened: the Wayland compositor at "
                              "WAYLAND_DISPLAY=%1 does not answer.\n")
                   .arg(qEnvironmentVariable("WAYLAND_DISPLAY")) +
               QString::fromLatin1(kOnWayland) + QString::fromLatin1(kWithoutDesktop);
    // Reached by other platforms, such as vnc, and by Qt's own choice without an X display; only a
    // chosen platform is named.
    const QString which =
        platform.isEmpty() ? QString() : QStringLiteral(" (platform %1)").arg(platform);
    return QStringLiteral("tavrena: no display could be opened%1.\n").arg(which) +
           QString::fromLatin1(kOnDesktop) + QString::fromLatin1(kWithoutDesktop);
}

// Pair each call with releaseDisplayFailure: a second call in a row would save onMessage as its
// own predecessor, and forwarding would never end.
void catchDisplayFailure(const StartOptions& options) {
    g_noScreen = noScreenMessage(options).toLocal8Bit();
    g_previous = qInstallMessageHandler(onMessage);
}

void releaseDisplayFailure() {
    qInstallMessageHandler(g_previous);
}

} // namespace tavrena
