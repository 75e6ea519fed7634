#pragma once
// What the command line asks of a start: full screen on a chosen screen, a link connected
// at once, the web feed, recording, an event's start list and results file. With no option given
// the board starts as a plain window waiting for a click. Qt's own options (-platform, -display,
// ...) may be mixed in anywhere and are set aside for the application object. Parsing is pure (no
// application object needed), so it runs before the window system is touched and tests can give it
// any argument list.

#include "core/lan_senders.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tavrena {

struct StartOptions {
    bool fullscreen = false;
    QString screen;          // --screen: a number counted from 1, or an output's name; empty: any
    bool lan = false;        // --lan: connect over the LAN at start
    QString id;              // --id: the device ID for --lan; empty: the window's default
    lan::SenderRule lanFrom; // --lan-from: whose datagrams the LAN link takes
    QString serial;          // --serial: the port to connect at start; empty: none
    bool web = false;        // --web [ADDR:]PORT
    QString webAddress;      // an IPv4 or IPv6 address, never a name; 127.0.0.1 unless given
    quint16 webPort = 0;
    QString recordPath;    // --record FILE; empty: no recording
    QString startListPath; // --start-list FILE; empty: no event, the board as it always was
    QString resultsPath;   // --results FILE (with --start-list); empty: results not written
    QString platform;      // Qt's -platform NAME; empty: QT_QPA_PLATFORM or Qt's choice
    QString display;       // Qt's -display NAME (an X server); empty: DISPLAY
};

struct StartRequest {
    enum class Outcome { Run, Exit };
    Outcome outcome = Outcome::Run;
    int exitCode = 0;     // with Exit: 0 after --help or --version, 2 after a bad command line
    QString out;          // text for standard output (--help, --version)
    QString err;          // text for standard error (the problem and the usage)
    StartOptions options; // with Run
    // Where Qt's own options and their values stand in the arguments, in order: the
    // application object is given these and nothing of ours.
    QList<int> qtArguments;
};

// `arguments` as in argv, the program's name first.
StartRequest parseStartOptions(const QStringList& arguments);

} // namespace tavrena
