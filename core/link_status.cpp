/*
 * Turns a link's status into words: a Czech notice, an English log line and short fixed names. The
 * four functions keep no state and choose their text from their argument alone. Both sentence
 * builders switch on the state first and look at the kind of link just where the wording differs.
 */
#include "core/link_status.h"

namespace tavrena::link {

QString notice(const Status& s) {
    const bool serial = s.kind == Kind::Serial;
    switch (s.state) {
    case State::Closed:
    case State::Live:
        return {};
    case State::Waiting:
        // Only Serial is told apart, so a status of kind None would get the UDP wording. The retry
        // interval comes from kRetrySeconds, which keeps the text in step with that constant.
        return serial ? QStringLiteral("Nelze otevřít port %1 (%2), zkouším znovu každé %3 s")
                            .arg(s.port, s.heard)
                            .arg(kRetrySeconds)
                      : QStringLiteral(
                            "Nelze poslouchat na UDP portu %1 (%2), zkouším znovu každé %3 s")
                            .arg(s.port, s.heard)
                            .arg(kRetrySeconds);
    case State::Silent:
        return serial ? QStringLiteral("Port %1 otevřen, nepřichází žádná data").arg(s.port)
                      : QStringLiteral("Na UDP port %1 nepřichází žádná data (čekám na ID %2)")
                            .arg(s.port, s.id);
    case State::OtherId:
        // The three texts go in with one arg() call, which fills the markers in a single pass: a
        // percent sign and digit inside one of them is not taken for the place of the next.
        return QStringLiteral("Žádná data s ID %1, přichází ID %2 z %3")
            .arg(s.id, s.heard, s.sender);
    case State::NoRecord:
        return QStringLiteral("Port %1: přicházejí data, ale žádný záznam (špatná rychlost nebo "
                              "jiné zařízení?)")
            .arg(s.port);
    case State::Gone:
        return QStringLiteral("Port %1 odpojen, čekám na jeho návrat").arg(s.port);
    }
    // The switch has no default label, so a compiler that checks enum switches can point out a
    // state added without a notice; this return serves values outside the enum.
    return {};
}

QString logLine(const Status& s) {
    const bool serial = s.kind == Kind::Serial;
    switch (s.state) {
    case State::Closed:
        return {};
    case State::Waiting:
        return serial ? QStringLiteral("cannot open serial port %1: %2; trying again every %3 s")
                            .arg(s.port, s.heard)
                            .arg(kRetrySeconds)
                      : QStringLiteral("cannot listen on UDP port %1: %2; trying again every %3 s")
                            .arg(s.port, s.heard)
                            .arg(kRetrySeconds);
    case State::Silent:
        return serial ? QStringLiteral("serial port %1 open, nothing received").arg(s.port)
                      : QStringLiteral("nothing received on UDP port %1 (waiting for ID %2)")
                            .arg(s.port, s.id);
    case State::OtherId:
        return QStringLiteral("no datagram with ID %1 on UDP port %2; datagrams come with ID %3 "
                              "from %4")
            .arg(s.id, s.port, s.heard, s.sender);
    case State::NoRecord:
        return QStringLiteral("serial port %1: bytes come but no record for 2 s (wrong speed or "
                              "wrong device?)")
            .arg(s.port);
    case State::Gone:
        return QStringLiteral("serial port %1 gone; waiting for it to come back").arg(s.port);
    // Unlike notice(), this has words for Live, so a link's recovery can be logged too.
    case State::Live:
        return serial ? QStringLiteral("serial port %1: records coming in").arg(s.port)
                      : QStringLiteral("UDP port %1: records coming in").arg(s.port);
    }
    return {};
}

QString kindName(Kind kind) {
    switch (kind) {
    case Kind::Serial:
        return QStringLiteral("serial");
    case Kind::Lan:
        return QStringLiteral("lan");
    case Kind::None:
        break;
    }
    return QStringLiteral("none");
}

// Scripts read these names, so they are fixed text, and changing one breaks its readers.
QString stateName(State state) {
    switch (state) {
    case State::Waiting:
        return QStringLiteral("waiting");
    case State::Silent:
        return QStringLiteral("silent");
    case State::OtherId:
        return QStringLiteral("other-id");
    case State::NoRecord:
        return QStringLiteral("no-record");
    case State::Gone:
        return QStringLiteral("gone");
    case State::Live:
        return QStringLiteral("live");
    case State::Closed:
        break;
    }
    return QStringLiteral("closed");
}

} // namespace tavrena::link
