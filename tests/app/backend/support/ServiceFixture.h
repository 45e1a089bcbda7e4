#pragma once

#include "FakeBackend.h"
#include "TestGateway.h"

#include "platform/Clock.h"
#include "platform/Error.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <memory>

/// The message of the FolivoError the task fails with; none when it succeeds.
template <typename T>
std::optional<QString> failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const FolivoError &error) {
        return error.message();
    }
    return std::nullopt;
}

/// A ConvexService over fake clients, with a manual clock and a short fetch limit.
class ServiceFixture : public ::testing::Test
{
protected:
    static constexpr std::chrono::milliseconds fetchLimit{30};

    void TearDown() override
    {
        service.reset();
        // Released clients are deleted later; deleting them now keeps every test self-contained.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// The single function call the service made; fails the test when there is not exactly one.
    BackendCall onlyCall() const
    {
        const QList<BackendCall> calls = backend->functionCalls();
        EXPECT_EQ(calls.size(), 1);
        return calls.isEmpty() ? BackendCall() : calls.first();
    }

    ManualClock clock;
    ScopedClock scopedClock{clock};
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    FakeConnector connector{backend};
    std::shared_ptr<ConvexService> service = makeTestGateway(QStringLiteral("local:test"), connector, fetchLimit);
};
