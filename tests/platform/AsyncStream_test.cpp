/*
 * Checks the contract between the two halves that AsyncStream::make() returns. The continuation
 * yields values and finishes, with or without an error, while the stream hands them out through
 * co_await next(), an empty optional marking the end. The two coroutines below consume a stream as
 * callers would, and runTask() drives them to their result.
 */
#include "platform/AsyncStream.h"
#include "platform/Error.h"

#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace {
QCoro::Task<QList<int>> collect(AsyncStream<int> stream)
{
    QList<int> values;
    while (const std::optional<int> value = co_await stream.next())
        values.append(*value);
    co_return values;
}

// Takes a pointer, unlike collect(), so that the test keeps ownership and can destroy the stream
// while this coroutine is suspended in next().
QCoro::Task<void> awaitNext(AsyncStream<int> *stream, bool *ended)
{
    const std::optional<int> value = co_await stream->next();
    *ended = !value.has_value();
}
} // namespace

TEST(AsyncStream, DeliversBufferedValuesInOrderThenEnds)
{
    auto [stream, continuation] = AsyncStream<int>::make();
    continuation.yield(1);
    continuation.yield(2);
    // A QCoro task starts at once, so the consumer is already running when 3 is yielded.
    auto task = collect(std::move(stream));
    continuation.yield(3);
    continuation.finish();
    // Comes after finish(), so 4 must not show up in the result.
    continuation.yield(4);
    EXPECT_EQ(runTask(std::move(task)), (QList<int>{1, 2, 3}));
}

TEST(AsyncStream, AnErrorReachesTheConsumerAfterTheBufferedValues)
{
    auto [stream, continuation] = AsyncStream<int>::make();
    continuation.yield(7);
    continuation.finish(std::make_exception_ptr(FolivoError(QStringLiteral("Lost"))));
    EXPECT_EQ(runTask(stream.next()), 7);
    EXPECT_THROW(runTask(stream.next()), FolivoError);
}

TEST(AsyncStream, DroppingTheStreamTellsTheProducerAndEndsAPendingWait)
{
    auto [stream, continuation] = AsyncStream<int>::make();
    int terminations = 0;
    continuation.setOnTermination([&] { ++terminations; });
    auto held = std::make_unique<AsyncStream<int>>(std::move(stream));
    bool ended = false;
    auto waiting = awaitNext(held.get(), &ended);
    // Must resume the pending next() with an empty optional; otherwise the task below would never
    // complete.
    held.reset();
    runTask(std::move(waiting));
    EXPECT_TRUE(ended);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(continuation.isTerminated());
    continuation.yield(1); // ignored, no crash
}

TEST(AsyncStream, AFinishedStreamDoesNotCallTheTerminationCallback)
{
    auto [stream, continuation] = AsyncStream<int>::make();
    int terminations = 0;
    continuation.setOnTermination([&] { ++terminations; });
    continuation.finish();
    { AsyncStream<int> dropped = std::move(stream); }
    // The producer ended the stream itself, so dropping it afterwards has nothing to report.
    EXPECT_EQ(terminations, 0);
}
