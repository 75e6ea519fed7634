// Closing the window: every close request (close box, Alt+F4, "&Konec", the quit timer)
// passes through FormClose, which releases the open link first.

#include "platform/tludpcomponent.h"
#include "platform/tone.h"
#include "platform/tsdposerial.h"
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
    // Making the port inactive a second time does nothing, so a repeated request cannot
    // close it twice.
    if (Conn_mode == "COM")
        SdpoSerial1->SetActive(false);
    if (Conn_mode != "ETH")
        return;
    CloseAction = caFree;
    if (LUDP->Connected()) {
        // Let the socket go now and end one quit interval later.
        CloseAction = caNone;
        LUDP->Disconnect();
        TimerQuit->start();
    }
}

void TForm1::TimerQuitTimer(QObject* /*Sender*/) {
    close();
}

} // namespace tavrena
