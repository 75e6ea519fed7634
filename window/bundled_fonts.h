#pragma once
// The families the window is designed in ("Arial Narrow" for the digits, "Liberation Sans"
// for the buttons, "Arial" for the switch line) where the system lacks them. On Linux,
// fontconfig maps them onto the Liberation fonts already (bundled_fonts_system.cpp); on
// Windows the Liberation fonts are inside the program and stand in for the families the
// system does not have (bundled_fonts_win32.cpp), so the digits keep their width and shape.

namespace tavrena {

// Makes the designed families available; call with the application object made, before
// the first font is chosen. Later calls do nothing.
void useBundledFonts();

} // namespace tavrena
