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
//
// While no record has come for about a second (or none since the link opened), the switch
// line's place says what the link is doing: the port open and silent, bytes that make no
// record, the device gone, datagrams with another ID; standard error gets one line per new
// state. Until the first record the operator may correct the port or the ID in place.

#include "link/link_controller.h"

#include "core/charset.h"
#include "core/device_filter.h"
#include "core/status_record.h"
#include "platform/platform_error.h"
#include "platform/tludpcomponent.h"
#include "platform/tsdposerial.h"

#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace tavrena {

namespace {
// No record for this long: the lanes are grey (the 102nd refresh tick).
constexpr qint64 kGreyMs = 1020;
// Bytes for this long without a record line: the speed or the device is wrong. Datagrams of
// another ID are named for as long after the last one.
constexpr qint64 kNoRecordMs = 2000;
// The state is worked out every this many refresh ticks.
constexpr int kStatusTicks = 10;
// The last record, byte or datagram of another ID this long ago: every state that follows
// from it by time alone (grey, a wrong speed, bytes or another ID that stopped) has been said.
constexpr qint64 kSettleMs = kNoRecordMs + 1000;
// Set while the serial port asked for at start is tried (on the window's thread, within one
// call): its failure keeps the port waited for instead of ending the link.
bool retryingAtStart = false;
} // namespace

LinkController::LinkController(LinkClient& client, QObject* parent)
    : QObject(parent), SdpoSerial1(new TSdpoSerial(this)), LUDP(new TLUDPComponent(this)),
      m_client(client), m_lines(kMaxUnfinishedLine) {
    m_clock.start();
}

LinkController::~LinkController() = default;

void LinkController::updateNotice() {
    // The sender gate's notice names strangers even while records come; the link's own
    // state only while the lanes are grey.
    const QString notice = m_senderNotice.isEmpty() ? m_statusNotice : m_senderNotice;
    if (notice == m_notice)
        return;
    m_notice = notice;
    m_client.linkNotice(notice);
}

void LinkController::setStatus(const link::Status& status) {
    if (status == m_status)
        return;
    const bool newState = status.state != m_status.state || status.kind != m_status.kind ||
                          (status.state == link::State::Waiting && status.heard != m_status.heard);
    const bool wasNotice = !link::notice(m_status).isEmpty();
    m_status = status;
    // Once on standard error for each new state; records coming in only after a notice.
    if (newState && (status.state != link::State::Live || wasNotice)) {
        const QString line = link::logLine(status);
        if (!line.isEmpty())
            std::fprintf(stderr, "tavrena: %s\n", line.toLocal8Bit().constData());
    }
    m_statusNotice = link::notice(status);
    updateNotice();
    m_client.linkStatus(status);
}

link::Status LinkController::currentStatus(qint64 now) const {
    link::Status s;
    if (m_waiting || m_mode == Mode::None)
        return m_waiting ? m_status : s;
    const bool grey = !m_recordSeen || now - m_lastRecordAt >= kGreyMs;
    if (m_mode == Mode::COM) {
        s.kind = link::Kind::Serial;
        s.port = serialDevicePath(SdpoSerial1->Device);
        if (!grey)
            s.state = link::State::Live;
        else if (SdpoSerial1->Active() && !SdpoSerial1->portOpen())
            s.state = link::State::Gone;
        else if (m_bytesAt >= 0 && now - m_bytesAt >= kNoRecordMs)
            s.state = link::State::NoRecord;
        else
            s.state = link::State::Silent;
        return s;
    }
    s.kind = link::Kind::Lan;
    s.port = QString::number(LUDP->Port);
    s.id = m_client.linkDeviceId();
    if (!grey) {
        s.state = link::State::Live;
    } else if (m_otherAt >= 0 && now - m_otherAt < kNoRecordMs) {
        s.state = link::State::OtherId;
        s.heard = charset::text(QByteArray(1, m_otherId));
        s.sender = m_otherSender.text();
    } else {
        s.state = link::State::Silent;
    }
    return s;
}

void LinkController::noteRecord() {
    m_lastRecordAt = m_clock.elapsed();
    m_bytesAt = -1;
    if (m_recordSeen) {
        // A record after grey gives the place back at once, not at the next look.
        if (m_status.state != link::State::Live)
            setStatus(currentStatus(m_lastRecordAt));
        return;
    }
    // The first record: the link is as it should be, and the controls go off for good.
    m_recordSeen = true;
    m_client.linkControls(LinkClient::Controls::None);
    setStatus(currentStatus(m_lastRecordAt));
}

void LinkController::noteBytes() {
    m_lastByteAt = m_clock.elapsed();
    if (m_bytesAt < 0)
        m_bytesAt = m_lastByteAt;
}

void LinkController::retryLater(QTimer*& timer, const std::function<void()>& step) {
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(kLinkRetryMs);
        connect(timer, &QTimer::timeout, this, [this, step] { m_client.linkGuarded(step); });
    }
    timer->start();
}

// The serial link.

void LinkController::openSerial(const QString& port) {
    if (m_serialRetry)
        m_serialRetry->stop();
    m_waiting = false;
    // A port that has given no record is let go for the one typed now.
    if (m_mode == Mode::COM) {
        SdpoSerial1->SetActive(false);
        Rx_text.clear();
        m_lines = LineAssembler(kMaxUnfinishedLine);
        m_mode = Mode::None;
    }
    SdpoSerial1->Device = port;
    try {
        SdpoSerial1->SetActive(true); // raises "Could not open device ..." for the error dialog
    } catch (const PlatformError&) {
        // Tried again at start, the port stays waited for; refused at a click, no link.
        if (!retryingAtStart) {
            setStatus({});
            m_client.linkControls(LinkClient::Controls::All);
        }
        throw;
    }
    m_mode = Mode::COM;
    m_bytesAt = m_lastByteAt = -1;
    m_client.linkControls(LinkClient::Controls::SerialPort);
    m_client.linkOpened(QStringLiteral("COM:") + SdpoSerial1->Device);
    setStatus(currentStatus(m_clock.elapsed()));
}

