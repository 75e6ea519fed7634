#pragma once
// The LAN link's device filter.

#include <QByteArrayView>
#include <QString>

namespace tavrena {

// True when the datagram is long enough to carry a device ID and that one byte, as a
// one-character text, equals the whole ID text chosen in the window.
bool deviceIdMatches(QByteArrayView datagram, const QString& idText);

} // namespace tavrena
