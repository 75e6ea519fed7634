// The web feed in a real browser: Chromium, headless, opens the board's page while the
// device simulator feeds the board over a pseudo-terminal, and the DevTools protocol reads
// the page's DOM: captions and colours as the board shows them, the red blink, a hidden
// lane, grey after silence, the page's options, digits that scale with the window, and
// nothing loaded from anywhere but the board. Skipped where Chromium is not installed.

#include "core/board_picture.h"
#include "feed/web_feed.h"
#include "testsupport/testsupport.h"
#include "window/unit1.h"

#include "window/tlabel.h"
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <memory>

using namespace tavrena;
using namespace tavrena::test;
using namespace Qt::StringLiterals;

namespace {

QString cssRgb(Rgb c) {
    return u"rgb(%1, %2, %3)"_s.arg((c >> 16) & 0xFF).arg((c >> 8) & 0xFF).arg(c & 0xFF);
}

// A plain HTTP GET on this machine, for the DevTools list of pages.
QByteArray httpGet(quint16 port, const QByteArray& path) {
    QTcpSocket socket;
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                 "\r\nConnection: close\r\n\r\n");
    spinUntil([&] { return closed; }, 5000);
    return received.mid(received.indexOf("\r\n\r\n") + 4);
}

// Headless Chromium on one page, driven over the DevTools protocol.
class Browser {
public:
    ~Browser() {
        m_socket.close();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
        // Chromium leaves read-only files in its profile.
        QProcess::execute(u"rm"_s, {u"-rf"_s, m_profile.path()});
    }

    // Starts Chromium on `url`; returns why it could not, or an empty string.
    QString start(const QString& url) {
        const QString chromium = QStandardPaths::findExecutable(u"chromium"_s);
        m_process.start(
            chromium, {u"--headless"_s, u"--no-sandbox"_s, u"--disable-gpu"_s, u"--disable-quic"_s,
                       u"--no-first-run"_s, u"--disable-background-networking"_s,
                       u"--disable-component-update"_s, u"--disable-sync"_s,
                       u"--user-data-dir="_s + m_profile.path(), u"--remote-debugging-port=0"_s,
                       u"--remote-allow-origins=*"_s, u"--window-size=1029,700"_s, url});
        QByteArray err;
        const QRegularExpression listening(u"DevTools listening on ws://[^:]+:(\\d+)/"_s);
        quint16 port = 0;
        spinUntil(
            [&] {
                err += m_process.readAllStandardError();
                const auto m = listening.match(QString::fromLocal8Bit(err));
                if (m.hasMatch())
                    port = m.captured(1).toUShort();
                return port != 0 || m_process.state() == QProcess::NotRunning;
            },
            30000);
        if (port == 0)
            return u"chromium did not start: "_s + QString::fromLocal8Bit(err.right(400));
        QString page;
        spinUntil(
            [&] {
                const auto list = QJsonDocument::fromJson(httpGet(port, "/json/list")).array();
                for (const auto& v : list)
                    if (v["type"_L1].toString() == u"page"_s)
                        page = v["webSocketDebuggerUrl"_L1].toString();
                return !page.isEmpty();
            },
            10000);
        if (page.isEmpty())
            return u"chromium shows no page"_s;
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& m) {
            const QJsonObject o = QJsonDocument::fromJson(m.toUtf8()).object();
            if (o.contains("id"_L1))
                m_replies.insert(o["id"_L1].toInt(), o);
            else
                m_events << o;
        });
        m_socket.open(QUrl(page));
        if (!spinUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 10000))
            return u"no DevTools connection to "_s + page + u": "_s + m_socket.errorString();
        return {};
    }

    QJsonObject call(const QString& method, const QJsonObject& params = {}) {
        const int id = ++m_lastId;
        m_socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{u"id"_s, id}, {u"method"_s, method}, {u"params"_s, params}})
                .toJson(QJsonDocument::Compact)));
        spinUntil([&] { return m_replies.contains(id); }, 10000);
        return m_replies.take(id);
    }

    QJsonValue eval(const QString& expression) {
        return call(u"Runtime.evaluate"_s,
                    {{u"expression"_s, expression},
                     {u"returnByValue"_s, true},
                     {u"awaitPromise"_s, true}})["result"_L1]["result"_L1]["value"_L1];
    }

    // What the page shows: for each of A, B and info its text and computed style.
    QJsonObject snapshot() {
        return eval(uR"((() => {
            const s = id => { const e = document.getElementById(id);
                              const c = getComputedStyle(e);
                              return { text: e.textContent, color: c.color,
                                       background: c.backgroundColor,
                                       visibility: c.visibility, display: c.display,
                                       fontSize: parseFloat(c.fontSize) }; };
            return { A: s("A"), B: s("B"), info: s("info"),
                     body: getComputedStyle(document.body).backgroundColor };
        })())"_s)
            .toObject();
    }

    void navigate(const QString& url) {
        call(u"Page.navigate"_s, {{u"url"_s, url}});
        spinUntil([&] { return eval(u"document.readyState"_s).toString() == u"complete"_s; },
                  10000);
    }

    QList<QJsonObject> takeEvents() { return std::exchange(m_events, {}); }

