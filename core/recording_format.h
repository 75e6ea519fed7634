#pragma once
// The recording file: every record the board took in, with the time it arrived, one line each.
//
//   #tavrena-recording 1 program=1.0.3 link=LAN start=2026-12-15T09:42:54.123Z
//   0.000000 APL_00'00"000A-----Axx0
//   0.010213 BPL_00'00"000-A----Axx0
//   0.020180 =A
//
// A header line opens each start of recording; the time of a record line is in seconds with
// six decimals since that header, at most a day and never earlier than the record before it.
// The record's bytes follow one space: printable ASCII as it is, except that the backslash is
// written "\\" and '#' (so that no record can pass for a header) and every other byte (and a
// leading '=') "\xHH", so that every byte survives and the file can be read, grepped and
// diffed. A record identical to the last one of its lane (its first byte) is written as "="
// and that byte, unless the lane's last full line is a second old or more, so that a repeat
// never lies far from what it repeats.
//
// Lines end with a line feed; a carriage return before it (a file converted to CR LF line ends)
// is part of the line end, since a record's own carriage return is always escaped. A line cut
// short when writing stopped (a full disk, a power cut) is ended by the next start of recording
// with a line feed and the mark line "#tavrena-torn", so that readers skip the torn line.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <array>
#include <optional>

class QIODevice;

namespace tavrena::recording {

inline constexpr char kHeaderTag[] = "#tavrena-recording";
inline constexpr char kTornMark[] = "#tavrena-torn";
inline constexpr int kFormatVersion = 1;
// A repeat is written only while the lane's last full line is younger than this.
inline constexpr qint64 kFullLineEveryUs = 1'000'000;
// The latest time a record line may have: a day after its header.
inline constexpr qint64 kMaxTimeUs = 86'400'000'000;
// Lines longer than this are bad lines (a 64 KiB record escapes to at most 256 KiB).
inline constexpr qsizetype kMaxLineLength = 300 * 1024;

// Appends `bytes` escaped as above; with `escapeSpace` a space becomes "\x20" too (header values).
void appendEscaped(QByteArray& out, QByteArrayView bytes, bool escapeSpace = false);

struct Header {
    int version = 0;
    QByteArray program;
    QByteArray link; // unescaped
    QDateTime start; // UTC
};

// The header line, line feed included.
QByteArray headerLine(QByteArrayView program, QByteArrayView link, const QDateTime& startUtc);

// What ends a file whose last line was cut short, before the next header is appended.
QByteArray tornLineEnd();

// Turns records into lines, keeping each lane's last record for the repeats. Appends to `out`
// without allocating beyond the growth of `out` and of the lanes' copies.
class Encoder {
public:
    // Forgets every lane: the next record of each is written in full (after a header).
    void reset();
    // Appends the line, line feed included, for `record` taken `us` microseconds after the header.
    void append(QByteArray& out, qint64 us, QByteArrayView record);

private:
    struct Lane {
        QByteArray last;
        qint64 fullAtUs = 0;
        bool known = false;
    };
    std::array<Lane, 256> m_lanes;
};

// One line read back.
struct Line {
    enum class Kind { Header, Record };
    Kind kind = Kind::Record;
    Header header;    // with Header
    qint64 us = 0;    // with Record
    QByteArray bytes; // with Record
    bool repeat = false;
};

// Reads lines back, keeping each lane's last record to resolve the repeats. A bad line makes it
// forget every lane, so that a repeat after it is never taken for a repeat of the wrong record.
class Decoder {
public:
    // `line` without its line end. Fills `out`, whose buffers are reused, so that a record line
    // of the usual length costs no allocation; on a bad line returns false and sets `error`.
    bool decode(QByteArrayView line, Line& out, QString& error);
    std::optional<Line> decode(QByteArrayView line, QString& error);
    void forgetLanes();

private:
    bool decodeLine(QByteArrayView line, Line& out, QString& error);
    struct Lane {
        QByteArray last;
        bool known = false;
    };
    std::array<Lane, 256> m_lanes;
};

// Parses a header line (without its line end).
std::optional<Header> parseHeader(QByteArrayView line, QString& error);

// Reads a recording file line by line with line numbers, through a buffer of its own: no
// allocation for a line of the usual length. A last line without its line feed is a truncated
// line, a line longer than kMaxLineLength is a bad one (its rest is skipped), a line marked
// torn is a bad one, and so is a record earlier than the record before it, unless a bad line
// lies between them (its start of recording may have been that line).
class Reader {
public:
    explicit Reader(QIODevice& in);

    struct Item {
        qint64 lineNumber = 0;
        std::optional<Line> line; // nothing: a bad line, see error
        QString error;
    };
    // Whether the file opens a recording: its first line, read as next() reads it, is a header
    // this version reads; otherwise false, with why in `error`. Then back to the start. A first
    // line marked torn (a first start cut short by a power cut) is passed over, as next()
    // reports it, and the line after its mark is taken as the first, and so on.
    bool opensRecording(QString& error);
    // False at the end of the file.
    bool next(Item& item);
    // Back to the start of the file (with the lanes forgotten).
    bool rewind();

private:
    enum class Take { End, Line, TooLong, Truncated };
    Take takeLine(QByteArrayView& line);
    bool fill();
    bool takeTornMark();
    bool tornMarkFollows();

    QIODevice& m_in;
    Decoder m_decoder;
    QByteArray m_buffer;
    qsizetype m_begin = 0; // what is held but not yet read: m_begin to m_end
    qsizetype m_end = 0;
    bool m_atEnd = false;
    qint64 m_lineNumber = 0;
    qint64 m_lastUs = -1;   // the last record's time in this start of recording
    bool m_damaged = false; // a bad line since that record
};

// True when `firstLine` (as read, without its line end) begins with the header's tag.
bool looksLikeRecording(QByteArrayView firstLine);

} // namespace tavrena::recording
