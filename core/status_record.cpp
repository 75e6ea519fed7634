#include "core/status_record.h"

namespace tavrena::record {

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

} // namespace tavrena::record
