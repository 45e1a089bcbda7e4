// Passwords are hashed and checked on a small pool of their own: while a hash
// waits there, the server answers other requests, and only so many wait.

#include "server/AccountService.h"
#include "server/BackendError.h"
#include "server/BackendServer.h"
#include "server/Mailer.h"
#include "support/RunTask.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {
// Fills the mailer that an AccountService built directly by a test takes over; whatever the
// service sends is dropped.
class DiscardingMailer : public Mailer
{
public:
    void send(const MailMessage &) override {}
};

/// A pool of one thread that the test holds busy until it lets go, so a hash
/// queued on it waits exactly as long as the test wants.
class HeldPool
{
public:
    HeldPool()
    {
        // With a single thread, the task that waits at the gate occupies the whole pool, and a
        // hash started afterwards has to queue behind it.
        pool.setMaxThreadCount(1);
        pool.start([this] { m_gate.acquire(); });
    }
    ~HeldPool()
    {
        // The gate opens before the wait, or waitForDone would block for good on a task that still
        // waits for it. The wait itself keeps that task from using m_gate after the member is
        // destroyed.
        release();
        pool.waitForDone();
    }
    void release()
    {
        // A test may let go early and the destructor then calls this again; the flag keeps it to
        // one permit for the one task at the gate.
        if (!m_released)
            m_gate.release();
        m_released = true;
    }

    QThreadPool pool;

private:
    QSemaphore m_gate;
    bool m_released = false;
};

/// Posts JSON to the accounts routes of a server on the port.
class AccountsClient
{
public:
    explicit AccountsClient(quint16 port) : m_port(port) {}

    QNetworkReply *post(const QString &route, const QJsonObject &body)
    {
        // The first arg call fills %1 with the port and the second fills %2 with the route, such
        // as "sign-in".
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/auth/%2").arg(m_port).arg(route)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // The reply is a child of m_network, so it lives no longer than this client.
        return m_network.post(request, QJsonDocument(body).toJson());
    }

    static int statusOf(QNetworkReply *reply)
    {
        // Without a response status the attribute is invalid and this gives 0, which matches none
        // of the expected codes.
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

private:
    quint16 m_port;
    QNetworkAccessManager m_network;
};

// Sign-up and sign-in share this pair, so a sign-in after a sign-up carries the right password.
// Tests that skip the sign-up send it for an account that does not exist.
QJsonObject credentials()
{
    return {{QStringLiteral("email"), QStringLiteral("ada@example.com")},
            {QStringLiteral("password"), QStringLiteral("correct horse")}};
}
} // namespace

