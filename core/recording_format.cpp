/*
 * Writes timed records as lines of escaped text and reads them back. Encoder and Decoder each
 * remember the last record per lane byte, so an unchanged one is written as '=' and its lane byte
 * and expanded from the Decoder's copy. The Decoder forgets the lanes at a header, so the Encoder
 * must be reset when one is written. Reader cuts the device's bytes into lines in one buffer,
 * decodes them and then looks ahead for a torn mark. After a bad line the lanes are forgotten, and
 * a repeat is refused until its lane has a full record again.
 */
#include "core/recording_format.h"

#include <QIODevice>
#include <QList>
#include <cstring>

namespace tavrena::recording {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr int kMaxSecondsDigits = 12;
constexpr int kFractionDigits = 6;
// What the reader holds of the file at once: room for the longest line and many short ones.
constexpr qsizetype kReadBufferBytes = 1024 * 1024;
// takeLine() goes on filling until more than kMaxLineLength + 1 bytes are held, so the buffer must
// have room beyond that; if it were full, fill() would read 0 bytes and take that for the end.
static_assert(kReadBufferBytes > kMaxLineLength + 2);

// Bytes written as they are. '#' is escaped so that no record can look like a header glued
// to a torn line; a '#' as it is still reads back as itself.
bool plain(unsigned char u, bool escapeSpace) {
    return u >= 0x20 && u < 0x7F && u != '\\' && u != '#' && !(escapeSpace && u == ' ');
}

bool readable(unsigned char u) {
    return u >= 0x20 && u < 0x7F && u != '\\';
}

// Makes `to` a copy of `from` in its own buffer, which keeps its capacity: no allocation once
// it has grown to size (an assignment would share `from`'s and allocate at the next change).
void copyInto(QByteArray& to, QByteArrayView from) {
    to.resize(from.size());
    if (!from.isEmpty())
        std::memcpy(to.data(), from.data(), size_t(from.size()));
}

void appendHexEscape(QByteArray& out, unsigned char u) {
    // A line feed, 0x0A, becomes the four characters \x0A, so escaped bytes never break a line.
    const char e[4] = {'\\', 'x', kHex[u >> 4], kHex[u & 0xF]};
    out.append(e, 4);
}

void appendTime(QByteArray& out, qint64 us) {
    if (us < 0)
        us = 0;
    char buf[32];
    int n = 0;
    qint64 whole = us / 1'000'000;
    qint64 fraction = us % 1'000'000;
    char rev[24];
    int r = 0;
    do {
        rev[r++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    while (r > 0)
        buf[n++] = rev[--r];
    buf[n++] = '.';
    // Filled from the right to keep leading zeros: 1'000'050 us has the fraction 50 and is written
    // 1.000050.
    for (int i = kFractionDigits - 1; i >= 0; --i) {
        buf[n + i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    n += kFractionDigits;
    buf[n++] = ' ';
    out.append(buf, n);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QString byteName(unsigned char u) {
    return QStringLiteral("0x") + QString::number(uint(u), 16).toUpper().rightJustified(2, u'0');
}

// Unescapes `text`, whose first byte is at `column` (1-based) of its line, into `out` (its
// buffer reused).
bool unescape(QByteArrayView text, qsizetype column, QByteArray& out, QString& error) {
    out.resize(0);
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* run = p;
        while (p < end && readable(static_cast<unsigned char>(*p)))
            ++p;
        if (p > run)
            out.append(run, p - run);
        if (p == end)
            break;
        const auto u = static_cast<unsigned char>(*p);
        const qsizetype at = column + (p - text.data());
        if (u != '\\') {
            error = QStringLiteral("unescaped byte %1 at column %2").arg(byteName(u)).arg(at);
            return false;
        }
        // The lengths are tested before p[1] to p[3] are read; a lone backslash at the end fails
        // both tests and ends in the error below.
        if (end - p >= 2 && p[1] == '\\') {
            out.append('\\');
            p += 2;
            continue;
        }
        if (end - p >= 4 && p[1] == 'x' && hexValue(p[2]) >= 0 && hexValue(p[3]) >= 0) {
            out.append(char(hexValue(p[2]) * 16 + hexValue(p[3])));
            p += 4;
            continue;
        }
        error = QStringLiteral("bad escape at column %1 (\\\\ or \\xHH expected)").arg(at);
        return false;
    }
    return true;
}

} // namespace

void appendEscaped(QByteArray& out, QByteArrayView bytes, bool escapeSpace) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        // Runs of plain bytes are appended at once.
        const char* run = p;
        while (p < end && plain(static_cast<unsigned char>(*p), escapeSpace))
            ++p;
        if (p > run)
            out.append(run, p - run);
        if (p == end)
            break;
        const auto u = static_cast<unsigned char>(*p++);
        if (u == '\\')
            out.append("\\\\", 2);
        else
            appendHexEscape(out, u);
    }
}

QByteArray headerLine(QByteArrayView program, QByteArrayView link, const QDateTime& startUtc) {
    QByteArray line = kHeaderTag;
    line += ' ' + QByteArray::number(kFormatVersion) + " program=";
    appendEscaped(line, program, true);
    line += " link=";
    appendEscaped(line, link, true);
    line += " start=" + startUtc.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    return line;
}

QByteArray tornLineEnd() {
    // The first line feed ends the line that was cut short, which puts the mark on a line of its
    // own, where the reader looks for it.
    return '\n' + QByteArray(kTornMark) + '\n';
}

void Encoder::reset() {
    for (Lane& lane : m_lanes)
        lane.known = false;
}

void Encoder::append(QByteArray& out, qint64 us, QByteArrayView record) {
    appendTime(out, us);
    // An empty record has no lane byte, so it is a bare time and touches no lane.
    if (record.isEmpty()) {
        out.append('\n');
        return;
    }
    const auto letter = static_cast<unsigned char>(record[0]);
    Lane& lane = m_lanes[letter];
    // A repeat leaves fullAtUs as it was, so an unchanged lane is written in full again once
    // kFullLineEveryUs has passed. While records keep coming, that bounds how long a reader that
    // lost the lane has to wait for it.
    if (lane.known && us - lane.fullAtUs < kFullLineEveryUs &&
        QByteArrayView(lane.last) == record) {
        out.append('=');
        appendEscaped(out, record.first(1));
        out.append('\n');
        return;
    }
    // The lane's copy keeps its capacity, so records of the usual length cost no allocation.
    lane.last.resize(record.size());
    std::memcpy(lane.last.data(), record.data(), size_t(record.size()));
    lane.fullAtUs = us;
    lane.known = true;
    // A full record that begins with '=' would be read as a repeat, so its first byte is escaped:
    // =5 is written \x3D5.
    if (letter == '=') {
        appendHexEscape(out, letter);
        appendEscaped(out, record.sliced(1));
    } else {
        appendEscaped(out, record);
    }
    out.append('\n');
}

std::optional<Header> parseHeader(QByteArrayView line, QString& error) {
    const QList<QByteArray> fields = line.toByteArray().split(' ');
    if (fields.first() != kHeaderTag) {
        error = QStringLiteral("not a header line");
        return std::nullopt;
    }
    Header h;
    bool ok = false;
    h.version = fields.size() > 1 ? fields[1].toInt(&ok) : 0;
    if (!ok) {
        error = QStringLiteral("bad header: no format version");
        return std::nullopt;
    }
    if (h.version != kFormatVersion) {
        error = QStringLiteral("bad header: format version %1 is not known (%2 is)")
                    .arg(h.version)
                    .arg(kFormatVersion);
        return std::nullopt;
    }
    bool haveProgram = false, haveLink = false, haveStart = false;
    for (qsizetype i = 2; i < fields.size(); ++i) {
        const QByteArray& f = fields[i];
        const qsizetype eq = f.indexOf('=');
        // Catches a field without '=' as well as one with no name; two spaces in a row make an
        // empty field, which ends here too.
        if (eq <= 0) {
            error = QStringLiteral("bad header: field %1 is not NAME=VALUE").arg(i + 1);
            return std::nullopt;
        }
        const QByteArray name = f.left(eq);
        QByteArray value;
        // Unescaped after the split, so a \x20 in a value stays in its field. The column in the
        // message counts from the start of the value, not of the line.
        if (!unescape(QByteArrayView(f).sliced(eq + 1), 1, value, error)) {
            error = QStringLiteral("bad header: %1 in %2").arg(error, QString::fromLatin1(name));
            return std::nullopt;
        }
        if (name == "program") {
            h.program = value;
            haveProgram = true;
        } else if (name == "link") {
            h.link = value;
            haveLink = true;
        } else if (name == "start") {
            h.start = QDateTime::fromString(QString::fromLatin1(value), Qt::ISODateWithMs);
            if (!h.start.isValid()) {
                error = QStringLiteral("bad header: start '%1' is no ISO time")
                            .arg(QString::fromLatin1(value));
                return std::nullopt;
            }
            h.start = h.start.toUTC();
            haveStart = true;
        } // later versions' fields are passed over
    }
    if (!haveProgram || !haveLink || !haveStart) {
        error = QStringLiteral("bad header: %1 missing")
                    .arg(!haveProgram ? QStringLiteral("program=")
                         : !haveLink  ? QStringLiteral("link=")
                                      : QStringLiteral("start="));
        return std::nullopt;
    }
    return h;
}

// A line that fails may have carried a newer record; a later repeat expanded from the older copy
// would be silently wrong, so all lanes are forgotten.
bool Decoder::decode(QByteArrayView line, Line& out, QString& error) {
    if (decodeLine(line, out, error))
        return true;
    forgetLanes();
    return false;
}

std::optional<Line> Decoder::decode(QByteArrayView line, QString& error) {
    Line l;
    if (!decode(line, l, error))
        return std::nullopt;
    return l;
}

bool Decoder::decodeLine(QByteArrayView line, Line& out, QString& error) {
    if (line.isEmpty()) {
        error = QStringLiteral("empty line");
        return false;
    }
    if (line[0] == '#') {
        std::optional<Header> h = parseHeader(line, error);
        if (!h)
            return false;
        forgetLanes();
        out.kind = Line::Kind::Header;
        out.header = *h;
        out.us = 0;
        out.bytes.resize(0);
        out.repeat = false;
        return true;
    }
    // The time: seconds, a point, six decimals, a space.
    const auto badTime = [&] {
        error = QStringLiteral("bad time at column 1 (seconds, a point, six decimals)");
        return false;
    };
    qsizetype i = 0;
    qint64 seconds = 0;
    // Stopping at 13 digits keeps the sum from overflowing on a long run of digits; 13 are then
    // refused.
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i < kMaxSecondsDigits + 1) {
        seconds = seconds * 10 + (line[i] - '0');
        ++i;
    }
    if (i == 0 || i > kMaxSecondsDigits || i >= line.size() || line[i] != '.')
        return badTime();
    ++i;
    qint64 fraction = 0;
    // Exactly six digits are needed: 1.5 is refused, and 61.234567 gives 61 s and 234567, together
    // 61'234'567 us.
    for (int d = 0; d < kFractionDigits; ++d, ++i) {
        if (i >= line.size() || line[i] < '0' || line[i] > '9')
            return badTime();
        fraction = fraction * 10 + (line[i] - '0');
    }
    if (i >= line.size() || line[i] != ' ') {
        error = QStringLiteral("no space after the time at column %1").arg(i + 1);
        return false;
    }
    ++i;
    const qint64 us = seconds * 1'000'000 + fraction; // 12 digits of seconds stay far in range
    if (us > kMaxTimeUs) {
        error = QStringLiteral("time %1 s is more than a day (%2 s) after its start of recording")
                    .arg(seconds)
                    .arg(kMaxTimeUs / 1'000'000);
        return false;
    }
    out.kind = Line::Kind::Record;
    out.us = us;
    out.repeat = false;
    const QByteArrayView payload = line.sliced(i);
    if (!payload.isEmpty() && payload[0] == '=') {
        // The lane byte goes through the record's buffer, which then takes the lane's record.
        if (!unescape(payload.sliced(1), i + 2, out.bytes, error))
            return false;
        // Counted after unescaping, so \x3D is one byte. With the time 0.000000 the '=' stands in
        // column 10 and the lane byte in column 11, i being 9.
        if (out.bytes.size() != 1) {
            error = QStringLiteral("a repeat names one lane byte at column %1").arg(i + 2);
            return false;
        }
        const Lane& last = m_lanes[static_cast<unsigned char>(out.bytes[0])];
        if (!last.known) {
            QByteArray name;
            appendEscaped(name, out.bytes);
            error = QStringLiteral("repeat of lane '%1' with no record of it before")
                        .arg(QString::fromLatin1(name));
            return false;
        }
        copyInto(out.bytes, last.last);
        out.repeat = true;
        return true;
    }
    // A recorder before '#' was escaped appended its next header to a line cut short.
    if (const qsizetype glued = payload.indexOf(QByteArrayView(kHeaderTag)); glued >= 0) {
        // Tested before unescaping, which takes a bare '#' as it is and would make the glued
        // header part of the record.
        error = QStringLiteral("torn: a start of recording glued to it at column %1")
                    .arg(i + glued + 1);
        return false;
    }
    if (!unescape(payload, i + 1, out.bytes, error))
        return false;
    if (!out.bytes.isEmpty()) {
        Lane& lane = m_lanes[static_cast<unsigned char>(out.bytes[0])];
        copyInto(lane.last, out.bytes);
        lane.known = true;
    }
    return true;
}

void Decoder::forgetLanes() {
    for (Lane& lane : m_lanes)
        lane.known = false;
}

// The device is used, not owned: it must outlive the Reader, be open for reading and allow seek()
// for rewind().
Reader::Reader(QIODevice& in) : m_in(in) {}

bool Reader::fill() {
    if (m_atEnd)
        return false;
    if (m_buffer.isEmpty())
        m_buffer = QByteArray(kReadBufferBytes, Qt::Uninitialized);
    // Moves the unread bytes to the front to make room. Views given out by takeLine() point into
    // this buffer and are not valid after this.
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + m_begin, size_t(m_end - m_begin));
        m_end -= m_begin;
        m_begin = 0;
    }
    const qint64 n = m_in.read(m_buffer.data() + m_end, m_buffer.size() - m_end);
    // A read error, -1, counts as the end just as 0 does, so what is held then comes out as a
    // truncated line.
    if (n <= 0) {
        m_atEnd = true;
        return false;
    }
    m_end += n;
    return true;
}

