/*
 * Checks ClerkAuthProvider on top of a real SignInClient: cached login, a login that waits for a
 * sign-in, ended waits, logout and the errors thrown on the way. Most tests set the client's state
 * by hand with setLoaded, setTokenSource and completeSignIn. Two others configure it with a
 * ScriptedAccountsServer and go through HTTP on the loopback address. Where a wait matters, the
 * task is started first, the client is changed while it is pending, and runTask then collects the
 * result.
 */
#include "ConvexClerk/ClerkAuthError.h"
#include "ConvexClerk/ClerkAuthProvider.h"
#include "platform/Error.h"
#include "support/RunTask.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Puts the template's name into the token, so a test can tell which one was asked for: convex
// gives jwt:convex.
QCoro::Task<std::optional<QString>> tokenForTemplate(QString templateName)
{
    co_return QStringLiteral("jwt:") + templateName;
}

QCoro::Task<std::optional<QString>> noToken(QString)
{
    co_return std::nullopt;
}

/// An accounts server on 127.0.0.1 that answers sign-up, its code and session refreshes at once with a session
/// of user_1, and holds every sign-out until the test lets it through.
class ScriptedAccountsServer
{
public:
    ScriptedAccountsServer()
    {
        // Port 0 lets the system pick a free port, which url() reads back, so runs side by side do
        // not collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    bool signOutWaiting() const { return !m_heldSignOut.isNull(); }
    void answerSignOut()
    {
        answer(m_heldSignOut, QJsonObject());
        m_heldSignOut.clear();
    }

private:
    // Runs on every readyRead, when the request may have arrived only in part. The bytes are
    // peeked at and stay in the socket until header and body are complete; only then are they
    // consumed and answered by path.
    void read(QTcpSocket *socket)
    {
        const QByteArray request = socket->peek(socket->bytesAvailable());
        const qsizetype headerEnd = request.indexOf("\r\n\r\n");
        // The header's name with colon and space is 16 characters long, so the number starts 16
        // past the match and ends at the carriage return.
        const qsizetype length = request.mid(request.indexOf("Content-Length: ") + 16).split('\r').first().toInt();
        // The 4 counts the blank line that ends the header: with headerEnd at 100 and a length of
        // 20, 124 bytes must be there.
        if (headerEnd < 0 || request.size() < headerEnd + 4 + length)
            return;
        socket->readAll();
        // The request line reads method, path, version, so the path is the second word.
        const QByteArray path = request.split(' ').value(1);
        if (path.endsWith("/sign-out"))
            m_heldSignOut = socket;
        else if (path.endsWith("/sign-up"))
            answer(socket, {{"status", "needs_email_code"}, {"signUpId", "su_1"}});
        else
            answer(socket, session());
    }

    static QJsonObject session()
    {
        // The expiry is set ten minutes from now, so the session outlasts the test.
        return {{"status", "complete"},
                {"sessionId", "sess_1"},
                {"sessionSecret", "secret_1"},
                {"token", "token_1"},
                {"expiresAt", double(QDateTime::currentSecsSinceEpoch() + 600)},
                {"user", QJsonObject{{"id", "user_1"}, {"email", "a@b.c"}}}};
    }

    static void answer(QTcpSocket *socket, const QJsonObject &body)
    {
        // The held socket may be gone by the time the test lets the sign-out through.
        if (!socket)
            return;
        const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(json.size()) + "\r\n\r\n" + json);
        // Closes only after the written bytes have been sent, so the reply is not cut short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_heldSignOut;
};

// Runs the task, drops its result and gives the kind of ClerkAuthError it threw, or nullopt if it
// ended well. An exception of another type is not caught here and fails the test.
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
    // The short limit of 20 ms keeps the timeout test quick; tests that must not run into it make
    // a provider of their own with 10 s. It uses client, so it is declared after it.
    ClerkAuthProvider provider{QStringLiteral("convex"), 20ms, client};
};

TEST_F(ClerkAuthProviderTest, theErrorsHaveTheirFixedTexts)
{
    using Kind = ClerkAuthError::Kind;
    EXPECT_EQ(ClerkAuthError(Kind::clerkNotLoaded).message(),
              QStringLiteral("Clerk is not loaded yet. Configure the sign-in client with the accounts server's address "
                             "and load it first."));
    EXPECT_EQ(ClerkAuthError(Kind::noActiveSession).message(), QStringLiteral("No active Clerk session found."));
    EXPECT_EQ(ClerkAuthError(Kind::signInTimeout).message(),
              QStringLiteral("Timed out waiting for Clerk sign-in completion."));
    EXPECT_EQ(ClerkAuthError(Kind::tokenRetrievalFailed, QStringLiteral("why")).message(),
              QStringLiteral("Failed to retrieve Clerk token: why"));
}

