#pragma once

#include <QThread>

#include <memory>
#include <vector>

/// The threads that carry the front's WebSocket connections (WebSocketLink), started when the first connection
/// comes; connections are spread over them in turn. They are stopped and waited for when this goes, after the
/// connections they carried have been disposed of.
class WebSocketThreads
{
public:
    explicit WebSocketThreads(int count);
    ~WebSocketThreads();
    WebSocketThreads(const WebSocketThreads &) = delete;
    WebSocketThreads &operator=(const WebSocketThreads &) = delete;

    /// The next thread in turn.
    QThread *next();

private:
    int m_count;
    std::vector<std::unique_ptr<QThread>> m_threads;
    std::size_t m_next = 0;
};