private:
    QTemporaryDir m_profile;
    QProcess m_process;
    QWebSocket m_socket;
    int m_lastId = 0;
    QHash<int, QJsonObject> m_replies;
    QList<QJsonObject> m_events;
};

bool laneShows(const QJsonObject& page, const LanePicture& lane) {
    return page["text"_L1].toString() == lane.text &&
           page["color"_L1].toString() == cssRgb(lane.color) &&
           page["background"_L1].toString() == cssRgb(lane.background) &&
           page["visibility"_L1].toString() == (lane.visible ? u"visible"_s : u"hidden"_s);
}

bool pageShows(const QJsonObject& page, const Picture& p) {
    return laneShows(page["A"_L1].toObject(), p.a) && laneShows(page["B"_L1].toObject(), p.b) &&
           page["info"_L1]["text"_L1].toString() == p.info.text &&
           page["info"_L1]["color"_L1].toString() == cssRgb(p.info.color);
}

} // namespace

class TstBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void followsTheBoardAndLoadsOnlyFromIt();
    void redBlink();
    void hiddenLane();
    void greyAfterSilence();
    void digitsScaleWithTheWindow();
    void transparentOneLane();
    void delay();

private:
    void startSim(const QString& scenario);
    QString pageUrl(const QString& query = {}) const {
        return u"http://127.0.0.1:%1/%2"_s.arg(m_feed->port()).arg(query);
    }

    std::unique_ptr<TForm1> m_form;
    RecordingTone m_tone;
    std::unique_ptr<WebFeed> m_feed;
    std::unique_ptr<QProcess> m_sim;
    std::unique_ptr<Browser> m_browser;
};

void TstBrowser::initTestCase() {
    m_form = std::make_unique<TForm1>();
    m_form->setTone(&m_tone);
    m_form->show();
    m_feed = std::make_unique<WebFeed>(m_form->picture());
    QCOMPARE(m_feed->listen(QHostAddress::LocalHost, 0), QString());
    startSim(u"false-start"_s);
    m_browser = std::make_unique<Browser>();
    if (QStandardPaths::findExecutable(u"chromium"_s).isEmpty())
        QSKIP("chromium is not installed (tools/install-deps.sh installs it)");
    const QString why = m_browser->start(pageUrl());
    QVERIFY2(why.isEmpty(), qPrintable(why));
    m_browser->call(u"Network.enable"_s);
    m_browser->call(u"Page.enable"_s);
}

void TstBrowser::cleanupTestCase() {
    m_browser.reset();
    if (m_sim) {
        m_sim->kill();
        m_sim->waitForFinished(3000);
    }
    m_feed.reset();
    m_form.reset();
}

