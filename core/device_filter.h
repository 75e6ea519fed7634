#pragma once
// The LAN link's device filter.

#include <QByteArrayView>
#include <QString>

namespace tavrena {

// True when the datagram is long enough to carry a device ID and that one byte is the ID
// chosen in the window: one character of the board's 8-bit character set ("č" is 0xE8).
// An ID text that is no such character matches nothing.
bool deviceIdMatches(QByteArrayView datagram, const QString& idText);

} // namespace tavrena
