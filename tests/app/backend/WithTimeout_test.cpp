/*
 * Checks the race that withTimeout() runs between an operation and a limit: the operation's value
 * or its own exception comes through if it is first, otherwise the call fails with a timeout
 * error. Pending supplies an operation that waits until the test feeds it, so the test decides
 * which side comes first.
 */
#include "app/backend/ConvexServiceError.h"
#include "app/backend/WithTimeout.h"
#include "platform/AsyncStream.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
class OwnError : public FolivoError
{
public:
    OwnError() : FolivoError(QStringLiteral("own failure")) {}
};

QCoro::Task<int> immediately(int value)
{
    co_return value;
}

QCoro::Task<int> failing()
{
    throw OwnError();
    // Never reached, but co_return is what makes this a coroutine; without it the exception would
    // leave the call itself instead of coming through the task.
    co_return 0;
}

/// An operation that waits until the test hands it a value; `finished` tells that it has run to its end.
struct Pending
{
    std::shared_ptr<AsyncStream<int>> stream;
    StreamContinuation<int> feed;
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);

    static Pending make()
    {
        auto [stream, feed] = AsyncStream<int>::make();
        return Pending{std::make_shared<AsyncStream<int>>(std::move(stream)), feed};
    }
    std::function<QCoro::Task<int>()> operation() const { return [s = stream, f = finished] { return wait(s, f); }; }

    // Static, with the pointers taken by value, so that the coroutine's own copies keep the stream
    // and the flag alive when the Pending and the lambda are gone.
    static QCoro::Task<int> wait(std::shared_ptr<AsyncStream<int>> stream, std::shared_ptr<bool> finished)
    {
        const std::optional<int> value = co_await stream->next();
        *finished = true;
        co_return value.value_or(-1);
    }
};

// Empty when the task ends with a value; an exception of another type passes through to the test.
std::optional<ConvexServiceError::Kind> timeoutKind(QCoro::Task<int> task)
{
    try {
        runTask(std::move(task));
    } catch (const ConvexServiceError &error) {
        return error.kind();
    }
    return std::nullopt;
}
} // namespace

TEST(WithTimeoutTest, aValueBeforeTheLimitIsReturned)
{
    EXPECT_EQ(runTask(withTimeout<int>(1s, [] { return immediately(7); })), 7);

    Pending pending = Pending::make();
    auto call = withTimeout<int>(10s, pending.operation());
    pending.feed.yield(8); // arrives on a later turn of the event loop
    EXPECT_EQ(runTask(std::move(call)), 8);
}

TEST(WithTimeoutTest, theOperationsOwnErrorBeforeTheLimitIsPassedUnchanged)
{
    EXPECT_THROW(runTask(withTimeout<int>(1s, [] { return failing(); })), OwnError);
}

TEST(WithTimeoutTest, theLimitFirstFailsWithTimeoutAndTheLateValueIsDropped)
{
    Pending pending = Pending::make();

    EXPECT_EQ(timeoutKind(withTimeout<int>(5ms, pending.operation())), ConvexServiceError::Kind::timeout);

    // Fed only after the timeout: the operation left behind can now resume, and the flag shows
    // that it did.
    pending.feed.yield(9);
    EXPECT_TRUE(waitUntil([&] { return *pending.finished; })); // the detached operation ends safely
}

TEST(WithTimeoutTest, aLimitOfZeroTimesOutUnlessTheValueIsAlreadyThere)
{
    // The operation finishes without suspending, so its value is there before a limit of zero
    // counts; the waiting one below loses.
    EXPECT_EQ(runTask(withTimeout<int>(0ms, [] { return immediately(3); })), 3);

    Pending pending = Pending::make();
    EXPECT_EQ(timeoutKind(withTimeout<int>(0ms, pending.operation())), ConvexServiceError::Kind::timeout);
    pending.feed.yield(4);
    EXPECT_TRUE(waitUntil([&] { return *pending.finished; }));
}
