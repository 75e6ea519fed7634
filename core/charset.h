#pragma once
// The board's 8-bit character set: Windows-1250, the Central European code page of the
// timing world. Received bytes stay bytes everywhere (the records, the recording); they
// become characters only where they are shown, one character per byte, through this table.
// Bytes 0x00-0x7F are ASCII. The five bytes Windows-1250 leaves undefined (0x81, 0x83,
// 0x88, 0x90, 0x98) are shown as U+FFFD, the replacement character "�".

#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <optional>

namespace tavrena::charset {

// What an undefined byte is shown as.
inline constexpr char16_t kUndefined = 0xFFFD;

// The character one byte stands for.
QChar character(unsigned char byte);

// The bytes as text, one character per byte.
QString text(QByteArrayView bytes);

// The byte of `text` when it is exactly one character that has one ("0", "k", "č" 0xE8,
// "ž" 0x9E); nothing for an empty text, two or more characters, a character outside the
// set, or the replacement character.
std::optional<char> byteOf(const QString& text);

} // namespace tavrena::charset