Reader::Take Reader::takeLine(QByteArrayView& line) {
    bool skipping = false; // a line too long: its bytes are dropped up to its line feed
    for (;;) {
        const char* from = m_buffer.constData() + m_begin;
        const qsizetype held = m_end - m_begin;
        const auto* lf =
            held > 0 ? static_cast<const char*>(std::memchr(from, '\n', size_t(held))) : nullptr;
        if (lf) {
            qsizetype n = lf - from;
            m_begin += n + 1;
            if (n > 0 && from[n - 1] == '\r')
                --n;
            // The length is tested here too, since a long line may lie whole in the buffer and
            // never reach the skipping below.
            if (skipping || n > kMaxLineLength)
                return Take::TooLong;
            line = QByteArrayView(from, n);
            return Take::Line;
        }
        // One byte over the limit is allowed for, as it may be the CR of a line of exactly
        // kMaxLineLength whose line feed has not been read yet.
        if (skipping || held > kMaxLineLength + 1) {
            skipping = true;
            m_begin = m_end;
        }
        if (!fill()) {
            if (skipping)
                return Take::TooLong;
            if (m_end == m_begin)
                return Take::End;
            line = QByteArrayView(m_buffer.constData() + m_begin, m_end - m_begin);
            m_begin = m_end;
            return Take::Truncated;
        }
    }
}

