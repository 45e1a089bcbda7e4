#include "ConvexClerk/ClerkAuthError.h"
#include "ConvexClerk/ClerkAuthProvider.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
QCoro::Task<std::optional<QString>> tokenForTemplate(QString templateName)
{
    co_return QStringLiteral("jwt:") + templateName;
}

QCoro::Task<std::optional<QString>> noToken(QString)
{
    co_return std::nullopt;
}

template <typename T>
std::optional<ClerkAuthError::Kind> failureKind(QCoro::Task<T> task, QString *message = nullptr)
{
    try {
        runTask(std::move(task));
    } catch (const ClerkAuthError &error) {
        if (message)
            *message = error.message();
        return error.kind();
    }
    return std::nullopt;
}
} // namespace

class ClerkAuthProviderTest : public ::testing::Test
{
protected:
    void signIn() { client.completeSignIn({QStringLiteral("user_1"), QStringLiteral("a@b.c"), {}}, {QStringLiteral("s1")}); }

    SignInClient client;
    ClerkAuthProvider provider{QStringLiteral("convex"), 20ms, client};
};

TEST_F(ClerkAuthProviderTest, theErrorsHaveTheirFixedTexts)
{
    using Kind = ClerkAuthError::Kind;
    EXPECT_EQ(ClerkAuthError(Kind::clerkNotLoaded).message(), QStringLiteral("Clerk is not loaded."));
    EXPECT_EQ(ClerkAuthError(Kind::noActiveSession).message(), QStringLiteral("No active Clerk session found."));
    EXPECT_EQ(ClerkAuthError(Kind::signInTimeout).message(),
              QStringLiteral("Timed out waiting for Clerk sign-in completion."));
    EXPECT_EQ(ClerkAuthError(Kind::tokenRetrievalFailed, QStringLiteral("why")).message(),
              QStringLiteral("Failed to retrieve Clerk token: why"));
}

TEST_F(ClerkAuthProviderTest, nothingWorksBeforeTheClientHasLoaded)
{
    signIn();
    client.setTokenSource(tokenForTemplate);
    EXPECT_EQ(failureKind(provider.loginFromCache()), ClerkAuthError::Kind::clerkNotLoaded);
    EXPECT_EQ(failureKind(provider.login()), ClerkAuthError::Kind::clerkNotLoaded);
}

TEST_F(ClerkAuthProviderTest, cachedLoginGivesTheUserAndATokenOfTheTemplate)
{
    client.setLoaded(true);
    client.setTokenSource(tokenForTemplate);
    signIn();

    const ClerkCredentials credentials = runTask(provider.loginFromCache());

    EXPECT_EQ(credentials.userId, QStringLiteral("user_1"));
    EXPECT_EQ(provider.extractIdToken(credentials), QStringLiteral("jwt:convex"));
}

TEST_F(ClerkAuthProviderTest, cachedLoginWithoutASessionFailsAtOnce)
{
    client.setLoaded(true);
    EXPECT_EQ(failureKind(provider.loginFromCache()), ClerkAuthError::Kind::noActiveSession);
}

TEST_F(ClerkAuthProviderTest, aMissingTokenNamesTheTemplateAndIsNotWaitedFor)
{
    client.setLoaded(true);
    client.setTokenSource(noToken);
    signIn();

    QString message;
    EXPECT_EQ(failureKind(provider.login(), &message), ClerkAuthError::Kind::tokenRetrievalFailed);
    EXPECT_EQ(message, QStringLiteral("Failed to retrieve Clerk token: Token returned nil for template 'convex'"));
}

TEST_F(ClerkAuthProviderTest, loginWaitsForASignInToComplete)
{
    client.setLoaded(true);
    client.setTokenSource(tokenForTemplate);

    auto login = provider.login();
    signIn();

    EXPECT_EQ(runTask(std::move(login)).userId, QStringLiteral("user_1"));
}

TEST_F(ClerkAuthProviderTest, loginGivesUpWhenNoSignInCompletesInTime)
{
    client.setLoaded(true);
    EXPECT_EQ(failureKind(provider.login()), ClerkAuthError::Kind::signInTimeout);
}

TEST_F(ClerkAuthProviderTest, logoutSignsTheClientOut)
{
    client.setLoaded(true);
    signIn();
    runTask(provider.logout());
    EXPECT_EQ(client.user(), std::nullopt);
    EXPECT_EQ(client.session(), std::nullopt);
}
