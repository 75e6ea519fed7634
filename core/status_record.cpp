/*
 * Picks the fields out of a status record by fixed positions and builds a whole record in the same
 * layout. The readers check the length first, and a record too short for a field gives '\0',
 * false, an empty view or nothing. timeText returns a view into the record, so the record's bytes
 * must outlive it; it passes on a time cut short, which timeMs then refuses for its length.
 */
#include "core/status_record.h"

namespace tavrena::status {

char laneLetter(QByteArrayView rec) {
    return rec.isEmpty() ? '\0' : rec[kLanePos];
}

bool hasAlertMark(QByteArrayView rec, char letter) {
    return rec.size() > kAlertPos && rec[kLanePos] == letter && rec[kAlertPos] == kAlertMark;
}

QByteArrayView timeText(QByteArrayView rec) {
    if (rec.size() <= kTimeTextPos)
        return {};
    return rec.sliced(kTimeTextPos, qMin(kTimeTextLength, rec.size() - kTimeTextPos));
}

std::optional<qint64> timeMs(QByteArrayView text) {
    if (text.size() != kTimeTextLength || text[2] != '\'' || text[5] != '"')
        return std::nullopt;
    qint64 digits = 0; // MMSSmmm
    for (const qsizetype i : {0, 1, 3, 4, 6, 7, 8}) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        digits = digits * 10 + (c - '0');
    }
    // For 01'23"456 digits is 123456: minutes 1, seconds 123 % 100 = 23, millis 456, and the
    // result is 83456.
    const qint64 minutes = digits / 100'000, seconds = digits / 1000 % 100, millis = digits % 1000;
    if (seconds >= 60)
        return std::nullopt;
    return (minutes * 60 + seconds) * 1000 + millis;
}

std::optional<std::array<bool, kSwitchCount>> switchFlags(QByteArrayView rec) {
    if (rec.size() < kFullRecordLength)
        return std::nullopt;
    std::array<bool, kSwitchCount> flags{};
    for (qsizetype i = 0; i < kSwitchCount; ++i)
        flags[i] = rec[kSwitchFlagsPos + i] == kSwitchClosed;
    return flags;
}

std::optional<char> deviceId(QByteArrayView rec) {
    if (rec.size() < kFullRecordLength)
        return std::nullopt;
    return rec[kDeviceIdPos];
}

QByteArray wholeRecord(char lane, bool alert, QByteArrayView time, QByteArrayView flags, char id) {
    QByteArray r;
    r.reserve(kFullRecordLength);
    r.append(lane).append('P').append(alert ? kAlertMark : 'L').append('_');
    r.append(time.first(qMin(time.size(), kTimeTextLength)));
    // A short time is filled up with 0 and short flags with -, while long ones are cut, so the
    // fields after them keep their positions.
    r.append(kTimeTextLength - qMin(time.size(), kTimeTextLength), '0');
    r.append(flags.first(qMin(flags.size(), kSwitchCount)));
    r.append(kSwitchCount - qMin(flags.size(), kSwitchCount), '-');
    r.append("00").append(id);
    return r;
}

} // namespace tavrena::status