bool Reader::takeTornMark() {
    const QByteArrayView mark(kTornMark);
    const qsizetype whole = mark.size() + 2; // with CR LF
    // Reads on until the mark and CR LF would fit, or the input ends; so an empty rest below means
    // that the file ends right after the mark.
    while (m_end - m_begin < whole && fill()) {
    }
    const QByteArrayView held(m_buffer.constData() + m_begin, m_end - m_begin);
    if (!held.startsWith(mark))
        return false;
    const QByteArrayView rest = held.sliced(mark.size());
    const qsizetype end = rest.startsWith('\n')     ? 1
                          : rest.startsWith("\r\n") ? 2
                          : rest.isEmpty()          ? 0
                                                    : -1;
    if (end < 0)
        return false;
    m_begin += mark.size() + end;
    return true;
}

// Returns false at the end alone; a bad line gives true with item.error set and item.line empty,
// and reading can go on.
bool Reader::next(Item& item) {
    QByteArrayView text;
    const Take take = takeLine(text);
    if (take == Take::End)
        return false;
    item.lineNumber = ++m_lineNumber;
    if (!item.error.isEmpty())
        item.error = QString();
    bool good = false;
    if (take == Take::TooLong) {
        item.error = QStringLiteral("line longer than %1 bytes").arg(kMaxLineLength);
    } else if (take == Take::Truncated) {
        item.error = QStringLiteral("truncated: no line feed at the end of the file");
    } else {
        if (!item.line)
            item.line.emplace();
        Line& line = *item.line;
        good = m_decoder.decode(text, line, item.error);
        if (good && line.kind == Line::Kind::Header) {
            m_lastUs = -1;
        } else if (good && line.us < m_lastUs && !m_damaged) {
            // Not tested right after a bad line, which may have been a header that set the times
            // back. With full records at 5.0, 3.0 and 3.1 the second is refused, and the third is
            // taken and becomes the new measure.
            good = false;
            item.error = QStringLiteral("time %1 s is earlier than the record before it (%2 s)")
                             .arg(double(line.us) / 1e6, 0, 'f', 6)
                             .arg(double(m_lastUs) / 1e6, 0, 'f', 6);
        } else if (good) {
            m_lastUs = line.us;
        }
    }
    // A line cut short can still decode, with part of its record lost, so a mark after it
    // overrules a good result. The decoder has copied the text by now, as the look ahead may move
    // the buffer.
    if (take != Take::Truncated && tornMarkFollows()) {
        ++m_lineNumber; // the mark's own line
        good = false;
        item.error = QStringLiteral("torn: cut short when writing stopped (line %1 marks it)")
                         .arg(m_lineNumber);
    }
    m_damaged = !good;
    if (!good) {
        // Needed here as well: the decoder forgets on its own errors, but it has accepted a torn
        // or out-of-order line and remembers its record.
        m_decoder.forgetLanes();
        item.line.reset();
    }
    return true;
}

