// The platform layer's own texts, on Qt Core alone: the serial port a typed name opens and the
// system's words a socket error and, on Windows, any error code gets.

#include "platform/platform_error.h"
#include "platform/tsdposerial.h"

#include <QTest>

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

QTEST_APPLESS_MAIN(TstPlatform)
#include "tst_platform.moc"