void LinkController::openSerialAtStart(const QString& port) {
    retryingAtStart = true;
    try {
        openSerial(port);
        retryingAtStart = false;
    } catch (const PlatformError&) {
        retryingAtStart = false;
        // No dialog over a board nobody watches: the notice, and the port tried again.
        link::Status s;
        s.kind = link::Kind::Serial;
        s.state = link::State::Waiting;
        s.port = serialDevicePath(port);
        s.heard = SdpoSerial1->openFailure();
        m_waiting = true;
        setStatus(s);
        m_client.linkControls(LinkClient::Controls::SerialPort);
        retryLater(m_serialRetry, [this, port] { openSerialAtStart(port); });
    }
}

void LinkController::serialRxData() {
    const QByteArray bytes = SdpoSerial1->ReadData();
    if (!bytes.isEmpty())
        noteBytes();
    takeSerialBytes(bytes);
}

void LinkController::serialReopened() {
    m_lines.restart(Rx_text);
}

void LinkController::takeSerialBytes(QByteArrayView bytes) {
    m_lines.feed(Rx_text, bytes, [this](QByteArrayView line) {
        const char lane = status::laneLetter(line);
        if (lane == 'A' || lane == 'B')
            noteRecord();
        m_client.linkRecord(line, -1);
    });
}

// The LAN link.

bool LinkController::deviceIdUsable() const {
    // The ID is one byte of a datagram: a text that is no one byte could never match.
    if (charset::byteOf(m_client.linkDeviceId()))
        return true;
    m_client.linkInformation(QStringLiteral("Device ID must be one character."));
    return false;
}

bool LinkController::listen(QString* failure) {
    m_listenFailure = failure;
    const bool listening = LUDP->Listen(LUDP->Port, QString::fromLatin1(kUdpInterface));
    m_listenFailure = nullptr;
    return listening;
}

void LinkController::listening() {
    m_waiting = false;
    m_mode = Mode::ETH;
    m_otherAt = -1;
    m_client.linkControls(LinkClient::Controls::DeviceId);
    // A recording names only a link that takes records in.
    m_client.linkOpened(
        QStringLiteral("LAN:%1,id=%2").arg(LUDP->Port).arg(m_client.linkDeviceId()));
    setStatus(currentStatus(m_clock.elapsed()));
}

void LinkController::listenLan() {
    // A failure has been shown as information by now.
    if (deviceIdUsable() && listen(nullptr))
        listening();
}

void LinkController::listenLanAtStart() {
    if (!deviceIdUsable())
        return;
    QString failure;
    if (listen(&failure)) {
        if (m_waiting)
            std::fprintf(stderr, "tavrena: listening on UDP port %u\n", unsigned(LUDP->Port));
        listening();
        return;
    }
    link::Status s;
    s.kind = link::Kind::Lan;
    s.state = link::State::Waiting;
    s.port = QString::number(LUDP->Port);
    s.heard = failure;
    m_waiting = true;
    setStatus(s);
    // One link a run: while the board waits for its port, the other link stays closed.
    m_client.linkControls(LinkClient::Controls::None);
    retryLater(m_lanRetry, [this] { listenLanAtStart(); });
}

void LinkController::lanReceive(TLSocket* socket) {
    m_datagram.clear();
    qint64 arrivedNs = -1;
    if (socket->GetMessage(m_datagram, &m_sender, &arrivedNs) <= 0)
        return;
    takeDatagram(m_datagram, lan::Address::fromBytes(m_sender).value_or(lan::Address{}), arrivedNs);
}

void LinkController::lanError(const QString& message) {
    // A listen tried again by itself reports in the switch line's place, not in a dialog.
    if (m_listenFailure) {
        *m_listenFailure = message;
        return;
    }
    m_client.linkInformation(message);
}

void LinkController::takeDatagram(const QByteArray& datagram, const lan::Address& sender,
                                  qint64 arrivedNs) {
    if (!deviceIdMatches(datagram, m_client.linkDeviceId())) {
        if (const auto id = status::deviceId(datagram)) {
            m_otherAt = m_clock.elapsed();
            m_otherId = *id;
            m_otherSender = sender;
        }
        return;
    }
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
    if (a.take) {
        noteRecord();
        m_client.linkRecord(datagram, arrivedNs);
    }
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
        updateNotice();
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
    if (++m_ticks < kStatusTicks)
        return;
    m_ticks = 0;
    const qint64 now = m_clock.elapsed();
    // Bytes that stopped coming are no longer a wrong speed.
    if (m_bytesAt >= 0 && now - m_lastByteAt >= kNoRecordMs)
        m_bytesAt = -1;
    setStatus(currentStatus(now));
}

bool LinkController::settled() const {
    const qint64 now = m_clock.elapsed();
    const qint64 last = std::max({m_lastRecordAt, m_lastByteAt, m_otherAt});
    return m_senderNotice.isEmpty() && (last < 0 || now - last >= kSettleMs) &&
           currentStatus(now) == m_status;
}

bool LinkController::release() {
    if (m_serialRetry)
        m_serialRetry->stop();
    if (m_lanRetry)
        m_lanRetry->stop();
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
