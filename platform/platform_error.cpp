#include "platform/platform_error.h"

#include "platform/udp_socket.h"

namespace tavrena {

QString socketErrorSuffix(int code) {
    QString description = udp::socketErrorDescription(code);
    // Some platforms end their descriptions in a line break; never cut letters.
    while (description.endsWith(u'\n') || description.endsWith(u'\r'))
        description.chop(1);
    return QStringLiteral(" [%1]: %2").arg(code).arg(description);
}

} // namespace tavrena
