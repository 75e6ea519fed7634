// The platform layer on Qt Core alone: the serial port a typed name opens, the system's words a
// socket error and, on Windows, any error code gets, and the LAN socket read at the board's
// own times.

#include "platform/platform_error.h"
#include "platform/tludpcomponent.h"
#include "platform/tsdposerial.h"

#include <QTest>
#include <chrono>

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace tavrena;
using namespace Qt::StringLiterals;

class TstPlatform : public QObject {
    Q_OBJECT
private slots:
    void serialDevicePath_data();
    void serialDevicePath();
    void socketErrorSuffix();
    void windowsErrorText();
    void readWaitingHandsOverEachDatagramOnce();
};

void TstPlatform::serialDevicePath_data() {
#ifdef Q_OS_WIN
    QSKIP("Windows' COM port paths are checked by tst_windows");
#endif
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("COM1") << u"COM1"_s << u"/dev/ttyS0"_s;
    QTest::newRow("COM8") << u"COM8"_s << u"/dev/ttyS7"_s;
    QTest::newRow("com12, any case") << u"com12"_s << u"/dev/ttyS11"_s;
    QTest::newRow("Com3") << u"Com3"_s << u"/dev/ttyS2"_s;
    QTest::newRow("COM0 is no port number") << u"COM0"_s << u"COM0"_s;
    QTest::newRow("COM alone") << u"COM"_s << u"COM"_s;
    QTest::newRow("USB adapter as typed") << u"/dev/ttyUSB0"_s << u"/dev/ttyUSB0"_s;
    QTest::newRow("COM1 with a blank") << u"COM1 "_s << u"COM1 "_s;
}

void TstPlatform::serialDevicePath() {
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(tavrena::serialDevicePath(name), path);
}

void TstPlatform::socketErrorSuffix() {
#ifdef Q_OS_WIN
    // Winsock's codes with the system's own texts (Windows' and Wine's differ), on one line.
    for (const int code : {10048, 10022}) {
        const QString suffix = tavrena::socketErrorSuffix(code);
        QVERIFY2(suffix.startsWith(u" [%1]: "_s.arg(code)) && suffix.size() > 12 &&
                     !suffix.contains(u'\n') && !suffix.contains(u'\r') &&
                     !suffix.contains(u"Unknown error"_s),
                 qPrintable(suffix));
    }
#else
    QCOMPARE(tavrena::socketErrorSuffix(98), QStringLiteral(" [98]: Address already in use"));
    QCOMPARE(tavrena::socketErrorSuffix(22), QStringLiteral(" [22]: Invalid argument"));
#endif
}

void TstPlatform::windowsErrorText() {
#ifdef Q_OS_WIN
    // The texts a refused port gets: each the system's own, on one line with no line break at
    // its end, and each its own. A code the system has no text for is named by its number.
    QStringList texts;
    for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                             ERROR_INVALID_FUNCTION}) {
        const QString text = tavrena::windowsErrorText(code);
        QVERIFY2(!text.isEmpty() && text == text.simplified() && !text.startsWith(u"error "_s) &&
                     !texts.contains(text),
                 qPrintable(text));
        texts << text;
    }
    QCOMPARE(tavrena::windowsErrorText(0x20001234), u"error 536875572"_s);
#else
    QSKIP("Windows' own texts, checked where its build runs (under Wine here)");
#endif
}

void TstPlatform::readWaitingHandsOverEachDatagramOnce() {
#ifdef Q_OS_LINUX
    // The board's tick reads what came since the last one: each datagram handed over once, in
    // the order it came, whole, with its sender and the time it came (an empty one as an
    // empty read); the round ends with the first read that finds nothing, and what the
    // receive event leaves unread is not handed over again.
    TLUDPComponent udp;
    QVERIFY(udp.Listen(0, u"127.0.0.1"_s));
    udp.SetWatched(false);
    sockaddr_in to{};
    socklen_t length = sizeof to;
    QCOMPARE(::getsockname(int(udp.socket()->fd()), reinterpret_cast<sockaddr*>(&to), &length), 0);
    const int out = ::socket(AF_INET, SOCK_DGRAM, 0);
    QVERIFY(out >= 0);
    const auto send = [&](const QByteArray& bytes) {
        return ::sendto(out, bytes.constData(), size_t(bytes.size()), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to) == bytes.size();
    };
    const auto steadyNs = [] {
        return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
    struct Taken {
        int size;
        QByteArray text, sender;
        qint64 arrivedNs;
    };
    QList<Taken> taken;
    bool reading = true;
    QObject::connect(&udp, &TLUDPComponent::OnReceive, [&](TLSocket* socket) {
        Taken t{-1, {}, {}, -1};
        if (reading)
            t.size = socket->GetMessage(t.text, &t.sender, &t.arrivedNs);
        taken << t;
    });

    const qint64 sentFrom = steadyNs();
    const QList<QByteArray> sent{"APL_00'12\"345A", QByteArray(), QByteArray(700, 'B')};
    for (const QByteArray& bytes : sent)
        QVERIFY(send(bytes));
    udp.readWaiting();
    const qint64 readBy = steadyNs();
    QCOMPARE(taken.size(), sent.size());
    for (qsizetype i = 0; i < sent.size(); ++i) {
        QCOMPARE(taken[i].text, sent[i]);
        QCOMPARE(taken[i].size, int(sent[i].size()));
        QCOMPARE(taken[i].sender, QByteArray::fromHex("7f000001"));
        QVERIFY2(
            taken[i].arrivedNs >= sentFrom && taken[i].arrivedNs <= readBy,
            qPrintable(u"%1 not in %2..%3"_s.arg(taken[i].arrivedNs).arg(sentFrom).arg(readBy)));
    }

    // Nothing left: no receive event, and a read of its own finds nothing held over.
    taken.clear();
    udp.readWaiting();
    QVERIFY(taken.isEmpty());
    QByteArray text = "stale";
    QCOMPARE(udp.socket()->GetMessage(text), 0);
    QVERIFY(text.isEmpty());

    // Left unread by its receive event: dropped, not handed over again nor to the next read.
    reading = false;
    QVERIFY(send("BPL_00'00\"001A"));
    udp.readWaiting();
    QCOMPARE(taken.size(), 1);
    reading = true;
    QVERIFY(send("BPL_00'00\"002A"));
    udp.readWaiting();
    QCOMPARE(taken.size(), 2);
    QCOMPARE(taken.last().text, QByteArray("BPL_00'00\"002A"));
    QCOMPARE(udp.socket()->GetMessage(text), 0);
    ::close(out);
#else
    QSKIP("the board reads at its own times where the system stamps arrivals (Linux)");
#endif
}

QTEST_GUILESS_MAIN(TstPlatform)
#include "tst_platform.moc"
