// The serial link's handlers: what they do is the link controller's.

#include "window/unit1.h"

#include <QComboBox>

namespace tavrena {

void TForm1::Button_connectClick(QObject* /*Sender*/) {
    Links->openSerial(ComboBox_port->currentText());
}

void TForm1::SdpoSerial1RxData(QObject* /*Sender*/) {
    Links->serialRxData();
    wakeRefresh(); // a torn line is dropped by the refresh tick
}

void TForm1::SdpoSerial1Reopen(QObject* /*Sender*/) {
    Links->serialReopened();
    wakeRefresh(); // which says the device is back
}

} // namespace tavrena
