// Whose datagrams the LAN link takes, without a socket: the first sender holding the link
// while the lanes are live and handing it over only after they have been grey for a while,
// the senders --lan-from names, "any", the addresses and ranges it is given, and what the
// operator is told of the datagrams dropped.

#include "core/lan_senders.h"

#include <QTest>

using namespace tavrena;
using namespace tavrena::lan;
using namespace Qt::StringLiterals;

namespace {

// qFatal aborts the whole run on a mistyped address. QVERIFY would not compile here, as it returns
// without a value.
Address at(const QString& text) {
    const std::optional<Address> a = Address::parse(text);
    if (!a)
        qFatal("no address: %s", qPrintable(text));
    return *a;
}

// Empty text stands for an option not given and yields the default rule, the first-sender one,
// without going through parseSenderRule().
SenderRule ruleOf(const QString& text) {
    if (text.isEmpty())
        return {};
    QString problem;
    const std::optional<SenderRule> rule = parseSenderRule(text, &problem);
    if (!rule)
        qFatal("no rule: %s (%s)", qPrintable(text), qPrintable(problem));
    return *rule;
}

} // namespace

class TstSenders : public QObject {
    Q_OBJECT
private slots:
    void gate_data();
    void gate();
    void addresses_data();
    void addresses();
    void badRanges_data();
    void badRanges();
    void noticeNamesTheDropped();
    void manySendersStayBounded();
};

void TstSenders::gate_data() {
    QTest::addColumn<QString>("rule"); // --lan-from's text; empty: not given
    // Datagrams that passed the device ID filter, in order: "ADDR@GREY", GREY being how long
    // the lanes had been grey (ms), -1 while live.
    QTest::addColumn<QStringList>("datagrams");
    QTest::addColumn<QString>("taken");  // T or D per datagram
    QTest::addColumn<QString>("holder"); // the sender holding the link at the end; "-": none

    QTest::newRow("first sender holds the link")
        << QString() << QStringList{u"10.0.0.1@-1"_s, u"10.0.0.66@-1"_s, u"10.0.0.1@-1"_s}
        << u"TDT"_s << u"10.0.0.1"_s;
    // With no holder yet the grey time does not count, so the first datagram takes the link
    // whoever sent it.
    QTest::newRow("first sender, even one sending while grey from the start")
        << QString() << QStringList{u"10.0.0.66@9000"_s, u"10.0.0.1@-1"_s} << u"TD"_s
        << u"10.0.0.66"_s;
    // The take-over limit is inclusive: 2999 ms of grey still drops the newcomer, 3000 ms in the
    // next row lets it in.
    QTest::newRow("grey for less than the take-over time: still held")
        << QString() << QStringList{u"10.0.0.1@-1"_s, u"10.0.0.2@0"_s, u"10.0.0.2@2999"_s}
        << u"TDD"_s << u"10.0.0.1"_s;
    QTest::newRow("grey long enough: the next sender takes over, the old one is dropped")
        << QString()
        << QStringList{u"10.0.0.1@-1"_s, u"10.0.0.2@3000"_s, u"10.0.0.1@-1"_s, u"10.0.0.2@-1"_s}
        << u"TTDT"_s << u"10.0.0.2"_s;
    // Grey alone does not free the link: the holder returns after 60 s and still holds it. Only
    // another sender's datagram during the grey could have taken it over.
    QTest::newRow("the holder itself after grey")
        << QString() << QStringList{u"10.0.0.1@-1"_s, u"10.0.0.1@60000"_s, u"10.0.0.2@-1"_s}
        << u"TTD"_s << u"10.0.0.1"_s;
    QTest::newRow("IPv6 sender holds, IPv4 one dropped")
        << QString() << QStringList{u"fd00::5@-1"_s, u"10.0.0.5@-1"_s} << u"TD"_s << u"fd00::5"_s;
    QTest::newRow("listed: one address, grey or not")
        << u"10.0.0.5"_s
        << QStringList{u"10.0.0.6@-1"_s, u"10.0.0.5@-1"_s, u"10.0.0.6@60000"_s, u"10.0.0.5@60000"_s}
        << u"DTDT"_s << u"-"_s;
    QTest::newRow("listed: two senders take turns, no lock")
        << u"10.0.0.5,10.0.0.7"_s
        << QStringList{u"10.0.0.5@-1"_s, u"10.0.0.7@-1"_s, u"10.0.0.6@-1"_s, u"10.0.0.5@-1"_s}
        << u"TTDT"_s << u"-"_s;
    QTest::newRow("listed: a /24 and its edges")
        << u"10.0.1.0/24"_s
        << QStringList{u"10.0.1.0@-1"_s, u"10.0.1.255@-1"_s, u"10.0.2.0@-1"_s, u"10.0.0.255@-1"_s}
        << u"TTDD"_s << u"-"_s;
    // A /23 keeps 7 bits of the third byte. Masked with 0xFE, 3 gives 2 and matches, while 4 gives
    // 4 and 1 gives 0.
    QTest::newRow("listed: a /23 splits a byte")
        << u"10.0.2.0/23"_s << QStringList{u"10.0.3.9@-1"_s, u"10.0.4.1@-1"_s, u"10.0.1.9@-1"_s}
        << u"TDD"_s << u"-"_s;
    // A prefix of 0 bits still stays within its address family.
    QTest::newRow("listed: 0.0.0.0/0 is every IPv4 sender, no IPv6 one")
        << u"0.0.0.0/0"_s << QStringList{u"192.168.7.7@-1"_s, u"::1@-1"_s} << u"TD"_s << u"-"_s;
    QTest::newRow("listed: ::/0 is every IPv6 sender, no IPv4 one")
        << u"::/0"_s << QStringList{u"fe80::1@-1"_s, u"10.0.0.1@-1"_s} << u"TD"_s << u"-"_s;
    QTest::newRow("listed: an IPv6 prefix")
        << u"127.0.0.2,fd00:1::/32"_s
        << QStringList{u"fd00:1:ffff::9@-1"_s, u"fd00:2::9@-1"_s, u"127.0.0.2@-1"_s} << u"TDT"_s
        << u"-"_s;
    QTest::newRow("any: every sender")
        << u"any"_s << QStringList{u"10.0.0.1@-1"_s, u"10.0.0.66@-1"_s, u"fe80::1@-1"_s} << u"TTT"_s
        << u"-"_s;
}

