#include "core/start_options.h"

#include "core/charset.h"

#include <QCommandLineParser>

namespace tavrena {

namespace {

constexpr char kDescription[] =
    "Tavrena, the scoreboard for two-lane speed climbing.\n"
    "With no option it opens its window and waits for a click on a link.";

// "[ADDR:]PORT" with a port from 1 to 65535; the address defaults to loopback.
bool parseWebAddress(const QString& text, QString& address, quint16& port) {
    const qsizetype colon = text.lastIndexOf(u':');
    address = colon < 0 ? QStringLiteral("127.0.0.1") : text.left(colon);
    bool ok = false;
    const uint value = text.mid(colon + 1).toUInt(&ok);
    if (!ok || value < 1 || value > 65535 || address.isEmpty())
        return false;
    port = static_cast<quint16>(value);
    return true;
}

} // namespace

StartRequest parseStartOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and exits."));
    const QCommandLineOption fullscreen(
        QStringLiteral("fullscreen"),
        QStringLiteral("Starts in full screen (F11 or a double click toggles, Esc leaves)."));
    const QCommandLineOption screen(
        QStringLiteral("screen"),
        QStringLiteral("The screen to show the board on: its number counted from 1, or its "
                       "output's name such as HDMI-1."),
        QStringLiteral("N|NAME"));
    const QCommandLineOption lan(QStringLiteral("lan"),
                                 QStringLiteral("Connects over the LAN (UDP port 8654) at start."));
    const QCommandLineOption id(
        QStringLiteral("id"),
        QStringLiteral("The device ID to listen for with --lan: one character of the board's "
                       "character set, Windows-1250 (0 to 9 as the window offers, a letter, "
                       "č ...); 0 unless given."),
        QStringLiteral("C"));
    const QCommandLineOption serial(QStringLiteral("serial"),
                                    QStringLiteral("Connects to this serial port at start."),
                                    QStringLiteral("PORT"));
    const QCommandLineOption web(
        QStringLiteral("web"),
        QStringLiteral("Serves the times as a web page and JSON on [ADDR:]PORT (address "
                       "127.0.0.1 unless given; 0.0.0.0 serves the LAN)."),
        QStringLiteral("[ADDR:]PORT"));
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Appends every record taken in, with its arrival time, to FILE."),
        QStringLiteral("FILE"));
    parser.addOptions({help, version, fullscreen, screen, lan, id, serial, web, record});

    StartRequest request;
    // Without an application object the parser cannot know the program's name.
    const QString usage =
        parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("tavrena"));
    const auto usageError = [&](const QString& problem) {
        request.outcome = StartRequest::Outcome::Exit;
        request.exitCode = 2;
        request.err = problem + QStringLiteral("\n\n") + usage;
        return request;
    };
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Unexpected argument: ") +
                          parser.positionalArguments().constFirst());
    if (parser.isSet(help)) {
        request.outcome = StartRequest::Outcome::Exit;
        request.out = usage;
        return request;
    }
    if (parser.isSet(version)) {
        request.outcome = StartRequest::Outcome::Exit;
        request.out = QStringLiteral("tavrena " TAVRENA_VERSION "\n");
        return request;
    }

    StartOptions& o = request.options;
    o.fullscreen = parser.isSet(fullscreen);
    o.screen = parser.value(screen);
    if (parser.isSet(screen) && o.screen.isEmpty())
        return usageError(QStringLiteral("--screen needs a number or a name."));
    o.lan = parser.isSet(lan);
    o.id = parser.value(id);
    if (parser.isSet(id) && !o.lan)
        return usageError(QStringLiteral("--id goes with --lan."));
    // The device ID is one byte of a datagram, so only one character can ever match.
    if (parser.isSet(id) && !charset::byteOf(o.id))
        return usageError(QStringLiteral("Device ID must be one character, not \"%1\" (--id "
                                         "takes one character of Windows-1250, such as 0 to 9, "
                                         "a letter or č).")
                              .arg(o.id));
    o.serial = parser.value(serial);
    if (parser.isSet(serial) && o.serial.isEmpty())
        return usageError(QStringLiteral("--serial needs a port."));
    if (o.lan && parser.isSet(serial))
        return usageError(QStringLiteral("--lan and --serial cannot go together: one link a run."));
    if (parser.isSet(web)) {
        o.web = true;
        if (!parseWebAddress(parser.value(web), o.webAddress, o.webPort))
            return usageError(QStringLiteral("--web needs [ADDR:]PORT with a port from 1 to "
                                             "65535, not \"%1\".")
                                  .arg(parser.value(web)));
    }
    o.recordPath = parser.value(record);
    if (parser.isSet(record) && o.recordPath.isEmpty())
        return usageError(QStringLiteral("--record needs a file."));
    return request;
}

} // namespace tavrena