bool Reader::opensRecording(QString& error) {
    // A first start cut short (a power cut during its header) and ended by the next start
    // with the torn mark: the recording opens on the line after the mark.
    qint64 number = 0;
    for (;;) {
        QByteArrayView first;
        const Take take = takeLine(first);
        ++number;
        const QString line = QStringLiteral("line %1: ").arg(number);
        error.clear();
        if (take == Take::End)
            error = number == 1
                        ? QStringLiteral("it is empty")
                        : QStringLiteral("nothing follows its torn line %1").arg(number - 2);
        else if (take == Take::TooLong)
            error = line + QStringLiteral("line longer than %1 bytes").arg(kMaxLineLength);
        else if (!looksLikeRecording(first))
            error = (number == 1 ? QStringLiteral("its first line")
                                 : QStringLiteral("line %1, after its torn line %2,")
                                       .arg(number)
                                       .arg(number - 2)) +
                    QStringLiteral(" is no '%1' line").arg(QLatin1StringView(kHeaderTag));
        else if (take == Take::Truncated)
            error = line + QStringLiteral("truncated: no line feed at the end of the file");
        else if (!parseHeader(first, error))
            error = line + error;
        // As next() tells a torn line (`first` is not read from here on: the look ahead may
        // move the buffer).
        if (take == Take::End || take == Take::Truncated || !tornMarkFollows())
            break;
        ++number; // the mark's own line
    }
    return rewind() && error.isEmpty();
}

bool Reader::tornMarkFollows() {
    // The first byte decides it without reading on: a mark is rare, and only after a line.
    return (m_begin == m_end || m_buffer.at(m_begin) == '#') && takeTornMark();
}

// The buffer stays allocated; its positions and m_atEnd must be cleared, or old bytes would be
// read again or nothing at all.
bool Reader::rewind() {
    m_decoder.forgetLanes();
    m_lineNumber = 0;
    m_begin = m_end = 0;
    m_atEnd = false;
    m_lastUs = -1;
    m_damaged = false;
    return m_in.seek(0);
}

bool looksLikeRecording(QByteArrayView firstLine) {
    const QByteArrayView tag(kHeaderTag);
    // The tag must end the line or be followed by a space, so a longer word that begins with it
    // does not match.
    return firstLine.startsWith(tag) &&
           (firstLine.size() == tag.size() || firstLine[tag.size()] == ' ');
}

} // namespace tavrena::recording
