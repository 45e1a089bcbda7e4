/*
 * Checks when a ConvexService builds a backend client, when it logs that client in and which token
 * the login uses, by reading what the fixture's backend recorded. The usual route is call(): it
 * runs one folder deletion, the service builds and logs in a client first if one is due, and the
 * mutation follows on that client. The fixture's clock moves only by advance(), so a test decides
 * whether the last login is still recent. Tests about tokens switch on useCredentialSource, and
 * two of them also change the process-wide SignInClient and put it back at their end. The last two
 * tests need no service and check the argument encoding and the error texts.
 */
#include "support/ServiceFixture.h"

#include "app/backend/ConvexFolders.h"
#include "app/backend/ConvexService.h"
#include "app/backend/ConvexServiceError.h"
#include "platform/backend/BackendClientError.h"
#include "platform/signin/SignInClient.h"

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace {
QCoro::Task<std::optional<QString>> ssoToken()
{
    co_return QStringLiteral("sso-token");
}
QCoro::Task<std::optional<QString>> noToken()
{
    co_return std::nullopt;
}
// Answers like noToken; it is passed as the second provider, which a login asks when the first has
// no token.
QCoro::Task<std::optional<QString>> noFreshToken()
{
    co_return std::nullopt;
}
QCoro::Task<std::optional<QString>> freshToken()
{
    co_return QStringLiteral("fresh-token");
}

QStringList kinds(const QList<BackendCall> &calls)
{
    QStringList names;
    for (const BackendCall &call : calls)
        names.append(call.kind);
    return names;
}

// Wraps the text in an exception_ptr that the backend can hold until a login is tried. A null
// pointer stands for no failure, which is how a test turns the error off again.
std::exception_ptr failure(const char *text)
{
    return std::make_exception_ptr(BackendClientError(QString::fromLatin1(text)));
}
} // namespace

class ConvexServiceAuthTest : public ServiceFixture
{
protected:
    // Runs one mutation to its end, so the recorded calls are complete on return: login entries if
    // a login was due, then one "mutation".
    void call() { runTask(ConvexFolders::deleteFolder(*service, QStringLiteral("F1"))); }
};

TEST_F(ConvexServiceAuthTest, firstCallBuildsTheClientAndLogsInEvenImmediately)
{
    EXPECT_TRUE(backend->deploymentUrls.isEmpty()); // construction builds nothing

    // The clock has not moved since the service was built, so this login shows that the waiting
    // time does not start at construction.
    call();

    EXPECT_EQ(backend->deploymentUrls, QStringList{QStringLiteral("local:test")});
    EXPECT_EQ(kinds(backend->calls), (QStringList{"loginFromCache", "mutation"}));
}