TEST_F(ClerkAuthProviderTest, nothingWorksBeforeTheClientHasLoaded)
{
    // User and token source are both in place, so the missing load is the only thing left to fail.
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
    // A session exists, so login goes straight to the token, and its absence is reported as such
    // and not as a timeout.
    EXPECT_EQ(failureKind(provider.login(), &message), ClerkAuthError::Kind::tokenRetrievalFailed);
    EXPECT_EQ(message, QStringLiteral("Failed to retrieve Clerk token: Token returned nil for template 'convex'"));
}

TEST_F(ClerkAuthProviderTest, loginWaitsForASignInToComplete)
{
    client.setLoaded(true);
    client.setTokenSource(tokenForTemplate);

    // The task runs up to its wait before signIn is called, so the sign-in completes under a login
    // that is already waiting.
    auto login = provider.login();
    signIn();

    EXPECT_EQ(runTask(std::move(login)).userId, QStringLiteral("user_1"));
}

TEST_F(ClerkAuthProviderTest, loginGivesUpWhenNoSignInCompletesInTime)
{
    client.setLoaded(true);
    EXPECT_EQ(failureKind(provider.login()), ClerkAuthError::Kind::signInTimeout);
}

TEST_F(ClerkAuthProviderTest, endedWaitsFailAndNeitherALaterSignInNorALaterLoginWaits)
{
    client.setLoaded(true);
    client.setTokenSource(tokenForTemplate);
    // Ten seconds is far more than the test needs, so the end of the wait cannot be mistaken for a
    // timeout.
    ClerkAuthProvider patient(QStringLiteral("convex"), 10s, client);

    auto login = patient.login();
    patient.endWaits();
    // A user is signed in by the time the task is collected, yet the ended wait must still fail.
    signIn();

    EXPECT_THROW(runTask(std::move(login)), CancelledError);
    // With the session gone the next login would have to wait again, which the provider refuses
    // after endWaits.
    client.signOut();
    EXPECT_THROW(runTask(patient.login()), CancelledError);
}

TEST_F(ClerkAuthProviderTest, logoutSignsTheClientOut)
{
    client.setLoaded(true);
    signIn();
    runTask(provider.logout());
    EXPECT_EQ(client.user(), std::nullopt);
    EXPECT_EQ(client.session(), std::nullopt);
}

TEST_F(ClerkAuthProviderTest, aCompletedSignUpEndsTheWaitOfALogin)
{
    ScriptedAccountsServer accounts;
    client.configure(accounts.url());
    client.setLoaded(true);
    ClerkAuthProvider patient(QStringLiteral("convex"), 10s, client);

    // Waits from before the sign-up begins, so the whole flow passes under it.
    auto login = patient.login();
    const SignUpRecord signUp = runTask(client.createSignUp(QStringLiteral("a@b.c"), QStringLiteral("secret")));
    runTask(client.prepareEmailVerification(signUp));
    // The scripted server does not look at the code and answers with the session.
    const std::optional<QString> session = runTask(client.attemptEmailVerification(signUp, QStringLiteral("123456")));
    ASSERT_TRUE(session);
    runTask(client.setActive(*session));

    const ClerkCredentials credentials = runTask(std::move(login));
    EXPECT_EQ(credentials.userId, QStringLiteral("user_1"));
    // No token source is set here: the token is the one from the server's session answer.
    EXPECT_EQ(patient.extractIdToken(credentials), QStringLiteral("token_1"));
}

TEST_F(ClerkAuthProviderTest, logoutEndsOnceTheServerHasEndedTheSession)
{
    ScriptedAccountsServer accounts;
    client.configure(accounts.url());
    // The first function hands back a stored secret, so load can restore a session through the
    // server; the other two do nothing.
    client.setSecretStore(
        {[]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("secret_1"); },
         [](QString) -> QCoro::Task<void> { co_return; }, []() -> QCoro::Task<void> { co_return; }});
    runTask(client.load());
    ASSERT_TRUE(client.user());

    auto logout = provider.logout();
    ASSERT_TRUE(waitUntil([&] { return accounts.signOutWaiting(); }));
    // The server has the request but has not answered, so the logout must still be pending.
    EXPECT_FALSE(logout.isReady());
    accounts.answerSignOut();
    runTask(std::move(logout));
    EXPECT_EQ(client.user(), std::nullopt);
}
