// The LAN link: listening on the UDP port, taking in the datagrams that carry the chosen
// device ID, and reporting failures of the socket layer. A listen that fails leaves the
// connect controls as they were, so that the operator can try again; started with --lan,
// the board tries again by itself every 2 s and says so in the switch line's place. Records
// are taken from the senders the sender gate lets through (core/lan_senders.h); what it
// drops is named in the switch line's place and on standard error.

#include "core/charset.h"
#include "core/device_filter.h"
#include "platform/tludpcomponent.h"
#include "window/constants.h"
#include "window/error_dialog.h"
#include "window/unit1.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <stdexcept>

namespace tavrena {

void TForm1::requireDeviceId() const {
    // The ID is one byte of a datagram: a text that is no one byte could never match.
    if (!charset::byteOf(ComboBox_ID->currentText()))
        throw std::runtime_error("Device ID must be one character");
}

bool TForm1::listenLan(QString* failure) {
    m_listenFailure = failure;
    const bool listening = LUDP->Listen(LUDP->Port, QString::fromLatin1(kUdpInterface));
    m_listenFailure = nullptr;
    return listening;
}

void TForm1::lanListening() {
    disableConnectControls();
    Conn_mode = "ETH";
    // A recording names only a link that takes records in.
    beginRecording(QStringLiteral("LAN:%1,id=%2").arg(LUDP->Port).arg(ComboBox_ID->currentText()));
}

void TForm1::Button_connect_EthClick(QObject* /*Sender*/) {
    requireDeviceId();
    // A failure has been shown in the "Information" dialog by now.
    if (listenLan(nullptr))
        lanListening();
}

void TForm1::listenAtStart() {
    requireDeviceId();
    QString failure;
    if (listenLan(&failure)) {
        if (!m_board.linkNotice().isEmpty()) {
            std::fprintf(stderr, "tavrena: listening on UDP port %u\n", unsigned(LUDP->Port));
            paint(m_board.setLinkNotice(QString()));
            wakeRefresh();
        }
        lanListening();
        return;
    }
    // Once on standard error for each new reason, not at every attempt.
    if (failure != m_lanFailure)
        std::fprintf(stderr, "tavrena: cannot listen on UDP port %u: %s; trying again every %d s\n",
                     unsigned(LUDP->Port), failure.toLocal8Bit().constData(), kLanRetryMs / 1000);
    m_lanFailure = failure;
    wakeRefresh();
    paint(m_board.setLinkNotice(
        QStringLiteral("Nelze poslouchat na UDP portu %1 (%2), zkouším znovu každé %3 s")
            .arg(LUDP->Port)
            .arg(failure)
            .arg(kLanRetryMs / 1000)));
    // One link a run: while the board waits for its port, the other link stays closed.
    disableConnectControls();
    if (!m_lanRetry) {
        m_lanRetry = new QTimer(this);
        m_lanRetry->setSingleShot(true);
        m_lanRetry->setInterval(kLanRetryMs);
        connect(m_lanRetry, &QTimer::timeout, this,
                [this] { guarded([this] { listenAtStart(); }); });
    }
    m_lanRetry->start();
}

void TForm1::LUDPReceive(TLSocket* aSocket) {
    m_datagram.clear();
    if (aSocket->GetMessage(m_datagram, &m_sender) <= 0)
        return;
    takeDatagram(m_datagram, lan::Address::fromBytes(m_sender).value_or(lan::Address{}));
}

void TForm1::takeDatagram(const QByteArray& datagram, const lan::Address& sender) {
    if (!deviceIdMatches(datagram, ComboBox_ID->currentText()))
        return;
    // Taken or dropped, it may change the board or the notice.
    wakeRefresh();
    const qint64 now = m_clock.elapsed();
    const qint64 greyFor = m_board.alertHeld() && m_greySince >= 0 ? now - m_greySince : -1;
    const lan::SenderGate::Admission a = m_senders.admit(sender, now, greyFor);
    // Standard error names each sender once: who holds the link, and each one dropped.
    if (a.newHolder)
        std::fprintf(stderr, "tavrena: LAN records taken from %s\n",
                     sender.text().toLocal8Bit().constData());
    if (a.newForeign)
        std::fprintf(stderr, "tavrena: LAN datagrams from %s dropped: %s\n",
                     sender.text().toLocal8Bit().constData(),
                     m_senders.rule().mode == lan::SenderRule::Mode::Listed
                         ? "not a sender --lan-from names"
                         : qPrintable(QStringLiteral("records are taken from %1 (--lan-from "
                                                     "names the senders)")
                                          .arg(m_senders.holder()->text())));
    if (a.firstUnnamed)
        std::fprintf(stderr,
                     "tavrena: LAN datagrams dropped from more than %d addresses; "
                     "further ones are counted, not named\n",
                     lan::kNamedSenders);
    if (a.take)
        Intake_record(datagram);
}

void TForm1::setLanSenders(const lan::SenderRule& rule) {
    m_senders = lan::SenderGate(rule);
}

void TForm1::watchLanSenders() {
    const qint64 now = m_clock.elapsed();
    if (!m_board.alertHeld())
        m_greySince = -1;
    else if (m_greySince < 0)
        m_greySince = now;
    // The notice shows and goes at once; its counts are made anew at most once a second, so
    // that a flood of strangers costs the tick, repaints the line and sends the page a picture
    // no more often.
    const bool due = m_senders.hasNotice(now);
    if (due == !m_senderNotice.isEmpty() &&
        (!due || now - m_senderNoticeAt < kSenderNoticeRefreshMs))
        return;
    m_senderNoticeAt = now;
    const QString notice = m_senders.notice(now);
    if (notice != m_senderNotice) {
        m_senderNotice = notice;
        paint(m_board.setLinkNotice(notice));
    }
}

void TForm1::LUDPError(const QString& msg, TLSocket* /*aSocket*/) {
    // A listen tried again by itself reports in the switch line's place, not in a dialog.
    if (m_listenFailure) {
        *m_listenFailure = msg;
        return;
    }
    showInformation(msg);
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