void TstBrowser::startSim(const QString& scenario) {
    m_sim = std::make_unique<QProcess>();
    const QString sim = QCoreApplication::applicationDirPath() + u"/../sim/tavrena-sim"_s;
    m_sim->start(sim, {u"--pty"_s, scenario, u"--rate"_s, u"50"_s});
    QVERIFY(m_sim->waitForStarted(5000));
    QVERIFY(m_sim->waitForReadyRead(5000));
    const QByteArray line = m_sim->readLine().trimmed();
    const QString pty = QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1));
    m_form->ComboBox_port->setEditText(pty);
    m_form->Button_connectClick(nullptr);
}

void TstBrowser::followsTheBoardAndLoadsOnlyFromIt() {
    m_browser->takeEvents();
    m_browser->call(u"Page.reload"_s);
    QVERIFY(spinUntil(
        [&] { return m_browser->eval(u"document.readyState"_s).toString() == u"complete"_s; },
        10000));
    // The page follows the board: within a second it shows exactly what the board shows,
    // again and again while the times run.
    int matched = 0;
    QSet<QString> texts;
    for (int i = 0; i < 20; ++i) {
        spin(200);
        const bool same = spinUntil(
            [&] {
                const QJsonObject page = m_browser->snapshot();
                texts.insert(page["A"_L1]["text"_L1].toString());
                return pageShows(page, m_form->picture().current());
            },
            1000);
        matched += same ? 1 : 0;
    }
    QVERIFY2(matched >= 18, qPrintable(QString::number(matched)));
    QVERIFY2(texts.size() >= 2, qPrintable(QStringList(texts.values()).join(u' ')));
    // Everything the page asked for came from the board, the narrow font included.
    QStringList urls;
    for (const QJsonObject& e : m_browser->takeEvents())
        if (e["method"_L1].toString() == u"Network.requestWillBeSent"_s)
            urls << e["params"_L1]["request"_L1]["url"_L1].toString();
    QVERIFY(!urls.isEmpty());
    for (const QString& url : urls)
        QVERIFY2(url.startsWith(pageUrl()), qPrintable(url));
    QVERIFY(m_browser
                ->eval(u"document.fonts.ready.then(() => "
                       "document.fonts.check('bold 40px TavrenaNarrow'))"_s)
                .toBool());
    QVERIFY(urls.contains(pageUrl(u"font.ttf"_s)));
}

void TstBrowser::redBlink() {
    // The false start's lane turns red and black on the alert tick; the page shows both.
    QSet<QString> seenA;
    QSet<QString> seenB;
    const bool both = spinUntil(
        [&] {
            const QJsonObject page = m_browser->snapshot();
            seenA.insert(page["A"_L1]["background"_L1].toString());
            seenB.insert(page["B"_L1]["background"_L1].toString());
            const QSet<QString> blink{cssRgb(0xFF0000), cssRgb(0x000000)};
            return seenA.contains(blink) || seenB.contains(blink);
        },
        15000);
    QVERIFY2(both, qPrintable(QStringList(seenA.values()).join(u' ') + u" / "_s +
                              QStringList(seenB.values()).join(u' ')));
}

void TstBrowser::hiddenLane() {
    m_form->AstopkyEnableClick(nullptr);
    const auto restore = qScopeGuard([&] {
        if (!m_form->Label1->isVisible())
            m_form->AstopkyEnableClick(nullptr);
    });
    QVERIFY(spinUntil([&] { return !m_form->picture().current().a.visible; }, 1000));
    QVERIFY(spinUntil(
        [&] { return m_browser->snapshot()["A"_L1]["visibility"_L1].toString() == u"hidden"_s; },
        3000));
    QCOMPARE(m_browser->snapshot()["B"_L1]["visibility"_L1].toString(), u"visible"_s);
    m_form->AstopkyEnableClick(nullptr);
    QVERIFY(spinUntil(
        [&] { return m_browser->snapshot()["A"_L1]["visibility"_L1].toString() == u"visible"_s; },
        3000));
}

