// Where the window opens: the designed size centred on the screen's available area, or, on a
// screen too small for it, the size of that area, below the designed minimum if need be.

#include "window/constants.h"
#include "window/tlabel.h"
#include "window/unit1.h"

#include <QComboBox>
#include <QPushButton>
#include <QScreen>

namespace tavrena {

namespace {
// Room for the window manager's frame and title bar, which are not known before the window
// is shown.
constexpr QSize kFrameAllowance{16, 40};
// The control row's right-hand group (LAN, ID, COM, port, "Konec") starts here; on a window
// too narrow for the whole row it goes under the left-hand group.
constexpr int kRowSplitX = 560;
constexpr int kRowStep = 30;
} // namespace

void TForm1::placeOnScreen() {
    const QScreen* s = screen();
    if (!s)
        return;
    const QRect avail = s->availableGeometry();
    const QSize designed(kClientWidth, kClientHeight);
    if (avail.width() >= designed.width() + kFrameAllowance.width() &&
        avail.height() >= designed.height() + kFrameAllowance.height()) {
        move(avail.center() - rect().center());
        return;
    }
    // Too small a screen (800 x 600, or a laptop with its desktop scaled): a window that
    // stays inside the available area with every control in reach comes before the
    // designed minimum.
    const QSize client =
        designed.boundedTo((avail.size() - kFrameAllowance).expandedTo(QSize(1, 1)));
    setMinimumSize(QSize(kMinimumWidth, kMinimumHeight).boundedTo(client));
    resize(client);
    if (client.width() < kBitBtnCloseRect.right() + 1 + kFitLeft) {
        for (QWidget* w :
             {static_cast<QWidget*>(Button_connect_Eth), static_cast<QWidget*>(Label_ID),
              static_cast<QWidget*>(ComboBox_ID), static_cast<QWidget*>(Button_connect),
              static_cast<QWidget*>(Label_port), static_cast<QWidget*>(ComboBox_port),
              static_cast<QWidget*>(BitBtn_close)})
            w->move(w->pos() + QPoint(kFitLeft - kRowSplitX, kRowStep));
    }
    move(avail.topLeft() +
         QPoint(qMax(0, (avail.width() - kFrameAllowance.width() - client.width()) / 2), 0));
    // The digits fit the smaller lanes, as after "Adaptuj velikost".
    fitDigits();
}

} // namespace tavrena
