// The real program in a real X session, used as a person would: clicks at the controls'
// places, typed text, keys, and the screen read back to check what a person would see.

#include "app/constants.h"
#include "testsupport.h"
#include "x_session.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

const QString kTitle = QString::fromUtf8(kWindowCaption);

QString binary(const char* name) {
    const QString scoreboard = qEnvironmentVariable("TAVRENA_BINARY");
    return QFileInfo(scoreboard).dir().filePath(QString::fromLatin1(name));
}

QPoint centre(const QRect& r) {
    return r.center();
}

} // namespace

class TstE2E : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startsGreyAndEndsWithKonec();

private:
    // Starts the scoreboard and waits for its window.
    bool startScoreboard();
    // Waits for the program to end; returns its exit code, or -1.
    int waitForEnd(int timeoutMs);
    QRect onScreen(const QRect& clientRect) const {
        return clientRect.translated(m_x.clientOrigin(m_window));
    }

    XSession m_x;
    std::unique_ptr<QProcess> m_app;
    quint64 m_window = 0;
};

void TstE2E::initTestCase() {
    QString why;
    QVERIFY2(m_x.start(&why), qPrintable(why));
}

bool TstE2E::startScoreboard() {
    m_app = m_x.launch(binary("tavrena"));
    m_window = m_x.waitForWindow(kTitle);
    if (m_window)
        m_x.activate(m_window);
    return m_window != 0;
}

int TstE2E::waitForEnd(int timeoutMs) {
    if (!m_app->waitForFinished(timeoutMs))
        return -1;
    return m_app->exitStatus() == QProcess::NormalExit ? m_app->exitCode() : -1;
}

void TstE2E::startsGreyAndEndsWithKonec() {
    QVERIFY(startScoreboard());
    // The title is exactly the caption, nothing appended.
    const QByteArray names =
        m_x.run(u"xprop"_s, {u"-id"_s, QString::number(m_window), u"WM_NAME"_s, u"_NET_WM_NAME"_s});
    QVERIFY2(names.contains("WM_NAME(STRING) = \"Tavrena verze 1.03\"") ||
                 names.contains("WM_NAME(UTF8_STRING) = \"Tavrena verze 1.03\""),
             names.constData());
    QVERIFY2(names.contains("_NET_WM_NAME(UTF8_STRING) = \"Tavrena verze 1.03\""),
             names.constData());
    const QByteArray size = m_x.run(u"xwininfo"_s, {u"-id"_s, QString::number(m_window)});
    QVERIFY2(size.contains("Width: 1029") && size.contains("Height: 700"), size.constData());

    QTest::qWait(300);
    const QImage shot = m_x.grab();
    m_x.keep(shot, u"start"_s);
    const QRect laneA = onScreen(kLabel1Rect);
    const QRect laneB = onScreen(kLabel2Rect);
    QVERIFY(countColour(shot, laneA, kGrey, 10) > 5000);
    QVERIFY(countColour(shot, laneB, kGrey, 10) > 5000);
    QCOMPARE(countColour(shot, laneA, kYellow, 60), 0);
    QCOMPARE(countColour(shot, laneB, kLime, 60), 0);
    // The buttons are drawn where they were designed.
    QVERIFY(countColour(shot, onScreen(kBitBtnCloseRect), kBlack, 30) <
            kBitBtnCloseRect.width() * kBitBtnCloseRect.height() / 2);

    m_x.click(m_window, centre(kBitBtnCloseRect));
    QCOMPARE(waitForEnd(3000), 0);
}

namespace {
int child(const QString&) {
    return 3;
}
} // namespace

TAVRENA_TEST_MAIN(TstE2E, child)
#include "tst_e2e.moc"
