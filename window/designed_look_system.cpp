// On Linux the system's fontconfig maps the designed families onto installed fonts, and
// Qt's style is Fusion.

#include "window/designed_look.h"

namespace tavrena {

void useDesignedLook() {}

} // namespace tavrena
