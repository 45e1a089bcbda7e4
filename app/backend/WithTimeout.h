#pragma once

#include "app/backend/ConvexServiceError.h"
#include "platform/TimeLimit.h"

/// Races an operation against a time limit. The operation's value or its own error (unchanged) when it
/// ends first; ConvexServiceError timeout when the limit passes first, after which the operation runs on
/// detached and its late outcome is dropped. A limit of 0 times out unless the value is already there.
template <typename T>
QCoro::Task<T> withTimeout(std::chrono::milliseconds limit, std::function<QCoro::Task<T>()> operation)
{
    return withTimeLimit<T>(limit, std::move(operation),
                            std::make_exception_ptr(ConvexServiceError(ConvexServiceError::Kind::timeout)));
}
