#pragma once
// Whose datagrams the LAN link takes. The device ID is one byte, so any host on the venue
// network could put times, switches and alerts on the board and sound the tone; the link
// therefore takes records from one sender at a time. Unless told otherwise it is the first
// sender whose datagram passes the device ID filter; no other address is taken while the
// lanes are live, and once they have been grey for kTakeOverAfterGreyMs the next matching
// sender may take over (a device restarted with a new address goes on with no touch).
// --lan-from names the senders instead (no lock then), --lan-from any takes every sender.
// Datagrams of other senders are dropped and counted per address, for the operator's notice
// and standard error. Pure: the caller gives the sender, the time and the lanes' state.
// Limits: kNamedSenders addresses are counted each, the rest together; the link itself
// listens on IPv4, so an IPv6 range of --lan-from matches no sender today. A sender is its
// datagram's source address, which a host on the same network can forge: this keeps out
// strangers that send as themselves, not one that takes the device's address.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace tavrena::lan {

// An IP address in network order; an IPv4 address in its IPv4-mapped IPv6 form
// (::ffff:a.b.c.d), so that both kinds compare and match by the same rule.
struct Address {
    std::array<quint8, 16> bytes{};
    bool operator==(const Address&) const = default;

    bool isIpv4() const;
    // "10.0.0.1", or the canonical IPv6 text ("fe80::1").
    QString text() const;
    // The system's own form: 4 bytes of IPv4 or 16 of IPv6; nothing for any other size.
    static std::optional<Address> fromBytes(QByteArrayView raw);
    // An IPv4 address in dotted decimal, or an IPv6 address (no brackets, no zone; an
    // IPv4-mapped one is refused, as the IPv4 address under another name).
    static std::optional<Address> parse(const QString& text);
};

// The addresses whose first `prefix` bits (of the 128-bit form) equal those of `base`.
struct AddressRange {
    Address base;
    int prefix = 128;
    bool operator==(const AddressRange&) const = default;
    bool contains(const Address& address) const;
};

// "ADDR[/PREFIX]": an IPv4 address with a prefix of 0 to 32, or an IPv6 address with one of
// 0 to 128; no prefix: that one address. Host bits set beside a prefix are refused (a typo
// more likely than meant). Nothing, with the reason in `problem`, when the text is none.
std::optional<AddressRange> parseRange(const QString& text, QString* problem);

// What --lan-from asked for.
struct SenderRule {
    enum class Mode { FirstSender, Listed, Any };
    Mode mode = Mode::FirstSender;
    QList<AddressRange> ranges; // with Listed
    bool operator==(const SenderRule&) const = default;
};

// "any", or "ADDR[/PREFIX][,ADDR[/PREFIX]...]". Nothing, with the reason in `problem`.
std::optional<SenderRule> parseSenderRule(const QString& text, QString* problem);

// How long the lanes stay grey before another sender may take the link over.
inline constexpr qint64 kTakeOverAfterGreyMs = 3000;
// How long the notice stays after the last dropped datagram.
inline constexpr qint64 kNoticeMs = 10000;
// Senders counted one by one; those beyond are counted together and not named.
inline constexpr int kNamedSenders = 16;

class SenderGate {
public:
    explicit SenderGate(SenderRule rule = {});

    struct Admission {
        bool take = false;         // the datagram goes to the board
        bool newHolder = false;    // taken, and its sender now holds the link
        bool newForeign = false;   // dropped, from an address not dropped before and named
        bool firstUnnamed = false; // dropped, the first from beyond the named addresses
    };
    // A datagram that passed the device ID filter, from `from`, at `nowMs` (a monotonic
    // clock). `greyForMs`: how long the lanes have been grey from staleness, or a negative
    // number while records keep them live.
    Admission admit(const Address& from, qint64 nowMs, qint64 greyForMs);

    // The sender whose records are taken (first-sender mode); nothing before the first.
    std::optional<Address> holder() const { return m_holder; }
    const SenderRule& rule() const { return m_rule; }
    quint64 dropped() const { return m_dropped; }
    // Datagrams dropped from `address`; those of the senders beyond the named ones count
    // under none of them.
    quint64 droppedFrom(const Address& address) const;

    // The operator's notice, in the switch line's place: the foreign senders with their
    // counts (the busiest first) and whom records are taken from; empty when nothing was
    // dropped for kNoticeMs.
    QString notice(qint64 nowMs) const;
    // Whether there is a notice now (notice() not empty), without making its text.
    bool hasNotice(qint64 nowMs) const { return m_lastDrop && nowMs - *m_lastDrop < kNoticeMs; }

private:
    struct Foreign {
        Address address;
        quint64 count = 0;
    };
    SenderRule m_rule;
    std::optional<Address> m_holder;
    QList<Foreign> m_foreign; // at most kNamedSenders
    quint64 m_unnamed = 0;
    quint64 m_dropped = 0;
    std::optional<qint64> m_lastDrop;
};

} // namespace tavrena::lan
