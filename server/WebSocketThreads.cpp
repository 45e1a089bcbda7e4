#include "server/WebSocketThreads.h"

WebSocketThreads::WebSocketThreads(int count) : m_count(qMax(count, 1)) {}

// A thread that is told to quit still deletes what was to be deleted later (the connections disposed of).
WebSocketThreads::~WebSocketThreads()
{
    for (const std::unique_ptr<QThread> &thread : m_threads) {
        thread->quit();
        thread->wait();
    }
}

QThread *WebSocketThreads::next()
{
    if (m_threads.empty()) {
        for (int index = 0; index < m_count; ++index) {
            auto thread = std::make_unique<QThread>();
            thread->setObjectName(QStringLiteral("WebSocket %1").arg(index + 1));
            thread->start();
            m_threads.push_back(std::move(thread));
        }
    }
    QThread *thread = m_threads[m_next].get();
    m_next = (m_next + 1) % m_threads.size();
    return thread;
}
