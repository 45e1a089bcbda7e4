#pragma once

#include <QMetaObject>
#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace streamdetail {
template <typename T>
struct StreamState : std::enable_shared_from_this<StreamState<T>>
{
    std::deque<T> buffer;
    bool finished = false;
    bool terminated = false; // the consumer dropped the stream
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    std::function<void()> onTermination;

    void wake()
    {
        if (!waiter)
            return;
        // Resume on a later turn of the event loop, so a producer never runs its consumer re-entrantly. The
        // waiting next() keeps the state alive; a suspended coroutine frame is never destroyed from outside.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [handle = std::exchange(waiter, {}), weak = this->weak_from_this()] {
                if (weak.lock())
                    handle.resume();
            },
            Qt::QueuedConnection);
    }
};
} // namespace streamdetail

/// The producing end of an AsyncStream: values are buffered without bound until the consumer takes them.
template <typename T>
class StreamContinuation
{
public:
    explicit StreamContinuation(std::shared_ptr<streamdetail::StreamState<T>> state) : m_state(std::move(state)) {}

    /// Adds a value; ignored once the stream has finished or the consumer has dropped it.
    void yield(T value) const
    {
        if (m_state->finished || m_state->terminated)
            return;
        m_state->buffer.push_back(std::move(value));
        m_state->wake();
    }
    /// Ends the stream normally, or with an error that the consumer's next wait throws.
    void finish(std::exception_ptr error = nullptr) const
    {
        if (m_state->finished)
            return;
        m_state->finished = true;
        m_state->error = error;
        m_state->wake();
    }
    /// True once the consumer has dropped the stream: producing can stop.
    bool isTerminated() const { return m_state->terminated; }
    /// Called once when the consumer drops the stream before it finished.
    void setOnTermination(std::function<void()> callback) const { m_state->onTermination = std::move(callback); }

private:
    std::shared_ptr<streamdetail::StreamState<T>> m_state;
};

/// A single-consumer asynchronous sequence of values with an unbounded buffer. The consumer awaits next()
/// on the main thread; dropping the stream tells the producer (setOnTermination) so it can release what
/// feeds it.
template <typename T>
class AsyncStream
{
public:
    /// A new stream and the continuation that feeds it.
    static std::pair<AsyncStream, StreamContinuation<T>> make()
    {
        auto state = std::make_shared<streamdetail::StreamState<T>>();
        return {AsyncStream(state), StreamContinuation<T>(state)};
    }

    AsyncStream(AsyncStream &&other) noexcept : m_state(std::move(other.m_state)) {}
    AsyncStream &operator=(AsyncStream &&other) noexcept
    {
        if (this != &other) {
            terminate();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    AsyncStream(const AsyncStream &) = delete;
    AsyncStream &operator=(const AsyncStream &) = delete;
    ~AsyncStream() { terminate(); }

    /// The next value; none when the stream has ended or was dropped meanwhile; throws the error it ended with.
    QCoro::Task<std::optional<T>> next()
    {
        auto state = m_state;
        if (state->buffer.empty() && !state->finished)
            co_await Waiter{state.get()};
        if (state->terminated)
            co_return std::nullopt;
        if (!state->buffer.empty()) {
            T value = std::move(state->buffer.front());
            state->buffer.pop_front();
            co_return std::optional<T>(std::move(value));
        }
        if (state->error)
            std::rethrow_exception(std::exchange(state->error, nullptr));
        co_return std::nullopt;
    }

private:
    explicit AsyncStream(std::shared_ptr<streamdetail::StreamState<T>> state) : m_state(std::move(state)) {}

    struct Waiter
    {
        streamdetail::StreamState<T> *state;
        bool await_ready() const noexcept { return !state->buffer.empty() || state->finished || state->terminated; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        void await_resume() const noexcept {}
    };

    void terminate()
    {
        if (!m_state)
            return;
        const bool wasOpen = !m_state->finished && !m_state->terminated;
        m_state->terminated = true;
        m_state->wake(); // a pending next() on the dropped stream ends with none
        if (wasOpen && m_state->onTermination)
            std::exchange(m_state->onTermination, {})();
        m_state.reset();
    }

    std::shared_ptr<streamdetail::StreamState<T>> m_state;
};
