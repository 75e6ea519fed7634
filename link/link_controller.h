#pragma once
// The board's links behind one object: the serial port and the LAN socket, the serial line's
// unfinished bytes and their assembly into records, the LAN link's device ID check and sender
// gate, the listen asked for at start and tried again until it works, and which link is open.
// It owns the two components; the window hands it the operator's choices and its handlers'
// events, and takes records, notices and messages back through LinkClient. It knows no
// widget: Qt Core, the platform's components and the core's pieces only.
//
// A link type of its own is a value of Mode, its component in the platform layer (with a
// half for each system), its open, take and release here, and its start option in
// core/start_options; the window only names its button, if it has one.
//
// Limits: one link open a run, chosen once; receives only. A record is handed on while its
// bytes are being taken; nothing is queued.

#include "core/lan_senders.h"
#include "core/line_assembly.h"
#include "core/link_status.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>

class QTimer;

namespace tavrena {

class TSdpoSerial;
class TLUDPComponent;
class TLSocket;

// What the links ask of the board they feed, and what they hand it.
class LinkClient {
public:
    // A record from either link, in the order its bytes came; its last byte came at
    // `arrivedNs` on std::chrono::steady_clock (-1: just now).
    virtual void linkRecord(QByteArrayView record, qint64 arrivedNs) = 0;
    // Which connect controls the operator may use: all of them before any link; none once a
    // link has given a record, or while the LAN link waits for its port; the port's box and
    // button while a serial link has given none (a click opens the port typed instead); the
    // ID's box while the LAN link has taken none (its text is the filter).
    enum class Controls { All, None, SerialPort, DeviceId };
    virtual void linkControls(Controls usable) = 0;
    // A link is open and takes records: a recording names it as `name` ("COM:/dev/ttyUSB0",
    // "LAN:8654,id=3").
    virtual void linkOpened(const QString& name) = 0;
    // The text for the switch line's place; empty gives the place back to the switch line.
    virtual void linkNotice(const QString& notice) = 0;
    // What the link is doing, for the web feed; at every change.
    virtual void linkStatus(const link::Status& status) = 0;
    // A message the operator answers with OK (a listen refused at a click).
    virtual void linkInformation(const QString& message) = 0;
    // The LAN link's device ID as the operator has it now; read for every datagram.
    virtual QString linkDeviceId() const = 0;
    // True from the lanes turning grey until the next record.
    virtual bool linkLanesGrey() const = 0;
    // Runs a step the links start by themselves (a listen tried again) so that nothing it
    // throws crosses the event loop.
    virtual void linkGuarded(const std::function<void()>& step) = 0;

protected:
    ~LinkClient() = default;
};

// A link asked for at start and refused is tried again this often.
inline constexpr int kLinkRetryMs = 2000;
// The LAN link listens on every local IPv4 address.
inline constexpr char kUdpInterface[] = "0.0.0.0";

class LinkController : public QObject {
    Q_OBJECT
public:
    // Which link is open: none yet, the serial port, or the LAN socket.
    enum class Mode { None, COM, ETH };
    Q_ENUM(Mode)

    explicit LinkController(LinkClient& client, QObject* parent = nullptr);
    ~LinkController() override;

    // The components, made and owned here.
    TSdpoSerial* const SdpoSerial1; // the serial port (9600 8N1)
    TLUDPComponent* const LUDP;     // the UDP socket on the LAN port
    // The serial link's unfinished line.
    QByteArray Rx_text;

    Mode Conn_mode() const { return m_mode; }

    // The serial link: opens `port` (PlatformError "Could not open device ..." when it
    // cannot); while an open port has given no record, closes it first and opens `port`
    // instead. Asked for at start, a port that cannot be opened is said in the switch line's
    // place and on standard error and tried again every 2 s, with no dialog. Its bytes, as
    // the component reports them; its device back after going away.
    void openSerial(const QString& port);
    void openSerialAtStart(const QString& port);
    void serialRxData();
    void serialReopened();
    // The line assembly of one read of serial bytes.
    void takeSerialBytes(QByteArrayView bytes);

