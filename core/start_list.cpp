/*
 * Reads a start list from CSV bytes or from a file and returns its heats, or nothing together with
 * one problem: the first one found stops the reading. loadStartList fetches the bytes under a size
 * limit; readStartList decodes them, cuts them into lines and cuts each line into fields. The
 * first line that is not blank fixes the separator, the number of fields and where each known
 * column stands, and the lines below are read by that map. The round is carried from line to line,
 * so the lines must be taken in file order.
 */
#include "core/start_list.h"

#include "core/charset.h"

#include <QFile>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace tavrena::event {

namespace {

// The order must match the names in columnOf, which returns an index into them as a Column.
// Ignored stands last and so is also the number of known columns, the size of columnAt in
// readStartList.
enum Column { NameA, NameB, TeamA, TeamB, Round, Ignored };

// Unknown is -1.
int columnOf(const QString& header) {
    const QString h = header.simplified().toCaseFolded();
    if (h.isEmpty())
        return Ignored;
    static const std::array<QString, 5> names = {QStringLiteral("a"), QStringLiteral("b"),
                                                 QStringLiteral("a team"), QStringLiteral("b team"),
                                                 QStringLiteral("round")};
    for (size_t i = 0; i < names.size(); ++i)
        if (h == names[i])
            return int(i);
    return -1;
}

// The text of the file: UTF-8 when it is valid UTF-8, else Windows-1250.
std::optional<QString> decode(QByteArrayView bytes, QString& reason) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        reason = QStringLiteral("the file is UTF-16; save it as CSV (UTF-8 or Windows-1250)");
        return std::nullopt;
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Stateless makes a character cut off at the end of the bytes an error instead of leaving it
    // to wait for more input, so such text goes on to the other charset.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when its result becomes a QString, so hasError() means something only
    // after this line.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return charset::text(bytes);
}

