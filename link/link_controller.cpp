// The serial link cuts the bytes its port delivers into records at line feeds. When the
// device comes back after going away, the half record from before is dropped, and so is the
// first line of the new bytes, which may start in the middle of a record.
//
// The LAN link listens on the UDP port and takes in the datagrams that carry the chosen
// device ID. A listen that fails leaves the connect controls as they were, so that the
// operator can try again; asked for at start, it is tried again every 2 s and said in the
// switch line's place. Records are taken from the senders the sender gate lets through
// (core/lan_senders.h); what it drops is named in the switch line's place and on standard
// error.

#include "link/link_controller.h"

#include "core/charset.h"
#include "core/device_filter.h"
#include "platform/tludpcomponent.h"
#include "platform/tsdposerial.h"

#include <QTimer>
#include <cstdio>
#include <stdexcept>

namespace tavrena {

LinkController::LinkController(LinkClient& client, QObject* parent)
    : QObject(parent), SdpoSerial1(new TSdpoSerial(this)), LUDP(new TLUDPComponent(this)),
      m_client(client), m_lines(kMaxUnfinishedLine) {
    m_clock.start();
}

LinkController::~LinkController() = default;

void LinkController::showNotice(const QString& notice) {
    m_notice = notice;
    m_client.linkNotice(notice);
}

// The serial link.

void LinkController::openSerial(const QString& port) {
    SdpoSerial1->Device = port;
    SdpoSerial1->SetActive(true); // raises "Could not open device ..." for the error dialog
    m_client.linkClaimed();
    m_mode = Mode::COM;
    m_client.linkOpened(QStringLiteral("COM:") + SdpoSerial1->Device);
}

void LinkController::serialRxData() {
    takeSerialBytes(SdpoSerial1->ReadData());
}

void LinkController::serialReopened() {
    m_lines.restart(Rx_text);
}

void LinkController::takeSerialBytes(QByteArrayView bytes) {
    m_lines.feed(Rx_text, bytes, [this](QByteArrayView line) { m_client.linkRecord(line); });
}

// The LAN link.

void LinkController::requireDeviceId() const {
    // The ID is one byte of a datagram: a text that is no one byte could never match.
    if (!charset::byteOf(m_client.linkDeviceId()))
        throw std::runtime_error("Device ID must be one character");
}

bool LinkController::listen(QString* failure) {
    m_listenFailure = failure;
    const bool listening = LUDP->Listen(LUDP->Port, QString::fromLatin1(kUdpInterface));
    m_listenFailure = nullptr;
    return listening;
}

void LinkController::listening() {
    m_client.linkClaimed();
    m_mode = Mode::ETH;
    // A recording names only a link that takes records in.
    m_client.linkOpened(
        QStringLiteral("LAN:%1,id=%2").arg(LUDP->Port).arg(m_client.linkDeviceId()));
}

void LinkController::listenLan() {
    requireDeviceId();
    // A failure has been shown as information by now.
    if (listen(nullptr))
        listening();
}

void LinkController::listenLanAtStart() {
    requireDeviceId();
    QString failure;
    if (listen(&failure)) {
        if (!m_notice.isEmpty()) {
            std::fprintf(stderr, "tavrena: listening on UDP port %u\n", unsigned(LUDP->Port));
            showNotice(QString());
        }
        listening();
        return;
    }
    // Once on standard error for each new reason, not at every attempt.
    if (failure != m_lanFailure)
        std::fprintf(stderr, "tavrena: cannot listen on UDP port %u: %s; trying again every %d s\n",
                     unsigned(LUDP->Port), failure.toLocal8Bit().constData(), kLinkRetryMs / 1000);
    m_lanFailure = failure;
    showNotice(QStringLiteral("Nelze poslouchat na UDP portu %1 (%2), zkouším znovu každé %3 s")
                   .arg(LUDP->Port)
                   .arg(failure)
                   .arg(kLinkRetryMs / 1000));
    // One link a run: while the board waits for its port, the other link stays closed.
    m_client.linkClaimed();
    if (!m_lanRetry) {
        m_lanRetry = new QTimer(this);
        m_lanRetry->setSingleShot(true);
        m_lanRetry->setInterval(kLinkRetryMs);
        connect(m_lanRetry, &QTimer::timeout, this,
                [this] { m_client.linkGuarded([this] { listenLanAtStart(); }); });
    }
    m_lanRetry->start();
}

void LinkController::lanReceive(TLSocket* socket) {
    m_datagram.clear();
    if (socket->GetMessage(m_datagram, &m_sender) <= 0)
        return;
    takeDatagram(m_datagram, lan::Address::fromBytes(m_sender).value_or(lan::Address{}));
}

void LinkController::lanError(const QString& message) {
    // A listen tried again by itself reports in the switch line's place, not in a dialog.
    if (m_listenFailure) {
        *m_listenFailure = message;
        return;
    }
    m_client.linkInformation(message);
}

void LinkController::takeDatagram(const QByteArray& datagram, const lan::Address& sender) {
    if (!deviceIdMatches(datagram, m_client.linkDeviceId()))
        return;
    const qint64 now = m_clock.elapsed();
    const qint64 greyFor = m_client.linkLanesGrey() && m_greySince >= 0 ? now - m_greySince : -1;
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
        m_client.linkRecord(datagram);
}

void LinkController::setLanSenders(const lan::SenderRule& rule) {
    m_senders = lan::SenderGate(rule);
}

void LinkController::watchLanSenders() {
    const qint64 now = m_clock.elapsed();
    if (!m_client.linkLanesGrey())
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
        showNotice(notice);
    }
}

// Both links.

void LinkController::refreshTick() {
    // A cable pulled from a port that stays present says nothing: a line that has had no
    // byte for as long as the lanes take to turn grey is dropped, so that the first bytes
    // after the cable is back are not glued to its torn half.
    if (m_mode == Mode::COM)
        m_lines.dropIfQuiet(Rx_text);
    watchLanSenders();
}

bool LinkController::release() {
    // Making the port inactive a second time does nothing, so a repeated request cannot
    // close it twice.
    if (m_mode == Mode::COM)
        SdpoSerial1->SetActive(false);
    if (m_mode != Mode::ETH || !LUDP->Connected())
        return false;
    LUDP->Disconnect();
    return true;
}

} // namespace tavrena
