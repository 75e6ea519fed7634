#pragma once
// The web feed in a thread of its own, so that serving clients never takes time from the
// window's refresh: the window's thread only leaves each changed picture in the feed's
// mailbox (a copy under a lock), and every socket is handled in the feed's thread.

#include "core/board_picture.h"
#include "feed/web_feed.h"

#include <QHostAddress>
#include <QString>
#include <QThread>

namespace tavrena {

class FeedThread {
public:
    explicit FeedThread(const BoardPicture& picture, FeedLimits limits = {});
    ~FeedThread(); // stops serving and joins the thread
    FeedThread(const FeedThread&) = delete;
    FeedThread& operator=(const FeedThread&) = delete;

    // Starts listening; returns an empty string, or the system's text of why it cannot.
    QString listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return m_port; }
    // As WebFeed's, asked in the feed's thread.
    int streams();
    qint64 largestQueue();

private:
    QThread m_thread;
    WebFeed* m_feed;
    quint16 m_port = 0;
};

} // namespace tavrena
