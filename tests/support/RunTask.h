#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace runtaskdetail {
/// Waits for the next event, or at most the poll interval, and processes what came: a wait that sleeps
/// instead of spinning, so that a busy machine's other processes (a backend under test) keep their time.
class EventWait
{
public:
    explicit EventWait(std::chrono::milliseconds poll) { m_wake.start(poll); }
    void once() { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }

private:
    QTimer m_wake;
};

template <typename T>
struct TaskOutcome
{
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
QCoro::Task<void> driveTask(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}
} // namespace runtaskdetail

/// Runs a task to completion on the current thread's event loop and returns its value, rethrowing the
/// exception it ended with. Fails with std::runtime_error when the task is not done within the limit.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    auto outcome = std::make_shared<runtaskdetail::TaskOutcome<T>>();
    auto driver = runtaskdetail::driveTask(std::move(task), outcome);
    QDeadlineTimer deadline(limit);
    runtaskdetail::EventWait wait(std::chrono::milliseconds(20));
    while (!outcome->done && !deadline.hasExpired())
        wait.once();
    if (!outcome->done)
        throw std::runtime_error("task did not finish in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

/// Processes events until the condition holds or the limit passes; returns whether it holds.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(limit);
    runtaskdetail::EventWait wait(std::chrono::milliseconds(10));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        wait.once();
    }
    return true;
}
