#pragma once

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace time_limit_detail {
/// The meeting point of one operation and its time limit. Whoever settles it first decides the outcome;
/// the operation's runner and the waiting call each hold it, so neither outlives what it touches.
template <typename T>
struct TimeLimitRace
{
    std::optional<T> value;
    std::exception_ptr error;
    bool settled = false;
    std::coroutine_handle<> waiter;
    QTimer timer;

    void settle(std::optional<T> result, std::exception_ptr failure)
    {
        if (settled)
            return; // a late outcome is dropped
        settled = true;
        timer.stop();
        value = std::move(result);
        error = failure;
        if (waiter)
            std::exchange(waiter, {}).resume();
    }
    void expire(std::exception_ptr timedOut) { settle(std::nullopt, std::move(timedOut)); }
};

/// Waits until the race is settled.
template <typename T>
struct RaceAwaiter
{
    TimeLimitRace<T> *race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
    void await_resume() const noexcept {}
};

/// Runs the operation to its end whatever happens to the call that started it; it keeps the operation
/// function alive while the operation runs.
template <typename T>
QCoro::Task<void> runTimedOperation(std::shared_ptr<TimeLimitRace<T>> race, std::function<QCoro::Task<T>()> operation)
{
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await operation());
    } catch (...) {
        error = std::current_exception();
    }
    race->settle(std::move(value), error);
}
} // namespace time_limit_detail

/// Races an operation against a time limit. The operation's value or its own error (unchanged) when it
/// ends first; the timedOut error when the limit passes first, after which the operation runs on detached
/// and its late outcome is dropped. The caller is never held past the limit by an operation that cannot be
/// cancelled. A limit of 0 times out unless the value is already there.
template <typename T>
QCoro::Task<T> withTimeLimit(std::chrono::milliseconds limit, std::function<QCoro::Task<T>()> operation,
                             std::exception_ptr timedOut)
{
    auto race = std::make_shared<time_limit_detail::TimeLimitRace<T>>();
    time_limit_detail::runTimedOperation<T>(race, std::move(operation));
    if (!race->settled && limit <= std::chrono::milliseconds::zero())
        race->expire(timedOut);
    if (!race->settled) {
        time_limit_detail::TimeLimitRace<T> *raw = race.get(); // the timer belongs to the race and dies with it
        race->timer.setSingleShot(true);
        QObject::connect(&race->timer, &QTimer::timeout, [raw, timedOut] { raw->expire(timedOut); });
        race->timer.start(limit);
    }
    co_await time_limit_detail::RaceAwaiter<T>{race.get()};
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(*race->value);
}