void TstSenders::gate() {
    QFETCH(QString, rule);
    QFETCH(QStringList, datagrams);
    QFETCH(QString, taken);
    QFETCH(QString, holder);
    SenderGate gate(ruleOf(rule));
    QString got;
    qint64 now = 0;
    int newHolders = 0;
    for (const QString& d : datagrams) {
        const Address from = at(d.section(u'@', 0, 0));
        // Each datagram comes 10 ms after the one before. The grey time is taken from the row, so
        // it need not agree with this clock.
        const SenderGate::Admission a =
            gate.admit(from, now += 10, d.section(u'@', 1).toLongLong());
        got += a.take ? u'T' : u'D';
        newHolders += a.newHolder;
        // A datagram that was taken must not also be reported as a stranger's.
        QVERIFY(!(a.take && (a.newForeign || a.firstUnnamed)));
    }
    QCOMPARE(got, taken);
    QCOMPARE(gate.holder() ? gate.holder()->text() : u"-"_s, holder);
    QCOMPARE(gate.dropped(), quint64(taken.count(u'D')));
    // Each change of the holder is said once.
    int changes = 0;
    QString last;
    // Works out the expected number of changes from the row: taken datagrams whose sender differs
    // from the last taken one. For TTDT with senders .1, .2, .1, .2 the first counts against the
    // empty last, the second differs, the third is skipped as dropped and the fourth repeats .2,
    // giving 2. Under the listed and any rules it stays 0.
    for (qsizetype i = 0; i < datagrams.size(); ++i)
        if (gate.rule().mode == SenderRule::Mode::FirstSender && taken[i] == u'T' &&
            datagrams[i].section(u'@', 0, 0) != last) {
            last = datagrams[i].section(u'@', 0, 0);
            ++changes;
        }
    QCOMPARE(newHolders, changes);
}

