/*
 * Decides whose data is taken from the LAN and counts what is dropped. Addresses of both families
 * are held as 16 bytes, so comparing and range matching need only one set of code.
 * parseSenderRule() turns the option text into ranges, and admit() tests each sender against them,
 * or against the present holder when the first sender keeps the link. What admit() refuses is
 * counted by address up to a limit and in one sum beyond it, and droppedFrom() and notice() read
 * those counts.
 */
#include "core/lan_senders.h"
#include "core/decimal_text.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace tavrena::lan {

namespace {

// The IPv4-mapped form of IPv6: ten zero bytes and two of 0xff, which leaves the last four for the
// IPv4 address.
constexpr std::array<quint8, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Hex groups of an IPv6 address, the last of which may be a dotted IPv4 address, into
// `out` from its start; the number of bytes written, or -1.
int ipv6Groups(QStringView text, quint8* out, int room) {
    // Empty text is valid here: it is what stands beside a "::" at the start or end of an address.
    if (text.isEmpty())
        return 0;
    int written = 0;
    const QList<QStringView> groups = text.split(u':');
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const QStringView g = groups[i];
        if (i + 1 == groups.size() && g.contains(u'.')) {
            if (written + 4 > room || !ipv4Bytes(g, out + written))
                return -1;
            return written + 4;
        }
        bool ok = false;
        // A longer group is refused before toUInt() could read it, because only its low 16 bits
        // would fit the two bytes below. An empty group fails the conversion.
        const uint value = g.size() <= 4 ? g.toUInt(&ok, 16) : 0;
        if (!ok || written + 2 > room)
            return -1;
        // High byte first, as in network order: 1f2e becomes 0x1f, 0x2e.
        out[written++] = quint8(value >> 8);
        out[written++] = quint8(value & 0xff);
    }
    return written;
}

} // namespace

bool Address::isIpv4() const {
    return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin());
}

QString Address::text() const {
    if (isIpv4())
        return QStringLiteral("%1.%2.%3.%4")
            .arg(bytes[12])
            .arg(bytes[13])
            .arg(bytes[14])
            .arg(bytes[15]);
    QStringList groups;
    for (int i = 0; i < 16; i += 2)
        groups << QString::number((bytes[i] << 8) | bytes[i + 1], 16);
    // Qt's URL host writes the canonical short form (RFC 5952).
    return QUrl(QStringLiteral("http://[") + groups.join(u':') + QStringLiteral("]/")).host();
}

std::optional<Address> Address::fromBytes(QByteArrayView raw) {
    Address a;
    if (raw.size() == 4) {
        std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), a.bytes.begin());
        std::copy(raw.begin(), raw.end(), a.bytes.begin() + 12);
        return a;
    }
    if (raw.size() == 16) {
        std::copy(raw.begin(), raw.end(), a.bytes.begin());
        return a;
    }
    return std::nullopt;
}

std::optional<Address> Address::parse(const QString& text) {
    Address a;
    if (!text.contains(u':')) {
        std::copy(kMappedPrefix.begin(), kMappedPrefix.end(), a.bytes.begin());
        if (!ipv4Bytes(text, a.bytes.data() + 12))
            return std::nullopt;
        return a;
    }
    // Qt checks the form strictly; the bytes are read from its canonical text.
    if (text.contains(u'%') || text.contains(u'[') || text.contains(u']'))
        return std::nullopt;
    // The characters refused above would carry a zone or close the brackets early; what is left
    // can only be read as the host between them.
    const QUrl url(QStringLiteral("http://[") + text + QStringLiteral("]/"), QUrl::StrictMode);
    const QString host = url.host();
    if (!url.isValid() || !host.contains(u':'))
        return std::nullopt;
    const qsizetype gap = host.indexOf(QStringLiteral("::"));
    std::array<quint8, 16> head{};
    std::array<quint8, 16> tail{};
    int headSize = 0;
    int tailSize = 0;
    if (gap < 0) {
        headSize = ipv6Groups(host, head.data(), 16);
        if (headSize != 16)
            return std::nullopt;
    } else {
        // Each side may fill 14 bytes at most, and so may both together, because the "::" stands
        // for at least one group of two bytes.
        headSize = ipv6Groups(QStringView(host).left(gap), head.data(), 14);
        tailSize = ipv6Groups(QStringView(host).mid(gap + 2), tail.data(), 14);
        if (headSize < 0 || tailSize < 0 || headSize + tailSize > 14)
            return std::nullopt;
    }
    // The head goes to the front and the tail to the very end. With two bytes on each side, bytes
    // 2 to 13 are not written, so this relies on a new Address starting out as zeros.
    std::copy_n(head.begin(), headSize, a.bytes.begin());
    std::copy_n(tail.begin(), tailSize, a.bytes.end() - tailSize);
    // A mapped address written with colons is refused, since parseRange() would take it for IPv4
    // and count its prefix out of 32 instead of 128.
    if (a.isIpv4())
        return std::nullopt;
    return a;
}

