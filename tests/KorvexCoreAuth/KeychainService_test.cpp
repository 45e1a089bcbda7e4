#include "KorvexCoreAuth/KeychainService.h"

#include "KorvexCoreKit/KeychainError.h"
#include "tests/support/RunTask.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {
/// A key no run ever stores: reading or removing it leaves a real keyring as it was.
const QString absentKey = QStringLiteral("folivo-test-never-stored");

struct OperationCase
{
    const char *name;
    std::function<QCoro::Task<void>()> run;
};

const OperationCase operationCases[] = {
    {"load", []() -> QCoro::Task<void> { co_await KeychainService::shared().load(absentKey); }},
    {"remove", []() -> QCoro::Task<void> { co_await KeychainService::shared().remove(absentKey); }},
};

class KeychainServiceTest : public ::testing::TestWithParam<OperationCase>
{
};

// With or without a keyring on the machine, the job answers on a later turn: an event queued before the call
// runs after the caller's step, never inside it.
TEST_P(KeychainServiceTest, AnOperationLeavesTheEventLoopToItsCaller)
{
    bool queuedRan = false;
    QTimer::singleShot(0, [&queuedRan] { queuedRan = true; });

    QCoro::Task<void> operation = GetParam().run();

    EXPECT_FALSE(queuedRan) << "the event loop ran inside the call";
    EXPECT_FALSE(operation.isReady());
    try {
        runTask(std::move(operation));
    } catch (const KeychainError &) {
        // No keyring here, or no such item: the answer still came.
    }
    EXPECT_TRUE(queuedRan);
}

INSTANTIATE_TEST_SUITE_P(Operations, KeychainServiceTest, ::testing::ValuesIn(operationCases),
                         [](const ::testing::TestParamInfo<OperationCase> &info) { return info.param.name; });
} // namespace