void TstSenders::addresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical");
    QTest::addColumn<bool>("ipv4");
    QTest::newRow("IPv4") << u"192.168.1.20"_s << u"192.168.1.20"_s << true;
    // C's inet_aton would read the leading zeros as octal, turning 010 into 8 and 020 into 16;
    // here they mean 10 and 20.
    QTest::newRow("IPv4 with leading zeros, read as decimal")
        << u"010.000.001.020"_s << u"10.0.1.20"_s << true;
    QTest::newRow("IPv6 loopback") << u"::1"_s << u"::1"_s << false;
    QTest::newRow("IPv6 written out") << u"FD00:0:0:0:0:0:0:0005"_s << u"fd00::5"_s << false;
    QTest::newRow("IPv6 with an IPv4 tail")
        << u"64:ff9b::10.0.0.1"_s << u"64:ff9b::a00:1"_s << false;
    QTest::newRow("IPv6 gap in the middle")
        << u"2001:db8::8:800:200c:417a"_s << u"2001:db8::8:800:200c:417a"_s << false;
}

void TstSenders::addresses() {
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    QFETCH(bool, ipv4);
    const std::optional<Address> a = Address::parse(text);
    QVERIFY(a);
    QCOMPARE(a->text(), canonical);
    QCOMPARE(a->isIpv4(), ipv4);
    // The system's bytes name the same address.
    const QByteArray raw = ipv4 ? QByteArray(reinterpret_cast<const char*>(a->bytes.data()) + 12, 4)
                                : QByteArray(reinterpret_cast<const char*>(a->bytes.data()), 16);
    // An IPv4 address sits in the last 4 of the 16 bytes, so fromBytes() is handed 4 bytes for
    // IPv4 and 16 for IPv6. Comparing with the optional itself also fails if nothing came back.
    QCOMPARE(Address::fromBytes(raw), a);
}

void TstSenders::badRanges_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");
    QTest::newRow("a name") << u"timer.local"_s << u"is no IPv4 or IPv6 address"_s;
    QTest::newRow("IPv4 out of range") << u"10.0.0.256"_s << u"is no IPv4 or IPv6 address"_s;
    QTest::newRow("IPv4 of three parts") << u"10.0.1"_s << u"is no IPv4 or IPv6 address"_s;
    QTest::newRow("IPv4 of five parts") << u"10.0.0.1.2"_s << u"is no IPv4 or IPv6 address"_s;
    QTest::newRow("IPv4 with a sign") << u"10.0.0.+1"_s << u"is no IPv4 or IPv6 address"_s;
    QTest::newRow("empty") << QString() << u"is no IPv4 or IPv6 address"_s;
    QTest::newRow("IPv6 with two gaps") << u"fd00::1::2"_s << u"is no IPv4 or IPv6 address"_s;
    QTest::newRow("IPv6 in brackets") << u"[::1]"_s << u"is no IPv4 or IPv6 address"_s;
    QTest::newRow("IPv6 with a zone") << u"fe80::1%eth0"_s << u"is no IPv4 or IPv6 address"_s;
    QTest::newRow("IPv4-mapped IPv6") << u"::ffff:10.0.0.1"_s << u"is no IPv4 or IPv6 address"_s;
    QTest::newRow("IPv4 prefix too long") << u"10.0.0.0/33"_s << u"no number from 0 to 32"_s;
    QTest::newRow("IPv6 prefix too long") << u"fd00::/129"_s << u"no number from 0 to 128"_s;
    QTest::newRow("empty prefix") << u"10.0.0.0/"_s << u"no number from 0 to 32"_s;
    QTest::newRow("negative prefix") << u"10.0.0.0/-8"_s << u"no number from 0 to 32"_s;
    // The last 8 bits must be zero under /24, but 7 sets three of them. The message offers the
    // masked range instead.
    QTest::newRow("host bits beside the prefix")
        << u"10.0.1.7/24"_s << u"bits set beyond its prefix (the range is 10.0.1.0/24)"_s;
    QTest::newRow("IPv6 host bits beside the prefix")
        << u"fd00::1/64"_s << u"bits set beyond its prefix (the range is fd00::/64)"_s;
}

