// The web feed where the build has none (Windows: the feed's listening socket is made with
// POSIX calls that have no Windows half yet). The program refuses --web before it gets
// here; a feed asked for anyway listens nowhere and says why.

#include "feed/feed_thread.h"

namespace tavrena {

FeedThread::FeedThread(const BoardPicture& /*picture*/, FeedLimits /*limits*/) : m_feed(nullptr) {}

FeedThread::~FeedThread() = default;

QString FeedThread::listen(const QHostAddress& /*address*/, quint16 /*port*/) {
    return QStringLiteral("the web feed is not available in this build");
}

int FeedThread::streams() {
    return 0;
}

qint64 FeedThread::largestQueue() {
    return 0;
}

} // namespace tavrena
