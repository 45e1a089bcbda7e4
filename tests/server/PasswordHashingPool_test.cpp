// Passwords are hashed and checked on a thread pool: while a hash waits there,
// the server answers other requests.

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
        pool.setMaxThreadCount(1);
        pool.start([this] { m_gate.acquire(); });
    }
    ~HeldPool()
    {
        release();
        pool.waitForDone();
    }
    void release()
    {
        if (!m_released)
            m_gate.release();
        m_released = true;
    }

    QThreadPool pool;

private:
    QSemaphore m_gate;
    bool m_released = false;
};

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
    QNetworkReply *signUp = post(QStringLiteral("sign-up"), credentials());
    ASSERT_TRUE(waitUntil([&] { return signUp->isFinished(); }));
    ASSERT_EQ(signUp->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);

    HeldPool held;
    backend.accounts().setHashingPool(&held.pool);
    QNetworkReply *signIn = post(QStringLiteral("sign-in"), credentials());
    QNetworkReply *other =
        post(QStringLiteral("session/refresh"), {{QStringLiteral("sessionSecret"), QStringLiteral("unknown")}});

    ASSERT_TRUE(waitUntil([&] { return other->isFinished(); }));
    EXPECT_EQ(other->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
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
        QCoro::Task<AccountReply> waiting = c.signUp ? accounts->signUp(credentials(), QStringLiteral("192.0.2.1"))
                                                     : accounts->signIn(credentials(), QStringLiteral("192.0.2.1"));
        accounts.reset();
        held.release();
        try {
            runTask(std::move(waiting));
            ADD_FAILURE() << "the reply of a service that is gone";
        } catch (const BackendError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("The server is shutting down."));
        }
    }
}