bool AddressRange::contains(const Address& address) const {
    // An IPv6 range holds no IPv4 address, though ::/0 spans their mapped form.
    if (address.isIpv4() != (prefix >= 96 && base.isIpv4()))
        return false;
    // The prefix counts over all 16 bytes, so an IPv4 prefix of 20 is stored as 116: 14 whole
    // bytes must be equal, then the mask 0xf0 compares the upper four bits of byte 14.
    const int whole = prefix / 8;
    if (!std::equal(base.bytes.begin(), base.bytes.begin() + whole, address.bytes.begin()))
        return false;
    const int bits = prefix % 8;
    // This return must come before the bytes are indexed: with a prefix of 128, whole is 16, one
    // past the last byte.
    if (bits == 0)
        return true;
    const quint8 mask = quint8(0xff << (8 - bits));
    return (base.bytes[whole] & mask) == (address.bytes[whole] & mask);
}

// problem must point to a string; it is written only when nothing is returned.
std::optional<AddressRange> parseRange(const QString& text, QString* problem) {
    const qsizetype slash = text.indexOf(u'/');
    const QString addressText = slash < 0 ? text : text.left(slash);
    const std::optional<Address> address = Address::parse(addressText);
    if (!address) {
        *problem = QStringLiteral("\"%1\" is no IPv4 or IPv6 address").arg(addressText);
        return std::nullopt;
    }
    const int most = address->isIpv4() ? 32 : 128;
    int prefix = most;
    if (slash >= 0) {
        // A slash with nothing after it gives -1 and is refused, not read as a missing prefix.
        prefix = decimalNumber(QStringView(text).mid(slash + 1), 3);
        if (prefix < 0 || prefix > most) {
            *problem = QStringLiteral("the prefix of \"%1\" is no number from 0 to %2")
                           .arg(text)
                           .arg(most);
            return std::nullopt;
        }
    }
    AddressRange range{*address, prefix + (address->isIpv4() ? 96 : 0)};
    // Clears all bits after the prefix in a copy; for an IPv4 prefix of 24, stored as 120, that is
    // the last byte. If the copy differs, the text named an address inside the range instead of
    // its start, and the message offers the start.
    AddressRange cleared = range;
    for (int bit = range.prefix; bit < 128; ++bit)
        cleared.base.bytes[bit / 8] &= quint8(~(0x80 >> (bit % 8)));
    if (cleared.base != range.base) {
        *problem = QStringLiteral("\"%1\" has bits set beyond its prefix (the range is %2/%3)")
                       .arg(text, cleared.base.text())
                       .arg(prefix);
        return std::nullopt;
    }
    return range;
}

std::optional<SenderRule> parseSenderRule(const QString& text, QString* problem) {
    // The word counts only as the whole text; inside a list it is read as an address and refused.
    if (text == u"any")
        return SenderRule{SenderRule::Mode::Any, {}};
    SenderRule rule{SenderRule::Mode::Listed, {}};
    // Splitting an empty text gives one empty item, so an empty rule is refused and does not
    // become a list that admits nobody.
    for (const QString& item : text.split(u',')) {
        if (item.isEmpty()) {
            *problem = QStringLiteral("an empty address in the list");
            return std::nullopt;
        }
        const std::optional<AddressRange> range = parseRange(item, problem);
        if (!range)
            return std::nullopt;
        rule.ranges << *range;
    }
    return rule;
}

