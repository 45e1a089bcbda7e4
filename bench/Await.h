#pragma once

#include "tests/support/RunTask.h"

#include <chrono>

/// Runs a task to its end on this thread's event loop, for as long as a benchmark step takes, and gives its value
/// (rethrowing its exception).
template <typename T>
T await(QCoro::Task<T> task)
{
    return runTask(std::move(task), std::chrono::hours(1));
}
