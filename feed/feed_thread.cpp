/*
 * Owns the feed's thread and reaches the feed through blocking queued calls, whose lambdas can
 * write to the caller's locals because the caller sleeps meanwhile; a call from the feed's own
 * thread would deadlock.
 */
#include "feed/feed_thread.h"

#include <QMetaObject>

namespace tavrena {

FeedThread::FeedThread(const BoardPicture& picture, FeedLimits limits)
    : m_feed(new WebFeed(picture, limits)) {
    m_thread.setObjectName(QStringLiteral("web feed"));
    m_feed->moveToThread(&m_thread);
    // Qt runs this deferred delete as the thread ends, so the feed is destroyed in its own thread
    // before wait() returns.
    QObject::connect(&m_thread, &QThread::finished, m_feed, &QObject::deleteLater);
    m_thread.start();
}

FeedThread::~FeedThread() {
    m_thread.quit();
    m_thread.wait();
}

QString FeedThread::listen(const QHostAddress& address, quint16 port) {
    QString error;
    QMetaObject::invokeMethod(
        m_feed,
        [&] {
            error = m_feed->listen(address, port);
            m_port = m_feed->port();
        },
        Qt::BlockingQueuedConnection);
    return error;
}

int FeedThread::streams() {
    int n = 0;
    QMetaObject::invokeMethod(
        m_feed, [&] { n = m_feed->streams(); }, Qt::BlockingQueuedConnection);
    return n;
}

qint64 FeedThread::largestQueue() {
    qint64 n = 0;
    QMetaObject::invokeMethod(
        m_feed, [&] { n = m_feed->largestQueue(); }, Qt::BlockingQueuedConnection);
    return n;
}

} // namespace tavrena
