#pragma once
// The least a web feed's thread can do with the board's changes: a thread of its own ("bare
// sender"), woken by each picture the board hands over, that sends the same stream message
// as the feed to every reader with one send() each. The feed's own socket calls, no event
// loop, no HTTP beyond one answer header. Of the feed's limits only the one it cannot do
// without, as the feed keeps it: a reader that has more than the feed's queue limit waiting
// (the kernel asked before each message) gets nothing more until it has taken some, and the
// kernel holds no more than that for it, so that a slow reader pins no memory. The feed's
// thread is measured beside it.

#include "core/board_picture.h"
#include "feed/feed_json.h"
#include "feed/feed_socket.h"
#include "feed/web_feed.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace tavrena::bench {

class BareSender {
public:
    // Listens on 127.0.0.1 at a free port and takes `readers` stream readers.
    // The listening socket is the feed's own kind, and so is each send.
    explicit BareSender(int readers) : m_readers(readers) {
        QString error;
        m_listener = int(feed::listeningSocket(QHostAddress::LocalHost, 0, error));
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (m_listener < 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length) < 0)
            return;
        m_port = ntohs(local.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~BareSender() {
        {
            const std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        for (const int fd : m_clients)
            feed::closeSocket(fd);
        if (m_listener >= 0)
            feed::closeSocket(m_listener);
    }
    BareSender(const BareSender&) = delete;
    BareSender& operator=(const BareSender&) = delete;

    quint16 port() const { return m_port; } // 0 when it could not listen

    // From the board's thread: the newest picture, sent when the thread next wakes.
    void offer(const Picture& picture) {
        {
            const std::lock_guard lock(m_lock);
            m_latest = picture;
            m_fresh = true;
        }
        m_wake.notify_one();
    }

private:
    bool stopping() {
        const std::lock_guard lock(m_lock);
        return m_stop;
    }
    void run() {
        ::prctl(PR_SET_NAME, "bare sender");
        static constexpr char kHead[] =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";
        while (int(m_clients.size()) < m_readers && !stopping()) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0)
                continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            char request[1024];
            (void)::recv(fd, request, sizeof request, 0); // the reader's GET, not looked at
            feed::sendNow(fd, kHead, sizeof kHead - 1);
            feed::limitSendBuffer(fd, int(m_maxQueued)); // as the feed's streams
            m_clients.push_back(fd);
        }
        for (;;) {
            Picture picture;
            {
                std::unique_lock lock(m_lock);
                m_wake.wait(lock, [this] { return m_fresh || m_stop; });
                if (m_stop)
                    return;
                picture = m_latest;
                m_fresh = false;
            }
            const QByteArray message = pictureEvent(picture);
            for (const int fd : m_clients)
                if (feed::unsentBytes(fd) <= m_maxQueued)
                    feed::sendNow(fd, message.constData(), message.size());
        }
    }

    const int m_readers;
    const qint64 m_maxQueued = FeedLimits{}.maxQueuedBytes;
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_clients;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    Picture m_latest;
    bool m_fresh = false;
    bool m_stop = false;
};

} // namespace tavrena::bench
