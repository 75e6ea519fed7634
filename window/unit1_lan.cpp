// The LAN link: listening on the UDP port, taking in the datagrams that carry the chosen
// device ID, and reporting failures of the socket layer.

#include "core/device_filter.h"
#include "platform/tludpcomponent.h"
#include "window/constants.h"
#include "window/unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>

namespace tavrena {

void TForm1::Button_connect_EthClick(QObject* /*Sender*/) {
    const bool listening = LUDP->Listen(LUDP->Port, QString::fromLatin1(kUdpInterface));
    disableConnectControls();
    Conn_mode = "ETH";
    // A recording names only a link that takes records in.
    if (listening)
        beginRecording(
            QStringLiteral("LAN:%1,id=%2").arg(LUDP->Port).arg(ComboBox_ID->currentText()));
}

void TForm1::LUDPReceive(TLSocket* aSocket) {
    Rx_text.clear();
    if (aSocket->GetMessage(Rx_text) <= 0)
        return;
    takeDatagram(Rx_text);
}

void TForm1::takeDatagram(const QByteArray& datagram) {
    if (!deviceIdMatches(datagram, ComboBox_ID->currentText()))
        return;
    Intake_record(datagram);
}

void TForm1::LUDPError(const QString& msg, TLSocket* /*aSocket*/) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), msg,
                    QMessageBox::NoButton, this);
    // The window's black would otherwise be inherited, leaving black text on black.
    box.setPalette(QApplication::palette());
    box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
    box.exec();
}

} // namespace tavrena
