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
    r.append(kTimeTextLength - qMin(time.size(), kTimeTextLength), '0');
    r.append(flags.first(qMin(flags.size(), kSwitchCount)));
    r.append(kSwitchCount - qMin(flags.size(), kSwitchCount), '-');
    r.append("00").append(id);
    return r;
}

} // namespace tavrena::status