// The fields of one line; nothing with the reason for a quote left open or text after one.
std::optional<QStringList> fields(QStringView line, QChar separator, QString& reason) {
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = line.size();
    for (;;) {
        while (i < n && line[i] == u' ')
            ++i;
        QString field;
        if (i < n && line[i] == u'"') {
            ++i;
            for (;;) {
                if (i == n) {
                    reason = QStringLiteral("a quote is not closed");
                    return std::nullopt;
                }
                if (line[i] == u'"') {
                    // Two quotes in a row are one quote of the text and the field goes on: "a""b"
                    // gives a"b. A single one ends the field.
                    if (i + 1 < n && line[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            while (i < n && line[i] == u' ')
                ++i;
            if (i < n && line[i] != separator) {
                reason = QStringLiteral("text after a closing quote");
                return std::nullopt;
            }
            field = field.trimmed();
        } else {
            // Without a quote at its start a field runs to the next separator, and quotes inside
            // it are plain text.
            const qsizetype start = i;
            while (i < n && line[i] != separator)
                ++i;
            field = line.sliced(start, i - start).trimmed().toString();
        }
        out << field;
        // A separator at the very end of the line does not stop here, so the loop adds one more,
        // empty field: a;b; has three fields.
        if (i == n)
            return out;
        ++i; // the separator
    }
}

bool hasControl(const QString& s) {
    for (const QChar c : s)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

} // namespace

QString StartListProblem::text() const {
    // The reason goes in last, so a %1 in it, taken from a column name in the file, is not
    // replaced.
    return line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(reason) : reason;
}

std::optional<QList<Heat>> readStartList(QByteArrayView bytes, StartListProblem& problem) {
    const auto fail = [&](int line, const QString& reason) {
        problem = {line, reason};
        return std::nullopt;
    };
    if (bytes.size() > kMaxFileBytes)
        return fail(0, QStringLiteral("the file is over %1 MiB").arg(kMaxFileBytes >> 20));
    QString reason;
    const std::optional<QString> text = decode(bytes, reason);
    if (!text)
        return fail(0, reason);

    QList<Heat> heats;
    std::array<int, Ignored> columnAt{}; // where each known column stands, -1 when absent
    columnAt.fill(-1);
    qsizetype columns = 0;
    QChar separator = u',';
    bool haveHeader = false;
    QString round;
    int lineNumber = 0;
    for (QStringView line : QStringView(*text).split(u'\n')) {
        // Counted before any line is skipped, so the number in a problem matches the one an editor
        // shows.
        ++lineNumber;
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (!haveHeader) {
            haveHeader = true;
            if (line.contains(u';'))
                separator = u';';
            const std::optional<QStringList> names = fields(line, separator, reason);
            if (!names)
                return fail(lineNumber, reason);
            columns = names->size();
            for (qsizetype i = 0; i < columns; ++i) {
                const int c = columnOf(names->at(i));
                if (c < 0)
                    return fail(lineNumber,
                                QStringLiteral("unknown column \"%1\" (the columns are A, B, "
                                               "A team, B team and round)")
                                    .arg(names->at(i)));
                // columnAt has no place for Ignored, so it must be skipped before the lookup; this
                // also lets several unnamed columns stand in one header.
                if (c == Ignored)
                    continue;
                if (columnAt[size_t(c)] >= 0)
                    return fail(lineNumber,
                                QStringLiteral("column \"%1\" named twice").arg(names->at(i)));
                columnAt[size_t(c)] = int(i);
            }
            for (const int c : {NameA, NameB})
                if (columnAt[size_t(c)] < 0)
                    return fail(lineNumber, QStringLiteral("no column \"%1\" in the first line")
                                                .arg(c == NameA ? u"A"_s : u"B"_s));
            continue;
        }
        const std::optional<QStringList> cells = fields(line, separator, reason);
        if (!cells)
            return fail(lineNumber, reason);
        // Empty fields must still be written: under round;A;A team;B;B team the line ;Petr;; has
        // four fields, not five, and is refused.
        if (cells->size() != columns)
            return fail(lineNumber, QStringLiteral("%1 fields where the first line has %2 "
                                                   "(separated by \"%3\")")
                                        .arg(cells->size())
                                        .arg(columns)
                                        .arg(separator));
        if (std::all_of(cells->begin(), cells->end(), [](const QString& c) { return c.isEmpty(); }))
            continue;
        for (const QString& cell : *cells) {
            if (hasControl(cell))
                return fail(lineNumber, QStringLiteral("a control character in a field"));
            if (cell.size() > kMaxNameLength)
                return fail(lineNumber,
                            QStringLiteral("a field over %1 characters").arg(kMaxNameLength));
        }
        if (heats.size() == kMaxHeats)
            return fail(lineNumber, QStringLiteral("more than %1 heats").arg(kMaxHeats));
        // A column the header leaves out reads as empty, so the steps below need no case for it.
        const auto cell = [&](int c) {
            return columnAt[size_t(c)] < 0 ? QString() : cells->at(columnAt[size_t(c)]);
        };
        if (!cell(Round).isEmpty())
            round = cell(Round);
        if (cell(NameA).isEmpty() && cell(NameB).isEmpty())
            continue; // a line naming only the round starts it
        Heat heat;
        heat.round = round;
        heat.lanes[0] = {cell(NameA), cell(TeamA)};
        heat.lanes[1] = {cell(NameB), cell(TeamB)};
        heats << heat;
    }
    if (!haveHeader)
        return fail(0, QStringLiteral("the file is empty; its first line names the columns "
                                      "A and B"));
    if (heats.isEmpty())
        return fail(0, QStringLiteral("no heat: no line names a climber"));
    return heats;
}

std::optional<QList<Heat>> loadStartList(const QString& path, StartListProblem& problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = {0, file.errorString()};
        return std::nullopt;
    }
    if (file.size() > kMaxFileBytes) {
        problem = {0, QStringLiteral("the file is over %1 MiB").arg(kMaxFileBytes >> 20)};
        return std::nullopt;
    }
    // One byte over the limit is asked for, so a file that has grown since the size check, or
    // whose size is not known ahead, is refused by readStartList rather than cut short.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        problem = {0, file.errorString()};
        return std::nullopt;
    }
    return readStartList(bytes, problem);
}

} // namespace tavrena::event
