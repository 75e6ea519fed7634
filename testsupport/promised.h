#pragma once
// What the board promises, written out here as literals so that tests hold the product to
// them instead of to its own constants: a wrong constant in the product then fails a test.
// One table per kind of value.

#include <QByteArray>
#ifdef QT_GUI_LIB
#include <QColor>
#endif
#include <QRect>
#include <QtGlobal>

namespace tavrena::test::promised {

// Places of the controls in the client area as designed: left, top, width, height.
inline constexpr QRect Label2{8, 368, 1011, 306};
inline constexpr QRect Label_port{853, 12, 22, 16};
inline constexpr QRect BitBtn_close{952, 7, 67, 25};
inline constexpr QRect ComboBox_port{880, 8, 60, 23};
inline constexpr QRect Button_connect{744, 7, 107, 25};
inline constexpr QRect Button1{8, 8, 100, 25};
inline constexpr QRect Label1{8, 56, 1011, 306};
inline constexpr QRect Label_info{24, 672, 198, 19};
inline constexpr QRect Button_connect_Eth{560, 7, 107, 25};
inline constexpr QRect ComboBox_ID{688, 8, 44, 23};
inline constexpr QRect Label_ID{672, 12, 14, 16};
inline constexpr QRect Button2{112, 7, 90, 26};
inline constexpr QRect AstopkyEnable{238, 7, 122, 26};
inline constexpr QRect BstopkyEnable{368, 7, 128, 26};

// Colours as 0xRRGGBB (the device's documents write them as 0x00BBGGRR), for the suites of
// the core alone; the same as QColor for the suites that link Qt GUI.
namespace rgb {
inline constexpr quint32 black = 0x000000;  // window and lane backgrounds
inline constexpr quint32 yellow = 0xFFFF00; // lane A's digits
inline constexpr quint32 lime = 0x00FF00;   // lane B's digits
inline constexpr quint32 grey = 0x808080;   // both lanes' digits while records have stopped
inline constexpr quint32 red = 0xFF0000;    // red blink phase; switch line, mode switch open
inline constexpr quint32 silver = 0xC0C0C0; // switch line, mode switch closed
inline constexpr quint32 white = 0xFFFFFF;  // the "Port:" and "ID:" captions
} // namespace rgb
#ifdef QT_GUI_LIB
inline const QColor black{rgb::black};
inline const QColor yellow{rgb::yellow};
inline const QColor lime{rgb::lime};
inline const QColor grey{rgb::grey};
inline const QColor red{rgb::red};
inline const QColor silver{rgb::silver};
inline const QColor white{rgb::white};
#endif

// The lanes' records before any has been taken in.
inline const QByteArray startA = "APL_00'00\"000";
inline const QByteArray startB = "BPL_00'00\"000";

} // namespace tavrena::test::promised