SenderGate::SenderGate(SenderRule rule) : m_rule(std::move(rule)) {}

SenderGate::Admission SenderGate::admit(const Address& from, qint64 nowMs, qint64 greyForMs) {
    Admission a;
    switch (m_rule.mode) {
    case SenderRule::Mode::Any:
        a.take = true;
        return a;
    case SenderRule::Mode::Listed:
        a.take = std::any_of(m_rule.ranges.begin(), m_rule.ranges.end(),
                             [&](const AddressRange& r) { return r.contains(from); });
        break;
    case SenderRule::Mode::FirstSender:
        // The lanes grey long enough: the sender that held the link has gone quiet.
        if (!m_holder || *m_holder == from || greyForMs >= kTakeOverAfterGreyMs) {
            a.take = true;
            // Compared before the holder is replaced. An empty holder also differs from any
            // address, so the very first sender is reported as new.
            a.newHolder = m_holder != from;
            m_holder = from;
        }
        break;
    }
    if (a.take)
        return a;
    ++m_dropped;
    m_lastDrop = nowMs;
    // Addresses are remembered one by one only up to kNamedSenders, which bounds both the memory
    // and this search however many senders there are.
    const auto known = std::find_if(m_foreign.begin(), m_foreign.end(),
                                    [&](const Foreign& f) { return f.address == from; });
    if (known != m_foreign.end()) {
        ++known->count;
    } else if (m_foreign.size() < kNamedSenders) {
        m_foreign.append({from, 1});
        a.newForeign = true;
    } else {
        // Read before the count goes up, so it is true for the first such drop alone. m_unnamed
        // counts drops, not senders, since their addresses are not kept.
        a.firstUnnamed = m_unnamed == 0;
        ++m_unnamed;
    }
    return a;
}

quint64 SenderGate::droppedFrom(const Address& address) const {
    for (const Foreign& f : m_foreign)
        if (f.address == address)
            return f.count;
    // Zero also comes back for a sender that was counted only in m_unnamed.
    return 0;
}

QString SenderGate::notice(qint64 nowMs) const {
    if (!hasNotice(nowMs))
        return {};
    // The two busiest by name, the rest together.
    QList<Foreign> busiest = m_foreign;
    // Sorting a copy leaves m_foreign in order of first appearance, and the stable sort shows the
    // earlier sender first when counts are equal.
    std::stable_sort(busiest.begin(), busiest.end(),
                     [](const Foreign& x, const Foreign& y) { return x.count > y.count; });
    constexpr qsizetype kShown = 2;
    QStringList named;
    // With 5, 3 and 2 drops from remembered senders and 4 unnamed, the first two are shown by
    // address and the rest as one sum of 6.
    quint64 others = m_unnamed;
    for (qsizetype i = 0; i < busiest.size(); ++i) {
        if (i < kShown)
            named
                << QStringLiteral("%1 (%2×)").arg(busiest[i].address.text()).arg(busiest[i].count);
        else
            others += busiest[i].count;
    }
    if (others > 0)
        named << QStringLiteral("další (%1×)").arg(others);
    const bool one = m_foreign.size() == 1 && m_unnamed == 0;
    // Under a list, or while nobody holds the link, the text points to the option; otherwise it
    // gives the holder's address.
    const QString from = m_rule.mode == SenderRule::Mode::Listed || !m_holder
                             ? QStringLiteral("adres --lan-from")
                             : m_holder->text();
    return QStringLiteral("LAN: zahozena data z %1 %2, beru jen z %3")
        .arg(one ? QStringLiteral("cizí adresy") : QStringLiteral("cizích adres"),
             named.join(QStringLiteral(", ")), from);
}

} // namespace tavrena::lan
