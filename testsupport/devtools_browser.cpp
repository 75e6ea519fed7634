/*
 * Runs a headless Chromium and talks to it over a DevTools WebSocket, with a small HTTP GET for
 * local ports beside it. start learns the debugging port from the browser's standard error, asks
 * that port for the page's socket address and connects; call, and what is built on it, needs that
 * connection. A handler set up in start sorts incoming messages: replies go to m_replies under
 * their id, the rest to m_events until takeEvents. The waits depend on the event loop turning,
 * since that handler fills what call waits for.
 */
#include "testsupport/devtools_browser.h"

#include "testsupport/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUrl>
#include <utility>

using namespace Qt::StringLiterals;

namespace tavrena::test {

// Takes the bytes from the top down: 0xFF8000 gives "rgb(255, 128, 0)".
QString cssRgb(Rgb c) {
    return u"rgb(%1, %2, %3)"_s.arg((c >> 16) & 0xFF).arg((c >> 8) & 0xFF).arg(c & 0xFF);
}

// The request asks for the connection to be closed, so the disconnect marks the end of the answer.
// The body is what follows the first blank line; the status is not looked at, so an error page's
// body comes back like any other.
QByteArray httpGet(quint16 port, const QByteArray& path) {
    QTcpSocket socket;
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Written before the connection stands: the socket keeps the bytes and sends them once
    // connected.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                 "\r\nConnection: close\r\n\r\n");
    spinUntil([&] { return closed; }, 5000);
    return received.mid(received.indexOf("\r\n\r\n") + 4);
}

Browser::~Browser() {
    m_socket.close();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // The browser must be gone before its profile is removed, or it could write there again.
        // It gets 5 s to end by itself, then is killed.
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Chromium leaves read-only files in its profile.
    QProcess::execute(u"rm"_s, {u"-rf"_s, m_profile.path()});
}

QString Browser::start(const QString& url) {
    const QString chromium = QStandardPaths::findExecutable(u"chromium"_s);
    // Must come before the start: the tie works through a hook that runs as the child starts.
    tieToTest(m_process);
    // Port 0 lets Chromium pick a free port, so browsers running side by side do not collide; the
    // profile directory is this object's own.
    m_process.start(chromium,
                    {u"--headless"_s, u"--no-sandbox"_s, u"--disable-gpu"_s, u"--disable-quic"_s,
                     u"--no-first-run"_s, u"--disable-background-networking"_s,
                     u"--disable-component-update"_s, u"--disable-sync"_s,
                     u"--user-data-dir="_s + m_profile.path(), u"--remote-debugging-port=0"_s,
                     u"--remote-allow-origins=*"_s, u"--window-size=1029,700"_s, url});
    QByteArray err;
    const QRegularExpression listening(u"DevTools listening on ws://[^:]+:(\\d+)/"_s);
    quint16 port = 0;
    spinUntil(
        [&] {
            // Output may arrive in pieces, so it is gathered and the whole searched each time. A
            // browser that has ended stops the wait early.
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
            // The port can answer before the page is listed, so the list is fetched again until an
            // entry of type "page" appears.
            const auto list = QJsonDocument::fromJson(httpGet(port, "/json/list")).array();
            for (const auto& v : list)
                if (v["type"_L1].toString() == u"page"_s)
                    page = v["webSocketDebuggerUrl"_L1].toString();
            return !page.isEmpty();
        },
        10000);
    if (page.isEmpty())
        return u"chromium shows no page"_s;
    // Connected before the socket opens, so that no early message is missed.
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

QJsonObject Browser::call(const QString& method, const QJsonObject& params) {
    // A fresh id for each call pairs it with its reply, even when events arrive in between. After
    // 10 s without one, take returns an empty object.
    const int id = ++m_lastId;
    m_socket.sendTextMessage(QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"id"_s, id}, {u"method"_s, method}, {u"params"_s, params}})
            .toJson(QJsonDocument::Compact)));
    spinUntil([&] { return m_replies.contains(id); }, 10000);
    return m_replies.take(id);
}

QJsonValue Browser::eval(const QString& expression) {
    // The outer result is the protocol's reply, the inner one describes the value. Objects come
    // back as JSON and promises are awaited; a call that timed out gives an undefined value.
    return call(u"Runtime.evaluate"_s,
                {{u"expression"_s, expression},
                 {u"returnByValue"_s, true},
                 {u"awaitPromise"_s, true}})["result"_L1]["result"_L1]["value"_L1];
}

QJsonObject Browser::snapshot() {
    // The page must have elements with the ids A, B and info, or the script throws. parseFloat
    // turns "16px" into 16.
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

void Browser::navigate(const QString& url) {
    call(u"Page.navigate"_s, {{u"url"_s, url}});
    spinUntil([&] { return eval(u"document.readyState"_s).toString() == u"complete"_s; }, 10000);
}

QList<QJsonObject> Browser::takeEvents() {
    // Leaves the list empty, so each event is handed out once.
    return std::exchange(m_events, {});
}

} // namespace tavrena::test
