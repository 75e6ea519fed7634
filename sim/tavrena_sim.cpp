// tavrena-sim: plays a timing device, so that the scoreboard can be rehearsed and cabling
// and network checked without one. See --help.

#include "core/recording_format.h"
#include "core/sim_scenarios.h"
#include "core/start_list.h"
#include "sim_io.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

using namespace tavrena::sim;
using tavrena::sim_io::g_stop;
using tavrena::sim_io::monotonicNs;
using tavrena::sim_io::Output;

namespace {

// Exit codes. 2 means an argument, or the file or output it names, was refused before any record
// went out; 1 means the work itself failed: no pseudo-terminal, sending broke off, or the
// recording could not be replayed.
constexpr int kUsage = 2;
constexpr int kFailure = 1;

// Printed as it stands for --help. The defaults named here are set again in main (rate 20, ID 0,
// seed 1, port 8654, 5 s for silence), so a change to one needs the other.
const char kHelp[] = R"(Plays a climbing timing device for the Tavrena scoreboard.

Usage: tavrena-sim [options] [scenario]
       tavrena-sim [output] [-v] replay FILE [--speed F] [--from S] [--loop]

Scenarios:
  race         both lanes ready on their bottom pads, start, running times, each lane
               stopping at its top pad between 5 and 8 s, final times held, reset, again
               (the default)
  false-start  like race, but one lane carries the alert mark from the start signal
  switches     each of the seven switches closed in turn
  silence      records for 1.5 s, then nothing, so that the lanes turn grey
  garbage      random bytes and malformed records, for robustness checks
  hand         a heat driven by keys in the terminal: r ready, s start, a lane A top,
               b lane B top, f false start in lane A, g false start in lane B, x reset,
               q quit
  replay FILE  a recording made by tavrena --record, with its original timing; the
               starts of recording in the file are played one after the other

Output (one of; UDP to 127.0.0.1:8654 when none is given):
  --udp HOST:PORT   UDP datagrams, one record each (a broadcast address works)
  --serial PATH     a serial device, 9600 8N1, records ended by a line feed
  --pty             a new pseudo-terminal; its path is printed for the port box

Options:
  --id C            device ID at position 23 (default 0)
  --rate N          records per second per lane (default 20)
  --duration S      stop after S seconds (default: run until Ctrl+C; silence: 5 s)
  --seed N          seed for the random finish times and the garbage (default 1)
  --start-list FILE race, false-start: one heat for each line of the board's start list,
                    lanes without a name staying on their pads; ends after the last heat
  -v                print each record sent (replay: and how late the records went)
  --speed F         replay: F times as fast (default 1); race, false-start: the device's
                    clock F times as fast, records still at --rate (a whole event
                    rehearsed in less time)
  --from S          replay: from S seconds into the recording, each lane first showing
                    its last record before that
  --loop            replay: start again at the end, until Ctrl+C (a pass takes at
                    least 1 s)
  -h, --help        this text

Examples:
  tavrena-sim race                          then click "Připojit přes LAN!"
  tavrena-sim --udp 192.168.1.255:8654 race  to every scoreboard on the LAN
  tavrena-sim --pty switches                 type the printed path into the port box
  tavrena-sim --serial /dev/ttyUSB0 --rate 10 false-start
  tavrena-sim replay final.rec --from 120 --speed 2
  tavrena-sim race --start-list start-list.csv   rehearse a whole event
  tavrena-sim hand                          drive each heat by hand
)";

// Hands back the exit code, so that main can report and leave in one statement.
int usageError(const QString& message) {
    std::fprintf(stderr, "tavrena-sim: %s\nTry 'tavrena-sim --help'.\n", qPrintable(message));
    return kUsage;
}