TEST_F(ConvexServiceAuthTest, aLoginIsRepeatedOnlyOnceTheWindowHasPassed)
{
    call();
    // At 59 999 ms the login still counts as recent. One millisecond more makes exactly 60 000 ms,
    // and there a new login is due.
    clock.advance(59'999);
    backend->calls.clear();
    call();
    EXPECT_TRUE(backend->logins().isEmpty());

    clock.advance(1); // 60 s after the login
    backend->calls.clear();
    call();
    EXPECT_EQ(backend->logins().size(), 1);
}

TEST_F(ConvexServiceAuthTest, cachedLoginSuccessSkipsTheLogin)
{
    call();
    EXPECT_EQ(kinds(backend->logins()), QStringList{"loginFromCache"});
}

TEST_F(ConvexServiceAuthTest, failedCachedLoginFallsBackToTheLogin)
{
    // Only the cached login fails. The service keeps that error to itself, goes on to the full
    // login and still sends the mutation.
    backend->cachedLoginError = failure("no cached session");
    call();
    EXPECT_EQ(kinds(backend->calls), (QStringList{"loginFromCache", "login", "mutation"}));
}

TEST_F(ConvexServiceAuthTest, failedLoginReportsTheLoginErrorSendsNothingAndLeavesTheWindowClosed)
{
    backend->cachedLoginError = failure("cached failed");
    backend->loginError = failure("login failed");

    // The two logins fail with different texts, so the message shows which one reaches the caller:
    // that of the full login, tried last.
    EXPECT_EQ(failureOf(ConvexFolders::deleteFolder(*service, QStringLiteral("F1"))), QStringLiteral("login failed"));
    EXPECT_TRUE(backend->functionCalls().isEmpty());

    backend->cachedLoginError = nullptr;
    backend->loginError = nullptr;
    backend->calls.clear();
    // No time has passed since the failed attempt. A login here shows that a failure does not
    // start the 60 s wait.
    call();
    EXPECT_EQ(kinds(backend->calls), (QStringList{"loginFromCache", "mutation"}));
}

TEST_F(ConvexServiceAuthTest, lastAuthDateRecordsEachLoginAndAnnouncesRealChangesOnly)
{
    // Before the first login the date lies in year 1, which no call can mistake for a recent
    // login.
    EXPECT_EQ(service->lastAuthDate().date().year(), 1);
    QSignalSpy changes(service.get(), &ConvexService::lastAuthDateChanged);

    call();
    call(); // within the window: no login, no change
    EXPECT_EQ(service->lastAuthDate(), clock.now());
    EXPECT_EQ(changes.size(), 1);

    clock.advance(60'000);
    call();
    EXPECT_EQ(service->lastAuthDate(), clock.now());
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(ConvexServiceAuthTest, resetClientsMakesTheNextCallBuildAndLogInANewClientEvenWithinTheWindow)
{
    call();
    // One second is well inside the 60 s, so only the reset can cause the login that follows.
    clock.advance(1'000);
    service->resetClients();
    backend->calls.clear();

    call();

    EXPECT_EQ(backend->deploymentUrls.size(), 2);
    ASSERT_EQ(backend->calls.size(), 2);
    EXPECT_EQ(backend->calls[0].kind, QStringLiteral("loginFromCache"));
    // Clients are numbered from 0 in the order they are built, so 1 is the one built after the
    // reset.
    EXPECT_EQ(backend->calls[0].client, 1);
    EXPECT_EQ(backend->calls[1].client, 1);
}

TEST_F(ConvexServiceAuthTest, aClientDroppedDuringItsLoginDoesNotStampTheNewClient)
{
    backend->holdLogins = true;
    // The task starts at once and stops at the held login of client 0. The reset has to come
    // before the release: the login then completes for a client the service has already dropped.
    // Were its time recorded for the new client, the next call would go out on client 1 without a
    // login.
    auto first = ConvexFolders::deleteFolder(*service, QStringLiteral("F1"));
    service->resetClients();
    backend->releaseLogins();
    runTask(std::move(first)); // finishes on the client it logged in
    backend->calls.clear();

    call();

    EXPECT_EQ(kinds(backend->calls), (QStringList{"loginFromCache", "mutation"}));
    EXPECT_EQ(backend->calls[0].client, 1);
}

TEST_F(ConvexServiceAuthTest, switchingModesRequiresAFreshLogin)
{
    call();
    // The mode changes twice while the clock stands still, so the next login is due to the
    // switching and not to elapsed time.
    service->configureWorkOSAuth(ssoToken, noFreshToken);
    service->useClerkAuth();
    backend->calls.clear();

    call();

    EXPECT_EQ(kinds(backend->calls), (QStringList{"loginFromCache", "mutation"}));
    EXPECT_EQ(backend->calls[0].client, 0); // the sign-in-service client is kept
}

TEST_F(ConvexServiceAuthTest, ssoModeBuildsItsClientAndLogsInWithTheCurrentToken)
{
    backend->useCredentialSource = true;
    QSignalSpy modeChanges(service.get(), &ConvexService::authModeChanged);
    service->configureWorkOSAuth(ssoToken, noFreshToken);
    // Setting the same mode again is no change, so authModeChanged is counted once below.
    service->configureWorkOSAuth(ssoToken, noFreshToken);

    call();

    EXPECT_EQ(service->authMode(), ConvexAuthMode::workos);
    EXPECT_EQ(modeChanges.size(), 1);
    EXPECT_EQ(backend->tokens, QStringList{QStringLiteral("sso-token")});
    EXPECT_EQ(service->activeClient(), service->workosClient());
    EXPECT_NE(service->activeClient(), service->clerkClient());
}

TEST_F(ConvexServiceAuthTest, ssoLoginAsksForAFreshTokenWhenThereIsNoCurrentOne)
{
    backend->useCredentialSource = true;
    // The cached login finds no current token and fails; the full login then gets one from the
    // second provider, so a single token is recorded.
    service->configureWorkOSAuth(noToken, freshToken);

    call();

    EXPECT_EQ(kinds(backend->logins()), (QStringList{"loginFromCache", "login"}));
    EXPECT_EQ(backend->tokens, QStringList{QStringLiteral("fresh-token")});
}

TEST_F(ConvexServiceAuthTest, ssoWithoutAnyTokenFailsBeforeSendingAnything)
{
    backend->useCredentialSource = true;
    service->configureWorkOSAuth(noToken, noFreshToken);

    EXPECT_EQ(failureOf(ConvexFolders::deleteFolder(*service, QStringLiteral("F1"))),
              QStringLiteral("No SSO token available. Please sign in with SSO."));
    EXPECT_TRUE(backend->functionCalls().isEmpty());
}

TEST_F(ConvexServiceAuthTest, afterUseClerkAuthEveryCallGoesToTheSignInServiceClient)
{
    service->configureWorkOSAuth(ssoToken, noFreshToken);
    call(); // client 0: the SSO client
    service->useClerkAuth();
    backend->calls.clear();

    call();

    EXPECT_EQ(service->authMode(), ConvexAuthMode::clerk);
    EXPECT_EQ(service->workosClient(), nullptr);
    // The SSO client was number 0 and is gone, so the sign-in-service client is built now, as
    // number 1.
    EXPECT_EQ(onlyCall().client, 1);
    EXPECT_EQ(service->activeClient(), service->clerkClient());
}

TEST_F(ConvexServiceAuthTest, ensureWorkOSAuthenticatedWithoutProviderIsNotAuthenticated)
{
    EXPECT_EQ(failureOf(service->ensureWorkOSAuthenticated()), QStringLiteral("Not authenticated"));
    EXPECT_TRUE(backend->calls.isEmpty());
}

TEST_F(ConvexServiceAuthTest, theSignInServiceClientAsksForTokensOfTheConvexTemplate)
{
    SignInClient &signIn = SignInClient::shared();
    signIn.setLoaded(true);
    signIn.completeSignIn({QStringLiteral("user_1"), QStringLiteral("a@b.c"), std::nullopt}, {QStringLiteral("s1")});
    // The source puts the requested template name into the token, so the token itself tells which
    // template the service asked for.
    signIn.setTokenSource([](QString templateName) -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("jwt for ") + templateName;
    });
    backend->useCredentialSource = true;

    call();

    EXPECT_EQ(backend->tokens, QStringList{QStringLiteral("jwt for convex")});
    signIn.signOut();
    signIn.setTokenSource({});
    signIn.setLoaded(false);
}

TEST_F(ConvexServiceAuthTest, aLoginWaitingForASignInEndsWithItsServiceAndALaterSignInResumesNothing)
{
    SignInClient &signIn = SignInClient::shared();
    signIn.setLoaded(true);
    signIn.setTokenSource([](QString templateName) -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("jwt for ") + templateName;
    });
    backend->useCredentialSource = true;
    // Nobody is signed in, so this login stays suspended. The task is kept and not run, since
    // nothing would finish it yet.
    QCoro::Task<void> waiting = service->ensureClerkAuthenticated();

    // The service has to go before the sign-in. Its end finishes the waiting login with
    // CancelledError, so the sign-in afterwards fetches no token.
    service.reset();
    signIn.completeSignIn({QStringLiteral("user_1"), QStringLiteral("a@b.c"), std::nullopt}, {QStringLiteral("s1")});

    EXPECT_EQ(failureOf(std::move(waiting)), CancelledError().message());
    EXPECT_TRUE(backend->tokens.isEmpty());
    signIn.signOut();
    signIn.setTokenSource({});
    signIn.setLoaded(false);
}

TEST(ConvexEncodableArgsTest, keepsEveryKeyAndValueAndAddsNone)
{
    EXPECT_TRUE(convexEncodableArgs({}).isEmpty());
    // The false value is here because an encoder that drops empty-looking values would lose it.
    const QJsonObject encoded = convexEncodableArgs(
        {{QStringLiteral("text"), QStringLiteral("a")}, {QStringLiteral("number"), 2.5}, {QStringLiteral("flag"), false}});
    EXPECT_EQ(encoded, (QJsonObject{{"text", "a"}, {"number", 2.5}, {"flag", false}}));
}

TEST(ConvexServiceErrorTest, hasTheFixedTexts)
{
    using Kind = ConvexServiceError::Kind;
    EXPECT_EQ(ConvexServiceError(Kind::timeout).message(), QStringLiteral("Operation timed out"));
    EXPECT_EQ(ConvexServiceError(Kind::notAuthenticated).message(), QStringLiteral("Not authenticated"));
    EXPECT_EQ(ConvexServiceError(Kind::invalidResponse).message(), QStringLiteral("Invalid response from server"));
}
