// The serial link: opening the port typed or picked by the user, and cutting the bytes it
// delivers into records at line feeds. When the device comes back after going away, the
// half record from before is dropped, and so is the first line of the new bytes, which may
// start in the middle of a record.

#include "platform/tsdposerial.h"
#include "window/unit1.h"

#include <QComboBox>

namespace tavrena {

void TForm1::Button_connectClick(QObject* /*Sender*/) {
    SdpoSerial1->Device = ComboBox_port->currentText();
    SdpoSerial1->SetActive(true); // raises "Could not open device ..." for the error dialog
    disableConnectControls();
    Conn_mode = "COM";
    beginRecording(QStringLiteral("COM:") + SdpoSerial1->Device);
}

void TForm1::SdpoSerial1RxData(QObject* /*Sender*/) {
    takeSerialBytes(SdpoSerial1->ReadData());
}

void TForm1::SdpoSerial1Reopen(QObject* /*Sender*/) {
    m_lines.restart(Rx_text);
}

void TForm1::takeSerialBytes(QByteArrayView bytes) {
    m_lines.feed(Rx_text, bytes, [this](QByteArrayView line) { Intake_record(line); });
    wakeRefresh(); // a torn line is dropped by the refresh tick
}

} // namespace tavrena
