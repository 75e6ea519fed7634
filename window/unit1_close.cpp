// Closing the window: every close request (close box, Alt+F4, "&Konec", the quit timer)
// passes through FormClose, which releases the open link first.

#include "platform/tone.h"
#include "window/error_dialog.h"
#include "window/unit1.h"

#include <QCloseEvent>
#include <QTimer>

namespace tavrena {

void TForm1::closeEvent(QCloseEvent* event) {
    TCloseAction action = caFree;
    guarded([&] { FormClose(this, action); });
    if (action == caNone)
        event->ignore();
    else
        event->accept();
}

void TForm1::FormClose(QObject* /*Sender*/, TCloseAction& CloseAction) {
    // A tone still sounding ends with the request, not after it.
    m_tone->Stop();
    // A LAN socket is let go now and the window ends one quit interval later.
    if (Links->release()) {
        CloseAction = caNone;
        TimerQuit->start();
    }
}

void TForm1::TimerQuitTimer(QObject* /*Sender*/) {
    close();
}

} // namespace tavrena
