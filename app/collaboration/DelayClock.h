#pragma once

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>

/// A waiting action of a DelayClock; cancelling it, or dropping the handle, keeps the action from running.
class DelayHandle
{
public:
    DelayHandle() = default;
    explicit DelayHandle(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    DelayHandle(DelayHandle &&other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    DelayHandle &operator=(DelayHandle &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    DelayHandle(const DelayHandle &) = delete;
    DelayHandle &operator=(const DelayHandle &) = delete;
    ~DelayHandle() { cancel(); }

    void cancel()
    {
        if (m_cancel)
            std::exchange(m_cancel, {})();
    }

private:
    std::function<void()> m_cancel;
};

/// Runs actions after a delay on the main thread. The application uses timers; tests use a clock they move.
class DelayClock
{
public:
    virtual ~DelayClock() = default;
    /// Runs the action once after the delay, unless the handle is cancelled or dropped first.
    [[nodiscard]] virtual DelayHandle schedule(std::chrono::milliseconds delay, std::function<void()> action) = 0;

    /// The clock of the event loop's timers.
    static DelayClock &timers();
};

/// A DelayClock of single-shot QTimers.
class TimerDelayClock : public DelayClock
{
public:
    DelayHandle schedule(std::chrono::milliseconds delay, std::function<void()> action) override
    {
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
            timer->deleteLater();
            action();
        });
        timer->start(delay);
        return DelayHandle([guard = QPointer<QTimer>(timer)] {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
        });
    }
};

inline DelayClock &DelayClock::timers()
{
    static TimerDelayClock clock;
    return clock;
}
