#pragma once

#include <QFuture>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <type_traits>
#include <utility>

/// Runs the function with the arguments on the thread pool and awaits its value, so that the calling thread (the
/// UI thread) stays free meanwhile. An exception the function throws reaches the awaiting coroutine as itself: the
/// pool alone would wrap it in QUnhandledException.
template <typename Function, typename... Args>
QCoro::Task<std::invoke_result_t<Function, Args...>> onThreadPool(Function function, Args... args)
{
    QFuture<std::invoke_result_t<Function, Args...>> future =
        QtConcurrent::run(std::move(function), std::move(args)...);
    try {
        co_return co_await future;
    } catch (const QUnhandledException &wrapped) {
        if (wrapped.exception())
            std::rethrow_exception(wrapped.exception());
        throw;
    }
}