void TstSenders::badRanges() {
    QFETCH(QString, text);
    QFETCH(QString, problem);
    QString said;
    QVERIFY(!parseRange(text, &said));
    // The column holds just part of the message, so the wording around it can change without
    // touching the rows.
    QVERIFY2(said.contains(problem), qPrintable(said));
}

void TstSenders::noticeNamesTheDropped() {
    SenderGate gate;
    QVERIFY(gate.admit(at(u"10.0.0.1"_s), 0, -1).take);
    QCOMPARE(gate.notice(0), QString());
    // The first datagram of each stranger is news, the rest are counted.
    QVERIFY(gate.admit(at(u"10.0.0.66"_s), 100, -1).newForeign);
    QVERIFY(!gate.admit(at(u"10.0.0.66"_s), 200, -1).newForeign);
    QCOMPARE(gate.notice(200),
             u"LAN: zahozena data z cizí adresy 10.0.0.66 (2×), beru jen z 10.0.0.1"_s);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!gate.admit(at(u"fd00::9"_s), 300, -1).take);
    // This third stranger has the fewest datagrams. The notice names two by falling count, so this
    // one ends up in the "další" sum.
    QVERIFY(!gate.admit(at(u"10.0.0.67"_s), 400, -1).take);
    QCOMPARE(gate.droppedFrom(at(u"fd00::9"_s)), quint64(3));
    QCOMPARE(gate.notice(400), u"LAN: zahozena data z cizích adres fd00::9 (3×), 10.0.0.66 (2×), "
                               u"další (1×), beru jen z 10.0.0.1"_s);
    // It stays while strangers keep sending, and goes once they have been quiet a while.
    QVERIFY(!gate.notice(400 + kNoticeMs - 1).isEmpty());
    // The time runs from the last drop at 400: one millisecond short of kNoticeMs the notice is
    // still there, at kNoticeMs it is gone.
    QCOMPARE(gate.notice(400 + kNoticeMs), QString());

    // A listed rule has no holder to name, so the notice points to --lan-from instead.
    SenderGate listed(ruleOf(u"10.0.0.5"_s));
    QVERIFY(!listed.admit(at(u"10.0.0.6"_s), 0, -1).take);
    QCOMPARE(listed.notice(0),
             u"LAN: zahozena data z cizí adresy 10.0.0.6 (1×), beru jen z adres --lan-from"_s);
}

void TstSenders::manySendersStayBounded() {
    // A flood from ever new (forged) addresses: counted, named only up to a bound.
    SenderGate gate;
    QVERIFY(gate.admit(at(u"10.0.0.1"_s), 0, -1).take);
    int named = 0;
    int unnamed = 0;
    for (int i = 0; i < 1000; ++i) {
        const Address from = at(u"10.1.%1.%2"_s.arg(i / 256).arg(i % 256));
        const SenderGate::Admission a = gate.admit(from, i, -1);
        QVERIFY(!a.take);
        named += a.newForeign;
        unnamed += a.firstUnnamed;
    }
    QCOMPARE(named, kNamedSenders);
    // Running out of names is reported once, on the first stranger that gets none.
    QCOMPARE(unnamed, 1);
    QCOMPARE(gate.dropped(), quint64(1000));
    QCOMPARE(gate.droppedFrom(at(u"10.1.0.0"_s)), quint64(1));
    // This address is i = 968, past the senders kept by name: its datagram is in dropped() but has
    // no count of its own.
    QCOMPARE(gate.droppedFrom(at(u"10.1.3.200"_s)), quint64(0));
    // The notice names two senders with one datagram each, so the other 998 are summed, including
    // those of senders still tracked by name.
    QVERIFY2(gate.notice(1000).contains(u"další (%1×)"_s.arg(1000 - 2)),
             qPrintable(gate.notice(1000)));
}

QTEST_GUILESS_MAIN(TstSenders)
#include "tst_senders.moc"
