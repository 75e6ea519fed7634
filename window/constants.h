#pragma once
// Fixed values of the scoreboard: colours, sizes, texts and intervals, kept in one place.

#include "core/colours.h"
#include "core/designed_layout.h"

#include <QColor>
#include <QRect>
#include <QtGlobal>

namespace tavrena {

// Colours. The timing world writes them as 0x00BBGGRR; these are the same colours as RGB.
inline const QColor kBlack{colour::black};
inline const QColor kYellow{colour::yellow};
inline const QColor kLime{colour::lime};
inline const QColor kGrey{colour::grey};
inline const QColor kRed{colour::red};
inline const QColor kSilver{colour::silver};
inline const QColor kWhite{colour::white};

// Window (its client area and the lanes' places: core/designed_layout.h).
inline constexpr char kApplicationTitle[] = "Tavrena";
inline constexpr char kWindowCaption[] = "Tavrena verze 1.03";
inline constexpr int kMinimumWidth = 1024;
inline constexpr int kMinimumHeight = 700;

// Fonts. Negative heights of the layout are pixel sizes of the em.
// The window's own font, used by the buttons and combo boxes: the small sans serif that the
// designed button sizes were made for (the desktop's default is too wide for them).
inline constexpr char kWindowFontFamily[] = "Liberation Sans";
inline constexpr int kWindowFontPixels = 11;
inline constexpr char kLaneFontFamily[] = "Arial Narrow";
inline constexpr char kSmallCaptionFontFamily[] = "Arial Narrow";
inline constexpr int kSmallCaptionFontPixels = 13;
inline constexpr char kSwitchLineFontFamily[] = "Arial";

// Designed places of the controls (client coordinates).
inline constexpr QRect kLabelPortRect{853, 12, 22, 16};
inline constexpr QRect kBitBtnCloseRect{952, 7, 67, 25};
inline constexpr QRect kComboBoxPortRect{880, 8, 60, 23};
inline constexpr QRect kButtonConnectRect{744, 7, 107, 25};
inline constexpr QRect kButton1Rect{8, 8, 100, 25};
inline constexpr QRect kButtonConnectEthRect{560, 7, 107, 25};
inline constexpr QRect kComboBoxIdRect{688, 8, 44, 23};
inline constexpr QRect kLabelIdRect{672, 12, 14, 16};
inline constexpr QRect kButton2Rect{112, 7, 90, 26};
inline constexpr QRect kAstopkyEnableRect{238, 7, 122, 26};
inline constexpr QRect kBstopkyEnableRect{368, 7, 128, 26};

// Captions (UTF-8 source text; the window shows them with their diacritics).
inline constexpr char kLabel1Caption[] = "A 00'00\"000";
inline constexpr char kLabel2Caption[] = "B 00'00\"000";
inline constexpr char kLabelPortCaption[] = "Port:";
inline constexpr char kLabelIdCaption[] = "ID:";
inline constexpr char kLabelInfoPlaceholder[] = "XXXXXXXXXXXXXXXXXX";
inline constexpr char kBitBtnCloseCaption[] = "&Konec";
inline constexpr char kButtonConnectCaption[] = "Připojit přes COM!";
inline constexpr char kButtonConnectEthCaption[] = "Připojit přes LAN!";
inline constexpr char kButton1Caption[] = "Adaptuj velikost";
inline constexpr char kButton2Caption[] = "Píp test";
inline constexpr char kAstopkyEnableCaption[] = "A zobrazení ";
inline constexpr char kBstopkyEnableCaption[] = "B zobrazení ";
inline constexpr int kPortItemCount = 8; // "COM1" to "COM8"
inline constexpr int kIdItemCount = 10;  // "0" to "9"

// The alert tone's pitch.
inline constexpr qint32 kBeepFreq = 2500;

// Timers, in milliseconds.
inline constexpr int kRefreshIntervalMs = 10;
inline constexpr int kAlertIntervalMs = 500;
inline constexpr int kQuitIntervalMs = 200;

// Tone lengths, in milliseconds.
inline constexpr int kAlertToneMs = 1000;
inline constexpr int kTestToneMs = 500;
// How long the notice that no tone can sound stays.
inline constexpr int kToneNoticeMs = 5000;

// The stored layout's settings of the links, applied when the controls are made.
inline constexpr char kSerialStoredDevice[] = "COM5";
inline constexpr quint16 kUdpPort = 8654;

// Size adaptation.
inline constexpr int kFitStartPoints = 100;
inline constexpr int kFitMaxPoints = 400;
inline constexpr int kFitLeft = 8;
inline constexpr int kFitInfoLeft = 16;
inline constexpr int kFitTopBand = 40;
inline constexpr int kFitInfoFromBottom = 30;
inline constexpr int kFitRightMargin = 16;

} // namespace tavrena
