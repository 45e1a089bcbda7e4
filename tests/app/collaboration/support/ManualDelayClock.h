#pragma once

#include "app/collaboration/DelayClock.h"

#include <map>
#include <memory>

/// A DelayClock that stands still until the test moves it; advance runs the actions that come due, in time
/// order (and in the order they were scheduled at one time), including those they schedule themselves.
class ManualDelayClock : public DelayClock
{
public:
    DelayHandle schedule(std::chrono::milliseconds delay, std::function<void()> action) override
    {
        const Key key{m_now + delay, m_next++};
        m_waiting.emplace(key, std::move(action));
        return DelayHandle([this, key] { m_waiting.erase(key); });
    }

    void advance(std::chrono::milliseconds by)
    {
        const std::chrono::milliseconds until = m_now + by;
        while (!m_waiting.empty() && m_waiting.begin()->first.first <= until) {
            auto due = m_waiting.begin();
            m_now = due->first.first;
            std::function<void()> action = std::move(due->second);
            m_waiting.erase(due);
            action();
        }
        m_now = until;
    }

    /// How many actions wait.
    std::size_t waiting() const { return m_waiting.size(); }

private:
    using Key = std::pair<std::chrono::milliseconds, quint64>;
    std::chrono::milliseconds m_now{0};
    quint64 m_next = 0;
    std::map<Key, std::function<void()>> m_waiting;
};
