/*
 * Matches a datagram to the chosen device by one byte; a missing ID on either side is no match.
 */
#include "core/device_filter.h"

#include "core/charset.h"
#include "core/status_record.h"

namespace tavrena {

bool deviceIdMatches(QByteArrayView datagram, const QString& idText) {
    const auto id = status::deviceId(datagram);
    const auto wanted = charset::byteOf(idText);
    return id && wanted && *id == *wanted;
}

} // namespace tavrena
