#pragma once
// The start list of an event: who climbs in lane A and lane B of each heat, read from a CSV
// file that a spreadsheet writes.
//
//   round;A;A team;B;B team
//   Kvalifikace;Jana Nováková;TJ Brno;Eva Malá;
//   ;Petr Černý;;;
//
// The first line names the columns: "A" and "B" (the climbers) are needed, "A team", "B team"
// and "round" may be given, in any order and any case, with spaces around them ignored;
// columns with an empty name are ignored. Fields are separated by commas, or by semicolons
// when the first line holds a semicolon (the Czech spreadsheets' default). A field may be
// quoted ("Novák, Jan"; a quote inside written twice). Spaces around a field are dropped.
// Every other line is one heat, numbered from 1 in the order of the file; an empty name means
// that the lane does not run in that heat; an empty round is the round of the heat above.
// Empty lines, and lines with only empty fields, are skipped; a line with a round and no name
// is no heat, and starts that round for the lines below it.
//
// The bytes are UTF-8 (with or without the byte-order mark) when they are valid UTF-8, else
// Windows-1250 (what a Czech spreadsheet saves as "CSV"). Lines end with LF or CR LF.
//
// Refused, with the line and the reason: no header line, a column named twice or unknown, no
// A or B column, a line with more or fewer fields than the header, a quote left open or
// text after a closing quote, a control character, a name over kMaxNameLength characters,
// UTF-16 (a spreadsheet's "Unicode text"), a file with no heat.
//
// Limits: a file of at most kMaxFileBytes and kMaxHeats heats; a quoted field cannot span
// lines (a name has no line break).

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace tavrena::event {

inline constexpr qsizetype kMaxFileBytes = 16 * 1024 * 1024;
inline constexpr qsizetype kMaxHeats = 100'000;
inline constexpr qsizetype kMaxNameLength = 200;

struct Climber {
    QString name; // empty: the lane does not run
    QString team;
    bool operator==(const Climber&) const = default;
};

struct Heat {
    QString round;
    std::array<Climber, 2> lanes; // lane A, lane B
    bool runs(int lane) const { return !lanes[size_t(lane)].name.isEmpty(); }
    bool operator==(const Heat&) const = default;
};

struct StartListProblem {
    int line = 0; // counted from 1; 0 for the file as a whole
    QString reason;
    // "line 3: ..." or the reason alone.
    QString text() const;
};

// The heats of `bytes`, or nothing with the problem.
std::optional<QList<Heat>> readStartList(QByteArrayView bytes, StartListProblem& problem);

// The heats of the file at `path`; a file that cannot be read is a problem of line 0.
std::optional<QList<Heat>> loadStartList(const QString& path, StartListProblem& problem);

} // namespace tavrena::event