TEST(PasswordHashingPoolTest, OtherRequestsAreAnsweredWhileASignInWaitsForItsHash)
{
    QTemporaryDir root;
    BackendServer backend(root.path());
    const quint16 port = backend.listen(QHostAddress::LocalHost, 0);
    QNetworkAccessManager network;
    const auto post = [&](const QString &route, const QJsonObject &body) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/auth/%2").arg(port).arg(route)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        return network.post(request, QJsonDocument(body).toJson());
    };
    // The account is made before the pool is swapped; on the held pool this sign-up would itself
    // wait for the gate.
    QNetworkReply *signUp = post(QStringLiteral("sign-up"), credentials());
    ASSERT_TRUE(waitUntil([&] { return signUp->isFinished(); }));
    ASSERT_EQ(signUp->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);

    HeldPool held;
    backend.accounts().setHashingPool(&held.pool);
    QNetworkReply *signIn = post(QStringLiteral("sign-in"), credentials());
    // A refresh with an unknown secret needs no password hash, so its 401 can arrive while the
    // gate is still closed.
    QNetworkReply *other =
        post(QStringLiteral("session/refresh"), {{QStringLiteral("sessionSecret"), QStringLiteral("unknown")}});

    ASSERT_TRUE(waitUntil([&] { return other->isFinished(); }));
    EXPECT_EQ(other->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
    // Checked before the release: a finished sign-in here would mean that its hash had not gone to
    // the held pool.
    EXPECT_FALSE(signIn->isFinished()) << "its hash is still waiting";

    held.release();
    ASSERT_TRUE(waitUntil([&] { return signIn->isFinished(); }));
    // The account was never verified: the answer of a wrong password, after the same work.
    EXPECT_EQ(signIn->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
}

TEST(PasswordHashingPoolTest, AServiceGoneWhileItsHashRanFailsTheRequestInsteadOfUsingIt)
{
    QTemporaryDir root;
    BackendServer backend(root.path());
    HeldPool held;
    const struct
    {
        const char *name;
        bool signUp;
    } cases[] = {{"sign-up", true}, {"sign-in", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto accounts = std::make_unique<AccountService>(backend.core().database(),
                                                         root.filePath(QStringLiteral("session-signing.key")),
                                                         std::make_unique<DiscardingMailer>());
        accounts->setHashingPool(&held.pool);
        // A QCoro task runs at once up to its first wait, so the request is already under way when
        // the call returns and the service can be destroyed in the middle of it.
        QCoro::Task<AccountReply> waiting = c.signUp ? accounts->signUp(credentials(), QStringLiteral("192.0.2.1"))
                                                     : accounts->signIn(credentials(), QStringLiteral("192.0.2.1"));
        // The service goes before runTask collects the outcome, so the request has to notice on
        // resuming that its service is gone, and end in an error without touching it.
        accounts.reset();
        held.release();
        try {
            runTask(std::move(waiting));
            // Reached only if the request returned a reply as though its service still existed.
            ADD_FAILURE() << "the reply of a service that is gone";
        } catch (const BackendError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("The server is shutting down."));
        }
    }
}

TEST(PasswordHashingPoolTest, OnlySoManyHashesWaitAndTheNextIsAnsweredBusy)
{
    QTemporaryDir root;
    BackendServer backend(root.path());
    AccountsClient client(backend.listen(QHostAddress::LocalHost, 0));
    HeldPool held;
    // The second argument is the number of hashes that may wait; with the thread held, one sign-in
    // fills the queue.
    backend.accounts().setHashingPool(&held.pool, 1);

    QNetworkReply *first = client.post(QStringLiteral("sign-in"), credentials());
    QNetworkReply *second = client.post(QStringLiteral("sign-in"), credentials());
    // No hash can finish while the gate is closed, so whichever reply ends first must be the
    // refusal.
    ASSERT_TRUE(waitUntil([&] { return first->isFinished() || second->isFinished(); }));
    // Whichever came second found the one place taken.
    QNetworkReply *refused = first->isFinished() ? first : second;
    QNetworkReply *waiting = refused == first ? second : first;
    EXPECT_EQ(AccountsClient::statusOf(refused), 503);
    EXPECT_EQ(QJsonDocument::fromJson(refused->readAll())[QStringLiteral("error")].toString(),
              QStringLiteral("The server is busy. Try again in a moment."));
    EXPECT_FALSE(waiting->isFinished());

    held.release();
    ASSERT_TRUE(waitUntil([&] { return waiting->isFinished(); }));
    // Nobody signed up in this test, yet the request waited for a hash like that of a known
    // account before its 401.
    EXPECT_EQ(AccountsClient::statusOf(waiting), 401);
    // The queue has room again once its hash has started.
    QNetworkReply *later = client.post(QStringLiteral("sign-in"), credentials());
    ASSERT_TRUE(waitUntil([&] { return later->isFinished(); }));
    EXPECT_EQ(AccountsClient::statusOf(later), 401);
}

TEST(PasswordHashingPoolTest, ASignInIsAnsweredWhileTheSharedThreadPoolIsHeld)
{
    QTemporaryDir root;
    BackendServer backend(root.path());
    AccountsClient client(backend.listen(QHostAddress::LocalHost, 0));
    // Every thread of the pool that decodes large frames is busy, as under a flood of them.
    QThreadPool *shared = QThreadPool::globalInstance();
    // One thread, taken by the task at the gate, leaves the shared pool unable to start a hash.
    // The sign-in can finish only if its hash runs elsewhere; this test leaves the service on its
    // default pool.
    shared->setMaxThreadCount(1);
    QSemaphore gate;
    shared->start([&] { gate.acquire(); });

    QNetworkReply *signIn = client.post(QStringLiteral("sign-in"), credentials());
    // The result is kept and asserted further down, because a failing ASSERT returns at once and
    // would destroy the gate while the pool's task still waits on it.
    const bool answered = waitUntil([&] { return signIn->isFinished(); });
    gate.release();
    shared->waitForDone();
    ASSERT_TRUE(answered);
    EXPECT_EQ(AccountsClient::statusOf(signIn), 401);
}
