// The LAN link's handlers, whose work is the link controller's, and the "Information" box a
// listen refused at a click is shown in.

#include "window/unit1.h"

#include <QApplication>
#include <QMessageBox>

namespace tavrena {

void TForm1::Button_connect_EthClick(QObject* /*Sender*/) {
    Links->listenLan();
}

void TForm1::LUDPReceive(TLSocket* aSocket) {
    Links->lanReceive(aSocket);
    // Taken or dropped, a datagram may change the board or the notice.
    wakeRefresh();
}

void TForm1::LUDPError(const QString& msg, TLSocket* /*aSocket*/) {
    Links->lanError(msg);
}

void TForm1::showInformation(const QString& message) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), message,
                    QMessageBox::NoButton, this);
    // The window's black would otherwise be inherited, leaving black text on black.
    box.setPalette(QApplication::palette());
    box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    box.exec();
}

} // namespace tavrena
