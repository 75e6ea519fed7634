#pragma once
// The fonts and the style the window is designed in, where the system lacks them. The
// families are "Arial Narrow" for the digits, "Liberation Sans" for the buttons and "Arial"
// for the switch line; the button sizes were made for Fusion's narrow margins. On Linux,
// fontconfig maps the families onto the Liberation fonts and Qt's own style is Fusion
// already (designed_look_system.cpp). On Windows the Liberation fonts are inside the
// program and stand in for the families the system does not have, and the window uses
// Fusion too, whose margins leave the captions whole (designed_look_win32.cpp).

namespace tavrena {

// Call with the application object made, before the first widget is polished. Later calls
// do nothing.
void useDesignedLook();

} // namespace tavrena