// Makes a record fit for one line of terminal text: bytes outside 0x20 to 0x7E become \x and two
// hex digits, so a carriage return shows as \x0d. The backslash is escaped too (\x5c), or a record
// holding those four characters literally would look the same as an escaped byte.
QByteArray printable(const QByteArray& r) {
    QByteArray out;
    for (char c : r) {
        // char may be signed; without the cast a byte such as 0xE9 would be negative and its hex
        // digits wrong.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\')
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return out;
}

// Where --udp HOST:PORT sends; nothing, with the reason in `error`, when it names none.
std::unique_ptr<Output> openUdp(const QString& hostPort, QString& error) {
    // "box:9000" gives host "box" and port 9000. Without a colon the whole text is the host and
    // the port is 8654; `ok` then starts out true, because toInt never runs to set it. "box:"
    // fails, as an empty port is no number.
    const qsizetype colon = hostPort.lastIndexOf(u':');
    const QString host = colon < 0 ? hostPort : hostPort.left(colon);
    bool ok = colon < 0;
    const int port = colon < 0 ? 8654 : hostPort.mid(colon + 1).toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        error = QStringLiteral("bad port in '%1' (1 to 65535)").arg(hostPort);
        return nullptr;
    }
    // The range check above makes the narrowing to 16 bits lossless. An empty host, as in ":9000",
    // gets this far and is left to the system side to refuse.
    return tavrena::sim_io::openUdp(host, quint16(port), error);
}

// Exit code 2 with a message unless `path` holds a recording. The first line is read as the
// replay reads it, so that what passes here plays.
int checkRecording(const QString& path) {
    using namespace tavrena::recording;
    // Opened here only for the check and closed on return; replay opens the file again for itself.
    // This way a wrong file is reported before any output is opened.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tavrena-sim: cannot open '%s': %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return kUsage;
    }
    Reader reader(file);
    QString why;
    if (!reader.opensRecording(why)) {
        std::fprintf(stderr, "tavrena-sim: '%s' is not a recording made by tavrena --record (%s)\n",
                     qPrintable(path), qPrintable(why));
        return kUsage;
    }
    return 0;
}

// What main hands to replay, with the ranges already checked: speed above 0 and up to 1000,
// fromSeconds from 0 to 1e9. replay divides by speed and does not check again.
struct ReplayOptions {
    QString path;
    double speed = 1;
    double fromSeconds = 0;
    bool loop = false;
    double seconds = 0; // --duration; 0: to the end
    bool verbose = false;
};

// The shortest pass of --loop: a recording whose records all have one time is played at most
// once a second, not as fast as the machine can send.
constexpr qint64 kMinPassNs = 1'000'000'000;
// Times on the replay's time line in nanoseconds stay below this (over a century), so that no
// recording, however many starts it holds, can overflow them.
constexpr double kFarNs = 4e18;

// The clamp is done while the value is still a double, because converting one beyond the range of
// qint64 is undefined. 4e18 leaves room below the limit of about 9.2e18 for the sums made
// afterwards.
qint64 toNs(double ns) {
    return qint64(std::clamp(ns, 0.0, kFarNs));
}

// Makes `to` a copy of `from` in its own buffer: no allocation once it has grown to size.
void copyInto(QByteArray& to, const QByteArray& from) {
    // A plain assignment would share the buffer between the two arrays, and the next write to
    // either would have to allocate a new one.
    to.resize(from.size());
    std::memcpy(to.data(), from.constData(), size_t(from.size()));
}

