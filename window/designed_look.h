#pragma once
// The fonts, the style and the font engine the window is designed in, where the system has
// others. The families are "Arial Narrow" for the digits, "Liberation Sans" for the buttons
// and "Arial" for the switch line, drawn by FreeType; the button sizes were made for them
// and Fusion's margins. On Linux all of that is the system's own already
// (designed_look_posix.cpp). On Windows the Liberation fonts are inside the program and
// stand in for the families the system does not have, and the window uses Fusion and Qt's
// FreeType engine (designed_look_win32.cpp): with the native style's margins or GDI's
// hinting, "Připojit přes LAN!" loses its last letter.

#include <QByteArray>

namespace tavrena {

// The platform, for QT_QPA_PLATFORM before the application object exists, that draws the
// window as designed when the user has chosen none; empty where the default does.
QByteArray designedPlatform();

// Call with the application object made, before the first widget is polished. Later calls
// do nothing.
void useDesignedLook();

} // namespace tavrena
