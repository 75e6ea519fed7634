// On Linux the system's fontconfig maps the designed families onto installed fonts, drawn
// by FreeType, and Qt's style is Fusion.

#include "window/designed_look.h"

namespace tavrena {

QByteArray designedPlatform() {
    return {};
}

void useDesignedLook() {}

} // namespace tavrena
