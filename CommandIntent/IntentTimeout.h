#pragma once

#include "CommandIntent/IntentErrors.h"
#include "platform/TimeLimit.h"

/// The operation's value or its own error when it ends within the limit; TimeoutError as soon as the limit
/// passes, after which the operation runs on by itself and its outcome is dropped. The caller is never
/// held past the limit by an operation that cannot be cancelled.
template <typename T>
QCoro::Task<T> withIntentTimeout(std::chrono::milliseconds limit, std::function<QCoro::Task<T>()> operation)
{
    return withTimeLimit<T>(limit, std::move(operation), std::make_exception_ptr(TimeoutError()));
}
