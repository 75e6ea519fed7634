#pragma once
// Headless Chromium on one page, driven over the DevTools protocol, for tests and benchmarks
// that read what a page shows: its DOM, computed styles, and the requests it made.

#include "core/colours.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QWebSocket>

namespace tavrena::test {

// "rgb(r, g, b)" as a browser computes a colour.
QString cssRgb(Rgb c);

// A plain HTTP GET on this machine; the body of the answer.
QByteArray httpGet(quint16 port, const QByteArray& path);

class Browser {
public:
    ~Browser();
    // Starts Chromium on `url`; returns why it could not, or an empty string.
    QString start(const QString& url);
    QJsonObject call(const QString& method, const QJsonObject& params = {});
    QJsonValue eval(const QString& expression);
    // What the feed's page shows: for each of A, B and info its text and computed style.
    QJsonObject snapshot();
    void navigate(const QString& url);
    // The protocol's events since the last call (those of the enabled domains).
    QList<QJsonObject> takeEvents();
    // Chromium's first process, the parent of all its others.
    qint64 processId() const { return m_process.processId(); }

private:
    QTemporaryDir m_profile;
    QProcess m_process;
    QWebSocket m_socket;
    int m_lastId = 0;
    QHash<int, QJsonObject> m_replies;
    QList<QJsonObject> m_events;
};

} // namespace tavrena::test
