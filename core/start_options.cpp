/*
 * Turns the command line into a StartRequest without touching the window system: either options to
 * run with, or text and an exit code. parseStartOptions first walks the arguments and sorts them
 * in two, Qt's own, kept as positions, and the rest, which go to a QCommandLineParser. Then it
 * takes the parsed values in a fixed order and checks them alone and against each other; the first
 * problem ends the work with the usage text. The helpers above it recognise Qt's options by a
 * table and bring a web address to a numeric form, never a host name.
 */
#include "core/start_options.h"
#include "core/decimal_text.h"

#include "core/charset.h"

#include <QCommandLineParser>
#include <QUrl>

namespace tavrena {

namespace {

constexpr char kDescription[] =
    "Tavrena, the scoreboard for two-lane speed climbing.\n"
    "With no option it opens its window and waits for a click on a link.\n"
    "Qt's own options may stand anywhere among these, for example -platform eglfs (a screen\n"
    "without a desktop), -platform vnc, -display :1 or -qwindowgeometry 1280x720+0+0.\n"
    "tavrena-sim plays a timing device's records over UDP or a serial port, for rehearsals.";

// An IPv4 address in its usual form, four decimal numbers from 0 to 255, written back without
// leading zeros (which some readers take for octal); empty if the text is none.
QString ipv4(const QString& text) {
    quint8 b[4];
    if (!ipv4Bytes(text, b))
        return {};
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

// An IPv6 address as written between brackets, in its canonical form; empty if it is none.
// An IPv4-mapped address is refused: it would be the IPv4 address under another name, and
// ::ffff:0.0.0.0 every IPv4 address. A zone (fe80::1%eth0) is refused too.
QString ipv6(const QString& text) {
    // Checked before the text is put between brackets in a URL, where a bracket of its own could
    // end the host early.
    if (text.contains(u'%') || text.contains(u'[') || text.contains(u']'))
        return {};
    // QUrl does the parsing and brings different spellings to one: 0:0:0:0:0:0:0:1 comes back from
    // host() as ::1, without brackets. The mapped prefix is looked for in that form, so a long
    // spelling of it is caught too.
    const QUrl url(QStringLiteral("http://[") + text + QStringLiteral("]/"), QUrl::StrictMode);
    const QString host = url.host();
    if (!url.isValid() || !host.contains(u':') ||
        host.startsWith(QStringLiteral("::ffff:"), Qt::CaseInsensitive))
        return {};
    return host;
}

// "[ADDR:]PORT" with a port from 1 to 65535. ADDR is an IPv4 address, an IPv6 address in
// brackets or localhost (loopback only); without it, loopback. Every address is served only
// when 0.0.0.0 or [::] says so: a name or a typo is refused, never read as "any".
bool parseWebAddress(const QString& text, QString& address, quint16& port) {
    QString portText = text;
    address = QStringLiteral("127.0.0.1");
    if (text.startsWith(u'[')) {
        // The pair is searched for because the address has colons of its own. In [::1]:8080 it
        // stands at 4, so mid(1, 3) is the address ::1 and mid(6) the port 8080; [::1] without a
        // port is refused.
        const qsizetype close = text.indexOf(QStringLiteral("]:"));
        if (close < 0)
            return false;
        address = ipv6(text.mid(1, close - 1));
        portText = text.mid(close + 2);
    } else if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
        // Split at the last colon, an IPv6 address without brackets such as ::1:8080 leaves ::1 as
        // the host, which is no IPv4 address and so is refused below.
        const QString host = text.left(colon);
        if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
            address = ipv4(host);
        portText = text.mid(colon + 1);
    }
    const int value = decimalNumber(portText, 5);
    // An address that ipv4 or ipv6 refused arrives here empty. The range makes the cast to quint16
    // below exact.
    if (value < 1 || value > 65535 || address.isEmpty())
        return false;
    port = static_cast<quint16>(value);
    return true;
}

// Qt's own options: QGuiApplication, QApplication and the X11 platform take them out of the
// command line themselves, written with one dash or two, the value as the next argument.
struct QtOption {
    const char* name;
    // True when the next argument belongs to the option. It must be right: otherwise the value
    // would reach the parser as a stray argument, or an unrelated argument after the option would
    // be swallowed.
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowtitle", true},
    {"qwindowicon", true},     {"geometry", true},
    {"title", true},           {"icon", true},
    {"display", true},         {"name", true},
    {"visual", true},          {"nograb", false},
    {"dograb", false},         {"reverse", false},
    {"session", true},         {"style", true},
    {"stylesheet", true},      {"widgetcount", false},
    {"testability", false},    {"qmljsdebugger", true},
};
// These three also come as one argument, "-style=fusion".
constexpr const char* kQtJoinedOptions[] = {"style=", "stylesheet=", "qmljsdebugger="};

// The name of `argument` without its one or two dashes; empty when it is no option.
QString optionName(const QString& argument) {
    // Two dashes are tested first, or --platform would give -platform. A lone dash gives an empty
    // name and so counts as no option.
    if (argument.startsWith(u"--"))
        return argument.mid(2);
    if (argument.startsWith(u'-'))
        return argument.mid(1);
    return {};
}

// The match is exact, so -platform=vnc is not found here and ends as an unknown option in the
// parser.
const QtOption* qtOption(const QString& name) {
    for (const QtOption& option : kQtOptions)
        if (name == QLatin1StringView(option.name))
            return &option;
    return nullptr;
}

// Each prefix ends in =, so a match means that the value is in the same argument and the next one
// is left alone.
bool isQtJoinedOption(const QString& name) {
    for (const char* prefix : kQtJoinedOptions)
        if (name.startsWith(QLatin1StringView(prefix)))
            return true;
    return false;
}

} // namespace

StartRequest parseStartOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    // Makes -fullscreen the long option rather than a row of one-letter ones, in line with
    // optionName, which treats one dash and two alike.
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
    const QCommandLineOption lanFrom(
        QStringLiteral("lan-from"),
        QStringLiteral("Takes LAN datagrams only from these senders: IPv4 or IPv6 addresses, "
                       "each with an optional /PREFIX, separated by commas; \"any\" takes them "
                       "from every sender. Unless given, the first sender with the device ID "
                       "holds the link until the lanes have been grey for %1 s.")
            .arg(lan::kTakeOverAfterGreyMs / 1000),
        QStringLiteral("ADDR[/PREFIX],...|any"));
    const QCommandLineOption serial(QStringLiteral("serial"),
                                    QStringLiteral("Connects to this serial port at start."),
                                    QStringLiteral("PORT"));
    const QCommandLineOption web(
        QStringLiteral("web"),
        QStringLiteral("Serves the times as a web page and JSON on [ADDR:]PORT. ADDR is an "
                       "IPv4 address, an IPv6 address in brackets or localhost; 127.0.0.1 "
                       "unless given; 0.0.0.0 or [::] serves the LAN. The address is printed "
                       "at start. The page's options go in its query: bg=transparent (an "
                       "overlay for streaming software), lane=A or lane=B (one lane), "
                       "delay=SECONDS (0 to 10, to match a delayed video); GET /state gives the "
                       "board as JSON, with what the link is doing."),
        QStringLiteral("[ADDR:]PORT"));
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Appends every record taken in, with its arrival time, to FILE."),
        QStringLiteral("FILE"));
    const QCommandLineOption startList(
        QStringLiteral("start-list"),
        QStringLiteral("Runs an event from this start list: a CSV file (UTF-8 or Windows-1250, "
                       "commas or semicolons) whose first line names the columns A and B (the "
                       "climbers of each heat's lanes) and optionally \"A team\", \"B team\" "
                       "and round; one line a heat, an empty name a lane that does not run. "
                       "The board shows the names, the heat (Page Down, Page Up) and the "
                       "winner; the next heat comes at the Reset after a heat's results."),
        QStringLiteral("FILE"));
    const QCommandLineOption results(
        QStringLiteral("results"),
        QStringLiteral("With --start-list: appends each lane's result to this CSV file as "
                       "soon as the device settles it (time, round, heat, lane, name, team, "
                       "result, ms, status)."),
        QStringLiteral("FILE"));
    // This one list feeds both the parser and takesValue, so a new option must be added here, and
    // must have a value name if it takes a value.
    const QList<QCommandLineOption> ours = {help, version, fullscreen, screen,
                                            lan,  id,      lanFrom,    serial,
                                            web,  record,  startList,  results};
    parser.addOptions(ours);

    StartRequest request;
    // Without an application object the parser cannot know the program's name.
    const QString usage =
        parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("tavrena"));
    // Returns a copy of the request as it stands; its options may be half filled and count only
    // with Run.
    const auto usageError = [&](const QString& problem) {
        request.outcome = StartRequest::Outcome::Exit;
        request.exitCode = 2;
        request.err = problem + QStringLiteral("\n\n") + usage;
        return request;
    };

    // Qt's options are set aside for the application object, in their order, wherever they
    // stand; ours go to the parser. A value of ours ("--record -reverse") stays ours.
    const auto takesValue = [&](const QString& name) {
        // The name must be the whole option: in --web=8080 it is web=8080, which matches nothing,
        // so the argument goes to the parser alone and the next one is not taken as its value.
        for (const QCommandLineOption& option : ours)
            if (!option.valueName().isEmpty() && option.names().contains(name))
                return true;
        return false;
    };
    QStringList forParser;
    // Example: tavrena -platform vnc --lan puts 1 and 2 in qtArguments, sets options.platform to
    // vnc and leaves tavrena --lan for the parser.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--") { // the end of the options: the rest is the parser's
            forParser << arguments.mid(i);
            break;
        }
        // The first argument is the program's name, so it is not read as an option even with a
        // dash in front; the parser skips it.
        const QString name = i == 0 ? QString() : optionName(arguments[i]);
        if (name.isEmpty()) {
            forParser << arguments[i];
        } else if (takesValue(name)) {
            forParser << arguments[i];
            // The value is passed on unread, even when it looks like an option. With none left,
            // the parser reports the missing value.
            if (i + 1 < arguments.size())
                forParser << arguments[++i];
        } else if (const QtOption* qt = qtOption(name)) {
            request.qtArguments << int(i);
            if (qt->takesValue) {
                // Tested before the step to the value, so that arguments[i] still names the option
                // and the read below stays in range.
                if (i + 1 == arguments.size())
                    return usageError(QStringLiteral("%1 needs a value.").arg(arguments[i]));
                request.qtArguments << int(++i);
                if (name == u"platform")
                    request.options.platform = arguments[i];
                else if (name == u"display")
                    request.options.display = arguments[i];
            }
        } else if (isQtJoinedOption(name)) {
            request.qtArguments << int(i);
        } else {
            forParser << arguments[i];
        }
    }
    // parse() only reports, where process() would print and exit by itself. An unknown option is
    // an error even when --help is also given.
    if (!parser.parse(forParser))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Unexpected argument: ") +
                          parser.positionalArguments().constFirst());
    // Help and version return before the checks below, so --help --id 5 shows the help and not an
    // error; with both given, help wins.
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
    // value() is empty both for an option not given and for one given an empty text, as in
    // --screen=, so isSet must be asked too. The same pair of tests serves --serial, --record,
    // --start-list and --results.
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
    // Accepted without --lan too, where it just fills options.lanFrom; the clash is with --serial
    // alone.
    if (parser.isSet(lanFrom)) {
        if (parser.isSet(serial))
            return usageError(QStringLiteral("--lan-from goes with the LAN link, not --serial."));
        QString problem;
        const std::optional<lan::SenderRule> rule =
            lan::parseSenderRule(parser.value(lanFrom), &problem);
        // Both texts go into one arg() call, so a %2 typed by the user is not taken for a place to
        // fill.
        if (!rule)
            return usageError(
                QStringLiteral("--lan-from needs \"any\" or IPv4 or IPv6 addresses, each with an "
                               "optional /PREFIX, separated by commas (10.0.0.5,10.0.1.0/24); "
                               "not \"%1\": %2.")
                    .arg(parser.value(lanFrom), problem));
        o.lanFrom = *rule;
    }
    if (parser.isSet(web)) {
        o.web = true;
        // Writes straight into the options, whose address stays empty and whose port stays 0
        // without --web.
        if (!parseWebAddress(parser.value(web), o.webAddress, o.webPort))
            return usageError(
                QStringLiteral(
                    "--web needs [ADDR:]PORT with a port from 1 to 65535 and ADDR an IPv4 "
                    "address (0.0.0.0 for every one), an IPv6 address in brackets ([::1], [::] "
                    "for every one) or localhost; not \"%1\".")
                    .arg(parser.value(web)));
    }
    o.recordPath = parser.value(record);
    if (parser.isSet(record) && o.recordPath.isEmpty())
        return usageError(QStringLiteral("--record needs a file."));
    o.startListPath = parser.value(startList);
    if (parser.isSet(startList) && o.startListPath.isEmpty())
        return usageError(QStringLiteral("--start-list needs a file."));
    o.resultsPath = parser.value(results);
    if (parser.isSet(results) && o.resultsPath.isEmpty())
        return usageError(QStringLiteral("--results needs a file."));
    // The reverse is allowed: a start list without a results file.
    if (parser.isSet(results) && !parser.isSet(startList))
        return usageError(QStringLiteral("--results goes with --start-list: a result belongs "
                                         "to a heat of the start list."));
    return request;
}

} // namespace tavrena