// Plays a recording: each record at its time since the start of its recording, the starts
// one after the other. Returns the exit code.
int replay(const ReplayOptions& o, Output& out, bool serialFraming) {
    using namespace tavrena::recording;
    QFile file(o.path);
    // The reader holds a large buffer of its own.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        std::fprintf(stderr, "tavrena-sim: cannot open '%s': %s\n", qPrintable(o.path),
                     qPrintable(file.errorString()));
        return kFailure;
    }
    Reader reader(file);
    // The recording's time line is kept in microseconds, the clock in nanoseconds. The largest
    // --from, 1e9 s, is 1e15 here and fits easily.
    const qint64 fromUs = qint64(o.fromSeconds * 1e6);
    // -1 stands for no limit; the limit runs from the start of the whole replay, not from each
    // pass.
    const qint64 stopNs = o.seconds > 0 ? qint64(o.seconds * 1e9) : -1;
    // Asked for before the start time is taken, so that the time this needs does not make the
    // first records late. The answer is only used in the closing summary; without the priority the
    // replay still runs.
    const bool isRealtime = tavrena::sim_io::preferPunctuality();
    const qint64 startNs = monotonicNs();
    qint64 sent = 0, bad = 0, maxLateNs = 0, sumLateNs = 0, overOneMs = 0;
    qint64 loopStartNs = startNs; // when the current pass plays its --from point
    // Without --loop the step sets `pass` to false, so the body runs once. Everything declared
    // inside starts afresh for each pass, including the lanes' records from before --from.
    for (bool pass = true; pass && !g_stop; pass = o.loop) {
        qint64 segmentOffsetUs = 0; // the time line of the passes so far
        qint64 lastUs = 0;          // the last time within the current start of recording
        qint64 endUs = 0;           // the last time on the time line
        // From 0 on there is nothing earlier to show, so the catching up counts as done.
        bool caughtUp = fromUs == 0;
        bool any = false;
        // The one way out for both timed and catch-up records, so that counting, printing and the
        // error message are the same for both. False means the replay must end with kFailure.
        const auto sendOne = [&](const QByteArray& r) {
            if (!out.send(r, serialFraming)) {
                std::fprintf(stderr, "tavrena-sim: sending failed: %s\n",
                             qPrintable(tavrena::sim_io::lastSendError()));
                return false;
            }
            ++sent;
            if (o.verbose)
                std::printf("%s\n", printable(r).constData());
            return true;
        };
        // Each lane's last record before --from, sent in the order of the lane bytes.
        std::array<QByteArray, 256> before;
        // Indexed by a record's first byte taken as unsigned, so each of the 256 values has its
        // place and no bounds check is needed. The braces matter: without them the flags would
        // start out undefined.
        std::array<bool, 256> seenBefore{};
        // Sends these records back to back with no waiting and leaves them out of the lateness
        // figures, as they have no due time of their own.
        const auto sendBefore = [&] {
            for (int lane = 0; lane < 256; ++lane)
                if (seenBefore[lane] && !sendOne(before[lane]))
                    return false;
            return true;
        };
        Reader::Item item;
        while (!g_stop && reader.next(item)) {
            // A line that cannot be read does not end the replay: it is counted and reported with
            // its number, and leaves the time line as it was.
            if (!item.line) {
                ++bad;
                std::fprintf(stderr, "tavrena-sim: %s:%lld: %s; line skipped\n", qPrintable(o.path),
                             item.lineNumber, qPrintable(item.error));
                continue;
            }
            const Line& line = *item.line;
            if (line.kind == Line::Kind::Header) {
                // The new start is placed where the previous one ended. If the last record so far
                // was at 10 s, one at 0.5 s after this header plays at 10.5 s, so the pause
                // between two recordings is not replayed.
                segmentOffsetUs = endUs;
                lastUs = 0;
                continue;
            }
            // Times only fall when a new start begins: 0.2 s after 8 s is taken as one. Equal
            // times do not count, as several records may share a time.
            if (line.us < lastUs) // a start of recording whose header was lost
                segmentOffsetUs = endUs;
            lastUs = line.us;
            const qint64 t = segmentOffsetUs + line.us;
            endUs = std::max(endUs, t);
            // Not sent yet, only kept as the newest of its lane. An empty record has no lane byte
            // and is passed over.
            if (t < fromUs) {
                if (!line.bytes.isEmpty()) {
                    const auto lane = static_cast<unsigned char>(line.bytes[0]);
                    copyInto(before[lane], line.bytes);
                    seenBefore[lane] = true;
                }
                continue;
            }
            if (!caughtUp) {
                caughtUp = true;
                if (!sendBefore())
                    return kFailure;
            }
            // Reckoned from the start of the pass and not from the previous record, so that
            // lateness does not add up. With --from 120 --speed 2, the record at 130 s is due 5 s
            // after the pass began.
            const qint64 due = toNs(double(loopStartNs) + double(t - fromUs) * 1000 / o.speed);
            // Judged by when the record is due, not by the clock, so the replay ends at once and
            // does not wait for a record it would not send. Setting g_stop also ends the outer
            // loop and keeps the check for an empty pass quiet.
            if (stopNs >= 0 && due - startNs >= stopNs) {
                g_stop = 1; // --duration reached: end as Ctrl+C would
                break;
            }
            // Returns early when a stop is requested, hence the check that follows: without it the
            // record would go out ahead of its time.
            tavrena::sim_io::sleepUntilNs(due);
            if (g_stop)
                break;
            // Taken before sending, so it measures the waking up and any backlog from earlier
            // records, not the time this record's own sending takes.
            const qint64 late = monotonicNs() - due;
            maxLateNs = std::max(maxLateNs, late);
            sumLateNs += late;
            overOneMs += late > 1'000'000 ? 1 : 0;
            if (!sendOne(line.bytes))
                return kFailure;
            any = true;
            if (o.verbose)
                std::fflush(stdout);
        }
        if (!caughtUp && !sendBefore()) // --from beyond the end: the state at the end
            return kFailure;
        // Under --loop such a pass would repeat for ever without a timed record, so it ends as a
        // failure. Without --loop, a --from beyond the end is no error: the last state is sent and
        // the code is 0.
        if (!any && o.loop && !g_stop) {
            std::fprintf(stderr, "tavrena-sim: nothing to replay from %g s on\n", o.fromSeconds);
            return kFailure;
        }
        // Where the next pass begins, worked out and not waited for: its first record waits for
        // its own due time. A recording of 60 s with --from 20 and --speed 4 starts again 10 s
        // later.
        loopStartNs = toNs(double(loopStartNs) +
                           std::max(double(endUs - fromUs) * 1000 / o.speed, double(kMinPassNs)));
        if (o.loop && !reader.rewind())
            return kFailure;
    }
    // Goes to stderr, while the records go to stdout, so the two can be directed to different
    // places.
    if (o.verbose)
        std::fprintf(stderr,
                     "tavrena-sim: replayed %lld records in %.3f s, %lld bad lines; lateness "
                     "max %.3f ms, mean %.3f ms, %lld later than 1 ms%s\n",
                     sent, double(monotonicNs() - startNs) / 1e9, bad, double(maxLateNs) / 1e6,
                     sent > 0 ? double(sumLateNs) / double(sent) / 1e6 : 0.0, overOneMs,
                     isRealtime ? " (real-time scheduling)" : "");
    return 0;
}

} // namespace

