// On Linux the system's fontconfig maps the designed families onto installed fonts.

#include "window/bundled_fonts.h"

namespace tavrena {

void useBundledFonts() {}

} // namespace tavrena