void TstBrowser::greyAfterSilence() {
    m_sim->kill();
    m_sim->waitForFinished(3000);
    // Both lanes grey (#808080) once records stop, and the page shows the board exactly.
    QVERIFY(spinUntil(
        [&] {
            const QJsonObject page = m_browser->snapshot();
            return page["A"_L1]["color"_L1].toString() == u"rgb(128, 128, 128)"_s &&
                   page["B"_L1]["color"_L1].toString() == u"rgb(128, 128, 128)"_s;
        },
        5000));
    QVERIFY(spinUntil([&] { return pageShows(m_browser->snapshot(), m_form->picture().current()); },
                      2000));
}

void TstBrowser::digitsScaleWithTheWindow() {
    const auto fontAt = [&](int width, int height) {
        m_browser->call(u"Emulation.setDeviceMetricsOverride"_s, {{u"width"_s, width},
                                                                  {u"height"_s, height},
                                                                  {u"deviceScaleFactor"_s, 1},
                                                                  {u"mobile"_s, false}});
        spin(300);
        return m_browser->snapshot()["B"_L1]["fontSize"_L1].toDouble();
    };
    const double full = fontAt(1029, 700);
    const double half = fontAt(515, 350);
    QVERIFY2(full > 100 && half > 0, qPrintable(u"%1 %2"_s.arg(full).arg(half)));
    QVERIFY2(qAbs(half / full - 0.5) < 0.05, qPrintable(u"%1 %2"_s.arg(full).arg(half)));
    m_browser->call(u"Emulation.clearDeviceMetricsOverride"_s);
}

void TstBrowser::transparentOneLane() {
    m_browser->navigate(pageUrl(u"?bg=transparent&lane=B"_s));
    QVERIFY(spinUntil(
        [&] { return !m_browser->snapshot()["B"_L1]["text"_L1].toString().isEmpty(); }, 5000));
    const QJsonObject page = m_browser->snapshot();
    QCOMPARE(page["body"_L1].toString(), u"rgba(0, 0, 0, 0)"_s);
    QCOMPARE(page["B"_L1]["background"_L1].toString(), u"rgba(0, 0, 0, 0)"_s);
    QCOMPARE(page["B"_L1]["display"_L1].toString(), u"block"_s);
    QCOMPARE(page["A"_L1]["display"_L1].toString(), u"none"_s);
    QCOMPARE(page["info"_L1]["display"_L1].toString(), u"none"_s);
    QCOMPARE(page["B"_L1]["text"_L1].toString(), m_form->picture().current().b.text);
}

void TstBrowser::delay() {
    m_browser->navigate(pageUrl(u"?delay=1"_s));
    QVERIFY(spinUntil(
        [&] {
            return m_browser->snapshot()["A"_L1]["visibility"_L1].toString() == u"visible"_s &&
                   !m_browser->snapshot()["A"_L1]["text"_L1].toString().isEmpty();
        },
        5000));
    QElapsedTimer clock;
    clock.start();
    m_form->AstopkyEnableClick(nullptr);
    const auto restore = qScopeGuard([&] { m_form->AstopkyEnableClick(nullptr); });
    spin(500);
    QCOMPARE(m_browser->snapshot()["A"_L1]["visibility"_L1].toString(), u"visible"_s);
    QVERIFY(spinUntil(
        [&] { return m_browser->snapshot()["A"_L1]["visibility"_L1].toString() == u"hidden"_s; },
        4000));
    QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
}

int childMain(const QString& scenario) {
    return noChild(scenario);
}

TAVRENA_TEST_MAIN(TstBrowser, childMain)
#include "tst_browser.moc"