// Checks first, opens later: options, then the recording or start list, and only then the output,
// so a mistake on the command line is reported before anything is opened. After that, control goes
// either to replay or to the sending loop at the end.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    // The descriptions stay empty here and below because kHelp is the help text, not one the
    // parser puts together.
    parser.addPositionalArgument(QStringLiteral("scenario"), QString());
    const QCommandLineOption udp(QStringLiteral("udp"), QString(), QStringLiteral("HOST:PORT"));
    const QCommandLineOption serial(QStringLiteral("serial"), QString(), QStringLiteral("PATH"));
    const QCommandLineOption pty(QStringLiteral("pty"));
    const QCommandLineOption id(QStringLiteral("id"), QString(), QStringLiteral("C"),
                                QStringLiteral("0"));
    const QCommandLineOption rate(QStringLiteral("rate"), QString(), QStringLiteral("N"),
                                  QStringLiteral("20"));
    const QCommandLineOption duration(QStringLiteral("duration"), QString(), QStringLiteral("S"));
    const QCommandLineOption seed(QStringLiteral("seed"), QString(), QStringLiteral("N"),
                                  QStringLiteral("1"));
    const QCommandLineOption speed(QStringLiteral("speed"), QString(), QStringLiteral("F"));
    const QCommandLineOption from(QStringLiteral("from"), QString(), QStringLiteral("S"));
    const QCommandLineOption loop(QStringLiteral("loop"));
    const QCommandLineOption verbose(QStringList{QStringLiteral("v"), QStringLiteral("verbose")});
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption startList(QStringLiteral("start-list"), QString(),
                                       QStringLiteral("FILE"));
    parser.addOptions(
        {udp, serial, pty, id, rate, duration, seed, speed, from, loop, verbose, help, startList});
    // parse and not process, which would print its own message and end the program itself; this
    // way errors leave through usageError with code 2.
    if (!parser.parse(app.arguments()))
        return usageError(parser.errorText());
    // Comes before the other checks, so --help works beside an unknown scenario, though not beside
    // an unknown option.
    if (parser.isSet(help)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    const bool replaying = !positional.isEmpty() && positional.first() == u"replay";
    ReplayOptions replayOptions;
    if (replaying) {
        if (positional.size() != 2)
            return usageError(QStringLiteral("replay takes one recording file"));
        // isSet is true only for what was typed, not for a default value, so the defaults of rate,
        // seed and ID do not trip this.
        for (const QCommandLineOption* o : {&rate, &seed, &id})
            if (parser.isSet(*o))
                return usageError(
                    QStringLiteral("--%1 does not apply to replay").arg(o->names().first()));
        replayOptions.path = positional.at(1);
        bool ok = true;
        if (parser.isSet(speed))
            replayOptions.speed = parser.value(speed).toDouble(&ok);
        if (!ok || !(replayOptions.speed > 0) || replayOptions.speed > 1000)
            return usageError(QStringLiteral("--speed takes a number above 0, up to 1000"));
        if (parser.isSet(from))
            replayOptions.fromSeconds = parser.value(from).toDouble(&ok);
        if (!ok || !(replayOptions.fromSeconds >= 0) || replayOptions.fromSeconds > 1e9)
            return usageError(QStringLiteral("--from takes a number of seconds"));
        replayOptions.loop = parser.isSet(loop);
        replayOptions.verbose = parser.isSet(verbose);
    } else if (parser.isSet(from) || parser.isSet(loop)) {
        return usageError(QStringLiteral("--from and --loop are for replay"));
    }
    if (!replaying && positional.size() > 1)
        return usageError(QStringLiteral("one scenario at a time"));
    Scenario scenario = Scenario::Race;
    // "hand" is no Scenario: `scenario` keeps its default, Race, so code that asks about the
    // scenario has to ask about byHand first.
    const bool byHand = !positional.isEmpty() && positional.first() == u"hand";
    if (!replaying && !byHand && !positional.isEmpty() &&
        !scenarioFromName(positional.first(), scenario))
        return usageError(QStringLiteral("unknown scenario '%1'").arg(positional.first()));
    if (int(parser.isSet(udp)) + int(parser.isSet(serial)) + int(parser.isSet(pty)) > 1)
        return usageError(QStringLiteral("choose one of --udp, --serial and --pty"));
    const QString idText = parser.value(id);
    // The devices take the ID as a single char, and at(0) further down relies on there being one.
    if (idText.toLatin1().size() != 1)
        return usageError(QStringLiteral("--id takes one character"));
    bool ok = false;
    // Zero is refused because the period between records is 1e9 divided by this; the upper limit
    // gives a period of 100 microseconds.
    const double perSecond = parser.value(rate).toDouble(&ok);
    if (!ok || perSecond <= 0 || perSecond > 10000)
        return usageError(QStringLiteral("--rate takes a number from 0 to 10000"));
    // 0 stands for no limit, so --duration 0 runs until stopped, even for silence.
    double seconds = scenario == Scenario::Silence ? 5 : 0;
    if (parser.isSet(duration)) {
        seconds = parser.value(duration).toDouble(&ok);
        if (!ok || seconds < 0)
            return usageError(QStringLiteral("--duration takes a number of seconds"));
    }
    // Race and false start: the device's clock runs `clockSpeed` times as fast, for
    // rehearsing an event in less time; the records still go out at --rate a second.
    double clockSpeed = 1;
    if (!replaying && parser.isSet(speed)) {
        if (byHand || (scenario != Scenario::Race && scenario != Scenario::FalseStart))
            return usageError(QStringLiteral("--speed goes with replay, race and false-start"));
        clockSpeed = parser.value(speed).toDouble(&ok);
        if (!ok || !(clockSpeed > 0) || clockSpeed > 1000)
            return usageError(QStringLiteral("--speed takes a number above 0, up to 1000"));
    }
    // Negative numbers and those above 4294967295 fail here too, not just text.
    const quint32 seedValue = parser.value(seed).toUInt(&ok);
    if (!ok)
        return usageError(QStringLiteral("--seed takes a whole number"));

    if (replaying) {
        if (const int code = checkRecording(replayOptions.path))
            return code;
    }
    // For each heat, whether lanes 0 and 1 have someone running. Empty without --start-list, which
    // is how the sending loop knows that no last heat will end it.
    QList<std::array<bool, 2>> heats;
    if (parser.isSet(startList)) {
        if (replaying || byHand || (scenario != Scenario::Race && scenario != Scenario::FalseStart))
            return usageError(QStringLiteral("--start-list goes with race and false-start"));
        tavrena::event::StartListProblem problem;
        const auto list = tavrena::event::loadStartList(parser.value(startList), problem);
        if (!list)
            return usageError(
                QStringLiteral("start list '%1': %2").arg(parser.value(startList), problem.text()));
        for (const tavrena::event::Heat& h : *list)
            heats << std::array<bool, 2>{h.runs(0), h.runs(1)};
    }

    std::unique_ptr<Output> out;
    // True for --serial and --pty, where a line feed marks the end of a record in the byte stream.
    // UDP needs none, as each datagram is one record.
    bool serialFraming = false;
    QString error;
    if (parser.isSet(pty)) {
        QString path;
        out = tavrena::sim_io::openPty(path, error);
        if (!out) {
            std::fprintf(stderr, "tavrena-sim: %s\n", qPrintable(error));
            return kFailure;
        }
        std::printf("Type this into the port box: %s\n", qPrintable(path));
        serialFraming = true;
    } else if (parser.isSet(serial)) {
        out = tavrena::sim_io::openSerial(parser.value(serial), error);
        if (!out)
            return usageError(error);
        serialFraming = true;
    } else {
        out = openUdp(parser.isSet(udp) ? parser.value(udp) : QStringLiteral("127.0.0.1:8654"),
                      error);
        if (!out)
            return usageError(error);
    }
    // When stdout is a pipe or a file it is buffered, and without this the path of the
    // pseudo-terminal could stay unseen while the program runs.
    std::fflush(stdout);

    // Until this point Ctrl+C ends the program in the system's usual way; from here on it only
    // sets g_stop, which the loops must keep looking at.
    tavrena::sim_io::stopOnRequest();
    if (replaying) {
        replayOptions.seconds = parser.isSet(duration) ? seconds : 0;
        return replay(replayOptions, *out, serialFraming);
    }
    Device device(scenario, idText.toLatin1().at(0), seedValue);
    if (!heats.isEmpty())
        device.setHeats(heats);
    tavrena::sim::HandDevice hand(idText.toLatin1().at(0));
    if (byHand)
        std::printf("Keys: r ready, s start, a A top, b B top, f A false start, g B false "
                    "start, x reset, q quit\n");
    // In nanoseconds: the default rate of 20 gives 50,000,000, one round each 50 ms. `next` starts
    // at 0, so the first round goes out at once.
    const qint64 periodNs = qint64(1e9 / perSecond);
    QElapsedTimer clock;
    clock.start();
    qint64 next = 0;
    while (!g_stop && (seconds <= 0 || clock.nsecsElapsed() < qint64(seconds * 1e9))) {
        if (byHand) {
            const qint64 now = clock.elapsed();
            // At most one key is taken per turn of the loop; with none waiting, the default case
            // does nothing. Keys are stamped in milliseconds of the same clock that hand.at is
            // asked with below.
            switch (tavrena::sim_io::readKey()) {
            case 'r':
                hand.ready();
                break;
            case 's':
                hand.start(now);
                break;
            case 'a':
                hand.top(0, now);
                break;
            case 'b':
                hand.top(1, now);
                break;
            case 'f':
                hand.falseStart(0);
                break;
            case 'g':
                hand.falseStart(1);
                break;
            case 'x':
                hand.reset(now);
                break;
            case 'q':
                // The same flag as Ctrl+C; the loop condition sees it after this turn.
                g_stop = 1;
                break;
            default:
                break;
            }
        }
        if (!heats.isEmpty() && device.finished())
            break;
        const qint64 wait = next - clock.nsecsElapsed();
        if (wait > 0) {
            // In microseconds. By hand the sleep is cut to 5 ms, so that keys are looked at often
            // even at a slow rate; the `continue` then goes back to check for keys and a stop
            // before anything is sent.
            QThread::usleep(quint64(qMin<qint64>(wait / 1000, byHand ? 5000 : wait / 1000)));
            continue;
        }
        // Counted on from the planned time, not from now, so late waking does not lower the rate:
        // a round planned for 100 ms and sent at 103 is still followed by one at 150. After a
        // longer hold-up the missed rounds follow without sleeping.
        next += periodNs;
        const qint64 now = clock.elapsed();
        // --speed stretches only the time the device is asked about: at 1.5 s with --speed 10 it
        // is asked for its records at 15,000 ms, while the rounds keep to --rate. By hand the time
        // is the real one, to match the key stamps.
        for (const QByteArray& r :
             byHand ? hand.at(now) : device.at(qint64(double(now) * clockSpeed))) {
            // The line feed is held back when the device reports its last record as unterminated;
            // over UDP that makes no difference.
            if (!out->send(r, serialFraming && !device.lastWasUnterminated())) {
                std::fprintf(stderr, "tavrena-sim: sending failed: %s\n",
                             qPrintable(tavrena::sim_io::lastSendError()));
                return kFailure;
            }
            if (parser.isSet(verbose))
                std::printf("%s\n", printable(r).constData());
        }
        // Once a round and not per record, so that piped output keeps up with the sending at
        // little cost.
        if (parser.isSet(verbose))
            std::fflush(stdout);
    }
    // Ctrl+C, q, the end of --duration and the last heat are all normal ends.
    return 0;
}
