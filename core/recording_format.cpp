#include "core/recording_format.h"

#include <QIODevice>
#include <QList>
#include <cstring>

namespace tavrena::recording {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr int kMaxSecondsDigits = 12;
constexpr int kFractionDigits = 6;

bool plain(unsigned char u, bool escapeSpace) {
    return u >= 0x20 && u < 0x7F && u != '\\' && !(escapeSpace && u == ' ');
}

void appendHexEscape(QByteArray& out, unsigned char u) {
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

// Unescapes `text`, whose first byte is at `column` (1-based) of its line.
bool unescape(QByteArrayView text, qsizetype column, QByteArray& out, QString& error) {
    out.clear();
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (u == '\\') {
            if (i + 1 < text.size() && text[i + 1] == '\\') {
                out.append('\\');
                ++i;
                continue;
            }
            if (i + 3 < text.size() && text[i + 1] == 'x' && hexValue(text[i + 2]) >= 0 &&
                hexValue(text[i + 3]) >= 0) {
                out.append(char(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3])));
                i += 3;
                continue;
            }
            error =
                QStringLiteral("bad escape at column %1 (\\\\ or \\xHH expected)").arg(column + i);
            return false;
        }
        if (!plain(u, false)) {
            error =
                QStringLiteral("unescaped byte %1 at column %2").arg(byteName(u)).arg(column + i);
            return false;
        }
        out.append(char(u));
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

void Encoder::reset() {
    for (Lane& lane : m_lanes)
        lane.known = false;
}

void Encoder::append(QByteArray& out, qint64 us, QByteArrayView record) {
    appendTime(out, us);
    if (record.isEmpty()) {
        out.append('\n');
        return;
    }
    const auto letter = static_cast<unsigned char>(record[0]);
    Lane& lane = m_lanes[letter];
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
        if (eq <= 0) {
            error = QStringLiteral("bad header: field %1 is not NAME=VALUE").arg(i + 1);
            return std::nullopt;
        }
        const QByteArray name = f.left(eq);
        QByteArray value;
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

std::optional<Line> Decoder::decode(QByteArrayView line, QString& error) {
    std::optional<Line> result = [&]() -> std::optional<Line> {
        if (line.isEmpty()) {
            error = QStringLiteral("empty line");
            return std::nullopt;
        }
        if (line[0] == '#') {
            std::optional<Header> h = parseHeader(line, error);
            if (!h)
                return std::nullopt;
            forgetLanes();
            Line l;
            l.kind = Line::Kind::Header;
            l.header = *h;
            return l;
        }
        // The time: seconds, a point, six decimals, a space.
        qsizetype i = 0;
        qint64 seconds = 0;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i < kMaxSecondsDigits + 1) {
            seconds = seconds * 10 + (line[i] - '0');
            ++i;
        }
        if (i == 0 || i > kMaxSecondsDigits || i >= line.size() || line[i] != '.') {
            error = QStringLiteral("bad time at column 1 (seconds, a point, six decimals)");
            return std::nullopt;
        }
        ++i;
        qint64 fraction = 0;
        for (int d = 0; d < kFractionDigits; ++d, ++i) {
            if (i >= line.size() || line[i] < '0' || line[i] > '9') {
                error = QStringLiteral("bad time at column 1 (seconds, a point, six decimals)");
                return std::nullopt;
            }
            fraction = fraction * 10 + (line[i] - '0');
        }
        if (i >= line.size() || line[i] != ' ') {
            error = QStringLiteral("no space after the time at column %1").arg(i + 1);
            return std::nullopt;
        }
        ++i;
        Line l;
        l.us = seconds * 1'000'000 + fraction;
        const QByteArrayView payload = line.sliced(i);
        if (!payload.isEmpty() && payload[0] == '=') {
            QByteArray lane;
            if (!unescape(payload.sliced(1), i + 2, lane, error))
                return std::nullopt;
            if (lane.size() != 1) {
                error = QStringLiteral("a repeat names one lane byte at column %1").arg(i + 2);
                return std::nullopt;
            }
            const std::optional<QByteArray>& last = m_lanes[static_cast<unsigned char>(lane[0])];
            if (!last) {
                QByteArray name;
                appendEscaped(name, lane);
                error = QStringLiteral("repeat of lane '%1' with no record of it before")
                            .arg(QString::fromLatin1(name));
                return std::nullopt;
            }
            l.bytes = *last;
            l.repeat = true;
            return l;
        }
        if (!unescape(payload, i + 1, l.bytes, error))
            return std::nullopt;
        if (!l.bytes.isEmpty())
            m_lanes[static_cast<unsigned char>(l.bytes[0])] = l.bytes;
        return l;
    }();
    if (!result)
        forgetLanes();
    return result;
}

void Decoder::forgetLanes() {
    for (auto& lane : m_lanes)
        lane.reset();
}

bool Reader::next(Item& item) {
    QByteArray line = m_in.readLine(kMaxLineLength + 2);
    if (line.isEmpty())
        return false;
    item = Item{};
    item.lineNumber = ++m_lineNumber;
    if (!line.endsWith('\n')) {
        m_decoder.forgetLanes();
        if (m_in.atEnd()) {
            item.error = QStringLiteral("truncated: no line feed at the end of the file");
            return true;
        }
        // Too long: skip up to its line feed without holding it.
        char c = 0;
        while (m_in.getChar(&c) && c != '\n') {
        }
        item.error = QStringLiteral("line longer than %1 bytes").arg(kMaxLineLength);
        return true;
    }
    line.chop(1);
    item.line = m_decoder.decode(line, item.error);
    return true;
}

bool Reader::rewind() {
    m_decoder.forgetLanes();
    m_lineNumber = 0;
    return m_in.seek(0);
}

bool looksLikeRecording(QByteArrayView firstLine) {
    const QByteArrayView tag(kHeaderTag);
    return firstLine.startsWith(tag) &&
           (firstLine.size() == tag.size() || firstLine[tag.size()] == ' ');
}

} // namespace tavrena::recording
