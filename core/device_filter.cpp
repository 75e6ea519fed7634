#include "core/device_filter.h"

#include "core/status_record.h"

namespace tavrena {

bool deviceIdMatches(QByteArrayView datagram, const QString& idText) {
    const auto id = record::deviceId(datagram);
    // The window's text is compared as the bytes it is made of (UTF-8), byte for byte.
    return id && idText.toUtf8() == QByteArrayView(&*id, 1);
}

} // namespace tavrena
