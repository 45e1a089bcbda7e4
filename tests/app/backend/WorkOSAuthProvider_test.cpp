/*
 * Checks where a WorkOSAuthProvider takes its token from. The provider is built from two
 * coroutines, one asked for the token at hand and one that signs in anew, and the tests pair a
 * giving and an empty version of each. The versions that sign in anew count their runs in
 * reauthCalls, which all tests in the process share and which is therefore set to zero before each
 * of them.
 */
#include "app/backend/WorkOSAuthError.h"
#include "app/backend/WorkOSAuthProvider.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

namespace {
int reauthCalls = 0;

QCoro::Task<std::optional<QString>> currentToken()
{
    co_return QStringLiteral("current");
}
QCoro::Task<std::optional<QString>> noCurrentToken()
{
    co_return std::nullopt;
}
QCoro::Task<std::optional<QString>> freshToken()
{
    ++reauthCalls;
    co_return QStringLiteral("fresh");
}
QCoro::Task<std::optional<QString>> noFreshToken()
{
    ++reauthCalls;
    co_return std::nullopt;
}

// Gives the message of the WorkOSAuthError the task fails with, or none when it succeeds; an
// exception of another type passes through and fails the test.
template <typename T>
std::optional<QString> failureOf(QCoro::Task<T> task)
{
    try {
        runTask(std::move(task));
    } catch (const WorkOSAuthError &error) {
        return error.message();
    }
    return std::nullopt;
}
} // namespace

class WorkOSAuthProviderTest : public ::testing::Test
{
protected:
    void SetUp() override { reauthCalls = 0; }
};

TEST_F(WorkOSAuthProviderTest, loginPrefersTheCurrentToken)
{
    WorkOSAuthProvider provider(currentToken, freshToken);
    const WorkOSCredentials credentials = runTask(provider.login());
    EXPECT_EQ(provider.extractIdToken(credentials), QStringLiteral("current"));
    EXPECT_EQ(reauthCalls, 0);
}

TEST_F(WorkOSAuthProviderTest, loginReauthenticatesWithoutACurrentToken)
{
    WorkOSAuthProvider provider(noCurrentToken, freshToken);
    EXPECT_EQ(runTask(provider.login()).token, QStringLiteral("fresh"));
}

TEST_F(WorkOSAuthProviderTest, withoutAnyTokenBothLoginsFail)
{
    WorkOSAuthProvider provider(noCurrentToken, noFreshToken);
    const QString text = QStringLiteral("No SSO token available. Please sign in with SSO.");
    EXPECT_EQ(failureOf(provider.login()), text);
    EXPECT_EQ(failureOf(provider.loginFromCache()), text);
}

TEST_F(WorkOSAuthProviderTest, cachedLoginNeverReauthenticates)
{
    WorkOSAuthProvider provider(noCurrentToken, freshToken);
    // freshToken would have made the login succeed, so a message here means it was not asked.
    EXPECT_TRUE(failureOf(provider.loginFromCache()));
    EXPECT_EQ(reauthCalls, 0);
}