    // The LAN link: one listen, whose failure the client shows as information, and the
    // listen asked for at start, whose failure is said in the switch line's place and on
    // standard error and tried again until it works. Both throw when the device ID can be no
    // byte of a datagram, which is said as information instead.
    void listenLan();
    void listenLanAtStart();
    // A datagram waits on the socket; the socket layer failed with `message`.
    void lanReceive(TLSocket* socket);
    void lanError(const QString& message);
    // The handling of one datagram read, from `sender` (left out: all from ::, one sender),
    // that arrived at `arrivedNs` (std::chrono::steady_clock; -1: just now).
    void takeDatagram(const QByteArray& datagram, const lan::Address& sender = {},
                      qint64 arrivedNs = -1);
    // Whose datagrams the LAN link takes; set before it listens.
    void setLanSenders(const lan::SenderRule& rule);
    const lan::SenderGate& lanSenders() const { return m_senders; }
    // The last datagram read, taken in or not.
    const QByteArray& lastDatagram() const { return m_datagram; }

    // Every refresh tick, after the board's: drops a serial line quiet for as long as the
    // lanes take to turn grey, follows the staleness for the sender gate's notice, and says
    // what the link is doing while no record has come for about a second (or none yet).
    void refreshTick();
    const link::Status& status() const { return m_status; }
    // True when what the link says can change only with an event (a byte, a datagram, the
    // device going away or back, a listen tried again): nothing has come for a few seconds,
    // the senders' notice is gone and the state said is the state now. The refresh may
    // sleep then, with the notice shown.
    bool settled() const;

    // Lets the open link go at a close request: the serial port is closed at once, the LAN
    // socket too. True when the socket was open, so the window waits one quit interval.
    bool release();

private:
    bool deviceIdUsable() const;
    void noteRecord();
    void noteBytes();
    link::Status currentStatus(qint64 now) const;
    void setStatus(const link::Status& status);
    void updateNotice();
    void retryLater(QTimer*& timer, const std::function<void()>& step);
    bool listen(QString* failure);
    void listening();
    void watchLanSenders();

    LinkClient& m_client;
    Mode m_mode = Mode::None;
    LineAssembler m_lines;
    QByteArray m_datagram; // the LAN link's last datagram
    QByteArray m_sender;   // and its sender's address, as the system gave it
    lan::SenderGate m_senders;
    QElapsedTimer m_clock;       // the LAN link's times: since the links were made
    qint64 m_greySince = -1;     // when the lanes turned grey from staleness; -1 while live
    QString m_notice;            // the text last put in the switch line's place
    link::Status m_status;       // what the link is doing, as last said
    QString m_statusNotice;      // and its notice
    bool m_waiting = false;      // a link asked for at start waits for its port
    bool m_recordSeen = false;   // a record has come since the link opened
    qint64 m_lastRecordAt = -1;  // when the last record came (m_clock)
    qint64 m_bytesAt = -1;       // serial: the first byte since the last record; -1: none
    qint64 m_lastByteAt = -1;    // serial: the last byte
    qint64 m_otherAt = -1;       // LAN: the last datagram with another ID
    char m_otherId = 0;          // and its ID
    lan::Address m_otherSender;  // and its sender
    int m_ticks = 0;             // refresh ticks, for the status's pace
    QString m_senderNotice;      // the sender gate's notice as last put there
    qint64 m_senderNoticeAt = 0; // when it was last made (m_clock)
    static constexpr qint64 kSenderNoticeRefreshMs = 1000; // its counts at most this often
    QString* m_listenFailure = nullptr; // set while a listen's failure is collected
    QTimer* m_lanRetry = nullptr;
    QTimer* m_serialRetry = nullptr;
};

} // namespace tavrena
