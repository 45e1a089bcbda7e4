#pragma once

#include "CommandIntent/IntentErrors.h"

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace intent_timeout_detail {
/// Where one operation and its limit meet: the first to settle decides, a later outcome is dropped.
template <typename T>
struct Race
{
    std::optional<T> value;
    std::exception_ptr error;
    bool settled = false;
    std::coroutine_handle<> waiter;
    QTimer timer;

    void settle(std::optional<T> result, std::exception_ptr failure)
    {
        if (settled)
            return;
        settled = true;
        timer.stop();
        value = std::move(result);
        error = failure;
        if (waiter)
            std::exchange(waiter, {}).resume();
    }
    void expire() { settle(std::nullopt, std::make_exception_ptr(TimeoutError())); }
};

template <typename T>
struct Awaiter
{
    Race<T> *race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race->waiter = handle; }
    void await_resume() const noexcept {}
};

/// Runs the operation to its end, keeping the function alive meanwhile, and reports to the race.
template <typename T>
QCoro::Task<void> run(std::shared_ptr<Race<T>> race, std::function<QCoro::Task<T>()> operation)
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
} // namespace intent_timeout_detail

/// The operation's value or its own error when it ends within the limit; TimeoutError as soon as the limit
/// passes, after which the operation runs on by itself and its outcome is dropped. The caller is never
/// held past the limit by an operation that cannot be cancelled.
template <typename T>
QCoro::Task<T> withIntentTimeout(std::chrono::milliseconds limit, std::function<QCoro::Task<T>()> operation)
{
    auto race = std::make_shared<intent_timeout_detail::Race<T>>();
    intent_timeout_detail::run<T>(race, std::move(operation));
    if (!race->settled) {
        intent_timeout_detail::Race<T> *raw = race.get();
        race->timer.setSingleShot(true);
        QObject::connect(&race->timer, &QTimer::timeout, [raw] { raw->expire(); });
        race->timer.start(limit);
    }
    co_await intent_timeout_detail::Awaiter<T>{race.get()};
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(*race->value);
}
