// What the links hand the board and ask of it: the one way a record enters the scoreboard,
// shared by the serial and the LAN link, the connect controls and the recording when a link
// opens, and the link's notice in the switch line's place.

#include "record/recorder.h"
#include "window/error_dialog.h"
#include "window/event_view.h"
#include "window/unit1.h"

#include <QComboBox>
#include <QPushButton>

namespace tavrena {

void TForm1::Intake_record(QByteArrayView R, qint64 arrivedNs) {
    if (m_recorder)
        m_recorder->take(R, arrivedNs);
    m_document.take(R);
    if (m_event)
        m_event->take(R);
    wakeRefresh();
    wakeAlert();
}

void TForm1::linkRecord(QByteArrayView record, qint64 arrivedNs) {
    Intake_record(record, arrivedNs);
}

void TForm1::linkControls(Controls usable) {
    disableConnectControls();
    if (usable == Controls::All || usable == Controls::SerialPort) {
        ComboBox_port->setEnabled(true);
        Button_connect->setEnabled(true);
    }
    if (usable == Controls::All || usable == Controls::DeviceId)
        ComboBox_ID->setEnabled(true);
    if (usable == Controls::All)
        Button_connect_Eth->setEnabled(true);
}

void TForm1::linkStatus(const link::Status& status) {
    m_document.setLink(
        {link::kindName(status.kind), link::stateName(status.state), link::notice(status)});
    wakeRefresh(); // handed to the page with the next refresh tick
}

void TForm1::linkOpened(const QString& name) {
    beginRecording(name);
}

void TForm1::linkNotice(const QString& notice) {
    m_linkNotice = notice;
    m_document.setLinkNotice(m_toneNotice.isEmpty() ? notice : m_toneNotice);
    wakeRefresh(); // shown from the next refresh tick on
}

void TForm1::linkInformation(const QString& message) {
    showInformation(message);
}

QString TForm1::linkDeviceId() const {
    return ComboBox_ID->currentText();
}

bool TForm1::linkLanesGrey() const {
    return board().alertHeld();
}

void TForm1::linkGuarded(const std::function<void()>& step) {
    guarded(step);
}

} // namespace tavrena
