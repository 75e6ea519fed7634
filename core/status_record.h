#pragma once
// What a status record says, read by position. A record is a run of bytes of any length;
// each accessor copes with records that are too short for its field.

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <optional>

namespace tavrena::status {

// Byte positions (0-based) of the fields.
inline constexpr qsizetype kLanePos = 0;
inline constexpr qsizetype kAlertPos = 2;
inline constexpr qsizetype kTimeTextPos = 4;
inline constexpr qsizetype kTimeTextLength = 9;
inline constexpr qsizetype kSwitchFlagsPos = 13;
inline constexpr qsizetype kSwitchCount = 7;
inline constexpr qsizetype kDeviceIdPos = 22;
// Switch flags and the device ID are only read from records at least this long.
inline constexpr qsizetype kFullRecordLength = 23;

inline constexpr char kAlertMark = 'O';
inline constexpr char kSwitchClosed = 'A';

// The first byte, or '\0' for an empty record.
char laneLetter(QByteArrayView rec);

// True when the record belongs to lane `letter` and carries "O" at position 3.
bool hasAlertMark(QByteArrayView rec, char letter);

// Positions 5 to 13, as many of them as the record holds.
QByteArrayView timeText(QByteArrayView rec);

// A time text "MM'SS\"mmm" (seconds below 60) in milliseconds; nothing for any other text.
std::optional<qint64> timeMs(QByteArrayView timeText);

// Positions 14 to 20 as closed/open flags, or nothing for a record shorter than 23 bytes.
std::optional<std::array<bool, kSwitchCount>> switchFlags(QByteArrayView rec);

// Position 23, or nothing for a record shorter than 23 bytes.
std::optional<char> deviceId(QByteArrayView rec);

// A whole record of 23 bytes as a device sends it, for the simulator, the tests and the
// benchmarks: the lane letter, 'P', the alert mark 'O' or 'L', '_', the time text and the
// switch flags (each cut or padded to its length, with '0' and with '-', an open switch),
// "00" where nothing is read, and the device ID.
QByteArray wholeRecord(char lane, bool alert, QByteArrayView time, QByteArrayView flags, char id);

} // namespace tavrena::status
