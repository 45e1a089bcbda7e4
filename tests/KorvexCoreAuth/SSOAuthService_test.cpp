#include "KorvexCoreAuth/SSOAuthService.h"

#include "KorvexCoreAuth/SSOError.h"
#include "KorvexCoreKit/InMemoryKeychain.h"
#include "KorvexCoreKit/KeychainError.h"
#include "platform/Clock.h"
#include "tests/KorvexCoreAuth/support/FakeBrowser.h"
#include "tests/support/RunTask.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <functional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// Nothing listens there: requests to the backend fail at once.
const QString siteUrl = QStringLiteral("http://127.0.0.1:1");
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString sessionToken(const QString &subject = QStringLiteral("user_ada"),
                     const QString &email = QStringLiteral("ada@acme.com"), qint64 secondsLeft = 600)
{
    return unsignedToken({{QStringLiteral("sub"), subject},
                          {QStringLiteral("email"), email},
                          {QStringLiteral("name"), QStringLiteral("Ada Lovelace")},
                          {QStringLiteral("exp"), double(now.toSecsSinceEpoch() + secondsLeft)}});
}

QUrl callback(const QString &query)
{
    QUrl url(QStringLiteral("http://127.0.0.1:9/callback/attempt"));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

/// A keychain whose writes of one key fail, and which, when late, answers every operation on a later turn of
/// the event loop, as the keyring does.
class FakeKeychain : public InMemoryKeychain
{
public:
    QString failingKey;
    bool late = false;

    QCoro::Task<void> save(QString key, QString value) override
    {
        co_await answerTurn();
        if (key == failingKey)
            throw KeychainError(KeychainError::Kind::unexpectedStatus, 5);
        put(key, value);
    }
    QCoro::Task<QString> load(QString key) override
    {
        co_await answerTurn();
        co_return text(key);
    }
    QCoro::Task<void> remove(QString key) override
    {
        co_await answerTurn();
        erase(key);
    }

private:
    QCoro::Task<void> answerTurn() const
    {
        if (late)
            co_await QCoro::sleepFor(0ms);
    }
};

/// The backend's accounts routes on 127.0.0.1: answers every request with one status and JSON body, counts the
/// requests and keeps the path and body of the last one.
class FakeExchange
{
public:
    FakeExchange()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    int status = 200;
    QJsonObject answer;
    QByteArray path;
    QJsonObject body;
    int requests = 0;

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = buffer.left(headEnd).toLower();
        const qsizetype lengthAt = head.indexOf("content-length:");
        const qsizetype length = lengthAt < 0 ? 0 : head.mid(lengthAt + 15, head.indexOf('\r', lengthAt) - lengthAt - 15).trimmed().toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return;
        ++requests;
        path = buffer.left(buffer.indexOf("\r\n")).split(' ').value(1);
        body = QJsonDocument::fromJson(buffer.mid(headEnd + 4, length)).object();
        const QByteArray json = QJsonDocument(answer).toJson(QJsonDocument::Compact);
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: application/json\r\n"
                      "Content-Length: " + QByteArray::number(json.size()) + "\r\nConnection: close\r\n\r\n" + json);
        socket->disconnectFromHost();
        m_buffers.remove(socket);
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

const QStringList sessionKeys{SSOAuthService::tokenKey,          SSOAuthService::userIdKey,
                              SSOAuthService::emailKey,          SSOAuthService::fullNameKey,
                              SSOAuthService::organizationIdKey, SSOAuthService::sessionSecretKey};
} // namespace

class SSOAuthServiceTest : public ::testing::Test
{
protected:
    bool keychainIsEmpty() const
    {
        return std::none_of(sessionKeys.cbegin(), sessionKeys.cend(),
                            [this](const QString &key) { return keychain.contains(key); });
    }

    /// A session of ada, taken from a callback as a sign-in would.
    void signInAda()
    {
        runTask(service.handleCallback(
            callback(
                QStringLiteral("state=S&token=%1&session_secret=secret-1&organization_id=org_1").arg(sessionToken())),
            QStringLiteral("S")));
    }

    ManualClock clock{now};
    ScopedClock scopedClock{clock};
    LogCapture log;
    FakeKeychain keychain;
    FakeBrowser browser;
    SSOAuthService service{siteUrl, keychain, [this](const QUrl &url) { return browser.open(url); }};
};

TEST_F(SSOAuthServiceTest, RefusedCallbacksChangeNothing)
{
    const QString token = sessionToken();
    const struct
    {
        const char *name;
        QString query;
        SSOError::Kind kind;
        QString message;
    } cases[] = {
        {"spaces written as + and as %20", "error=access_denied&error_description=The+user%20said+no",
         SSOError::Kind::serverError, "The user said no"},
        {"a description encoded twice", "error=access_denied&error_description=Access%2520denied",
         SSOError::Kind::serverError, "Access denied"},
        {"an error beside a correct state and a token", "state=S&token=" + token + "&error=access_denied",
         SSOError::Kind::serverError, "access_denied"},
        {"a description that fails its second decoding", "error=oops&error_description=100%25+sure",
         SSOError::Kind::serverError, "oops"},
        {"no query at all", "", SSOError::Kind::stateMismatch, "Security validation failed (state mismatch)"},
        {"another attempt's state", "state=T&token=" + token, SSOError::Kind::stateMismatch,
         "Security validation failed (state mismatch)"},
        {"a state given twice, equal both times", "state=S&state=S&token=" + token, SSOError::Kind::invalidCallback,
         "Invalid callback URL from SSO provider"},
        {"an empty token", "state=S&token=", SSOError::Kind::missingToken, "No authentication token received"},
        {"a token without a value", "state=S&token", SSOError::Kind::missingToken, "No authentication token received"},
        {"a token whose claims cannot be read", "state=S&token=v1.bm90IGpzb24.sig", SSOError::Kind::invalidCallback,
         "Invalid callback URL from SSO provider"},
        {"a user id the token does not vouch for", "state=S&user_id=user_eve&token=" + token,
         SSOError::Kind::invalidCallback, "Invalid callback URL from SSO provider"},
        {"an e-mail address the token does not vouch for", "state=S&email=eve%40acme.com&token=" + token,
         SSOError::Kind::invalidCallback, "Invalid callback URL from SSO provider"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            runTask(service.handleCallback(callback(c.query), QStringLiteral("S")));
            ADD_FAILURE() << "the callback was taken";
        } catch (const SSOError &error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.message(), c.message);
        }
        EXPECT_TRUE(keychainIsEmpty());
        EXPECT_FALSE(service.isAuthenticated());
        EXPECT_EQ(service.workosUserId(), std::nullopt);
        EXPECT_EQ(service.step(), SSOStep::idle());
    }
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[SSO] Server error: access_denied \u2014 The user said no")));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[SSO] Server error: oops \u2014 oops")));
}

TEST_F(SSOAuthServiceTest, TheIdentityComesFromTheTokenNotFromTheRedirect)
{
    QSignalSpy authenticated(&service, &SSOAuthService::isAuthenticatedChanged);
    runTask(service.handleCallback(
        callback(QStringLiteral("state=S&token=%1&user_id=user_ada&email=ADA%40acme.com&full_name="
                                "Somebody+Else&organization_id=org_1&session_secret=secret-1")
                     .arg(sessionToken())),
        QStringLiteral("S")));

    EXPECT_TRUE(service.isAuthenticated());
    EXPECT_EQ(authenticated.count(), 1);
    EXPECT_EQ(service.step(), SSOStep::authenticated());
    EXPECT_EQ(service.workosUserId(), QStringLiteral("user_ada"));
    EXPECT_EQ(service.email(), QStringLiteral("ada@acme.com"));
    EXPECT_EQ(service.fullName(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(service.organizationId(), QStringLiteral("org_1"));
    EXPECT_EQ(keychain.text(SSOAuthService::tokenKey), sessionToken());
    EXPECT_EQ(keychain.text(SSOAuthService::userIdKey), QStringLiteral("user_ada"));
    EXPECT_EQ(keychain.text(SSOAuthService::fullNameKey), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(keychain.text(SSOAuthService::sessionSecretKey), QStringLiteral("secret-1"));
    EXPECT_EQ(runTask(service.validToken()), sessionToken());
}

TEST_F(SSOAuthServiceTest, ACallbackOfOnlyStateAndTokenLeavesTheOtherFieldsAlone)
{
    signInAda();
    const QString nameless = unsignedToken({{QStringLiteral("sub"), QStringLiteral("user_ada")},
                                            {QStringLiteral("exp"), double(now.toSecsSinceEpoch() + 600)}});
    runTask(service.handleCallback(callback(QStringLiteral("state=S&token=") + nameless), QStringLiteral("S")));

    EXPECT_EQ(keychain.text(SSOAuthService::tokenKey), nameless);
    EXPECT_EQ(service.email(), QStringLiteral("ada@acme.com"));
    EXPECT_EQ(service.fullName(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(service.organizationId(), QStringLiteral("org_1"));
    EXPECT_EQ(keychain.text(SSOAuthService::sessionSecretKey), QStringLiteral("secret-1"));
}

TEST(SSOTokenExpiryTest, OnlyAReadableExpiryMoreThanAMinuteAwayIsValid)
{
    ManualClock clock(now);
    ScopedClock scoped(clock);
    const double exp = double(now.toSecsSinceEpoch());
    const QString oddPayload = base64Url(R"({"sub":"~~~??>","exp":9999999999})");
    ASSERT_TRUE(oddPayload.contains(QLatin1Char('-')) || oddPayload.contains(QLatin1Char('_')));
    const struct
    {
        const char *name;
        QString token;
        bool expired;
    } cases[] = {
        {"61 seconds left", unsignedToken({{"exp", exp + 61}}), false},
        {"60 seconds left", unsignedToken({{"exp", exp + 60}}), true},
        {"a fraction over 60 seconds left", unsignedToken({{"exp", exp + 60.5}}), false},
        {"long gone", unsignedToken({{"exp", exp - 3600}}), true},
        {"exp as a string", unsignedToken({{"exp", QString::number(exp + 3600)}}), true},
        {"no exp", unsignedToken({{"sub", "user_ada"}}), true},
        {"one piece", "eyJleHAiOjk5OTk5OTk5OTl9", true},
        {"dots only", "...", true},
        {"empty pieces between two", "head..eyJleHAiOjk5OTk5OTk5OTl9", false},
        {"base64url with - or _", "v1." + oddPayload + ".sig", false},
        {"not base64", "v1.!!!!.sig", true},
        {"not a JSON object", "v1." + base64Url("[1,2]") + ".sig", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SSOAuthService::isTokenExpired(c.token), c.expired);
    }
}

TEST_F(SSOAuthServiceTest, ValidTokenGivesOnlyAStoredUsableToken)
{
    const struct
    {
        const char *name;
        std::optional<QByteArray> item;
        bool valid;
    } cases[] = {
        {"no item", std::nullopt, false},
        {"an empty item", QByteArray(), false},
        {"an item that is not UTF-8", QByteArray("\xff\xfe"), false},
        {"an expired token", sessionToken({}, {}, 30).toUtf8(), false},
        {"a usable token", sessionToken().toUtf8(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        keychain.erase(SSOAuthService::tokenKey);
        if (c.item)
            keychain.saveBytes(SSOAuthService::tokenKey, *c.item);
        EXPECT_EQ(runTask(service.validToken()).has_value(), c.valid);
    }
}

TEST_F(SSOAuthServiceTest, RestoringTakesUpAStoredSession)
{
    keychain.put(SSOAuthService::tokenKey, sessionToken());
    keychain.put(SSOAuthService::userIdKey, QStringLiteral("user_ada"));
    keychain.put(SSOAuthService::emailKey, QStringLiteral("ada@acme.com"));
    keychain.saveBytes(SSOAuthService::fullNameKey, "\xff"); // unreadable: none

    runTask(service.restoreSession());

    EXPECT_TRUE(service.isAuthenticated());
    EXPECT_EQ(service.step(), SSOStep::authenticated());
    EXPECT_EQ(service.workosUserId(), QStringLiteral("user_ada"));
    EXPECT_EQ(service.email(), QStringLiteral("ada@acme.com"));
    EXPECT_EQ(service.fullName(), std::nullopt);
    EXPECT_EQ(service.organizationId(), std::nullopt);
}

TEST_F(SSOAuthServiceTest, RestoringAnExpiredSessionRemovesItUnlessItsSecretCanRenewIt)
{
    for (const bool withSecret : {false, true}) {
        SCOPED_TRACE(withSecret ? "with a secret" : "without a secret");
        SSOAuthService restored(siteUrl, keychain, {});
        keychain.put(SSOAuthService::tokenKey, sessionToken({}, {}, 10));
        keychain.put(SSOAuthService::userIdKey, QStringLiteral("user_ada"));
        keychain.put(SSOAuthService::organizationIdKey, QStringLiteral("org_1"));
        if (withSecret)
            keychain.put(SSOAuthService::sessionSecretKey, QStringLiteral("secret-1"));

        runTask(restored.restoreSession());

        EXPECT_EQ(restored.isAuthenticated(), withSecret);
        EXPECT_EQ(restored.workosUserId().has_value(), withSecret);
        EXPECT_EQ(keychainIsEmpty(), !withSecret);
        EXPECT_EQ(restored.step(), withSecret ? SSOStep::authenticated() : SSOStep::idle());
    }
}

TEST_F(SSOAuthServiceTest, RestoringWithoutAStoredTokenChangesNothing)
{
    keychain.put(SSOAuthService::userIdKey, QStringLiteral("user_ada"));
    runTask(service.restoreSession());
    EXPECT_FALSE(service.isAuthenticated());
    EXPECT_EQ(service.workosUserId(), std::nullopt);
    EXPECT_TRUE(keychain.contains(SSOAuthService::userIdKey));
}

TEST_F(SSOAuthServiceTest, SignOutForgetsEverything)
{
    runTask(service.signOut()); // never signed in: no error
    EXPECT_EQ(service.step(), SSOStep::idle());

    signInAda();
    keychain.put(SSOAuthService::emailKey, QStringLiteral("ada@acme.com"));
    runTask(service.signOut());

    EXPECT_TRUE(keychainIsEmpty());
    EXPECT_FALSE(service.isAuthenticated());
    EXPECT_EQ(service.step(), SSOStep::idle());
    EXPECT_EQ(service.workosUserId(), std::nullopt);
    EXPECT_EQ(service.email(), std::nullopt);
    EXPECT_EQ(service.fullName(), std::nullopt);
    EXPECT_EQ(service.organizationId(), std::nullopt);
    EXPECT_EQ(runTask(service.validToken()), std::nullopt);
}

TEST_F(SSOAuthServiceTest, TheEmailDomainIsWhatFollowsTheLastAt)
{
    const struct
    {
        QString email;
        std::optional<QString> domain;
    } cases[] = {
        {"ada@acme.com", QStringLiteral("acme.com")},
        {"odd@name@acme.com", QStringLiteral("acme.com")},
        {"acme.com", QStringLiteral("acme.com")},
        {"ada@", QStringLiteral("")},
    };
    EXPECT_EQ(service.emailDomain(), std::nullopt);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        const QString query = QStringLiteral("state=S&token=") + sessionToken(QStringLiteral("user_ada"), c.email);
        runTask(service.handleCallback(callback(query), QStringLiteral("S")));
        EXPECT_EQ(service.emailDomain(), c.domain);
    }
}

TEST_F(SSOAuthServiceTest, TheAuthorizeAddressCarriesDomainRedirectAndStateInOrder)
{
    const QUrl redirect(QStringLiteral("http://127.0.0.1:4321/callback/abc"));
    const struct
    {
        QString site;
        QString domain;
        QString expected;
    } cases[] = {
        {"https://sso.example.com", "acme.com",
         "https://sso.example.com/api/auth/workos/authorize?domain=acme.com&redirect_uri=http://127.0.0.1:4321/"
         "callback/abc&state=ST"},
        {"https://sso.example.com/prefix/?old=1", "a&b=c d+e",
         "https://sso.example.com/prefix/api/auth/workos/authorize?domain=a%26b%3Dc%20d%2Be&redirect_uri=http://"
         "127.0.0.1:4321/callback/abc&state=ST"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.site.toStdString());
        const SSOAuthService other(c.site, keychain, {});
        EXPECT_EQ(other.buildAuthorizeURL(c.domain, QStringLiteral("ST"), redirect).toString(QUrl::FullyEncoded),
                  c.expected);
    }
}

TEST_F(SSOAuthServiceTest, ASignInRunsThroughTheBrowserAndBackToTheApplication)
{
    auto signIn = service.signIn(QStringLiteral("acme.com"));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(service.step(), SSOStep::authenticating());
    const QUrl authorize = browser.opened.first();
    EXPECT_EQ(authorize.path(), QStringLiteral("/api/auth/workos/authorize"));
    const QString state = browser.sent(QStringLiteral("state"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(state)
                    .hasMatch());
    const QUrl redirect(browser.sent(QStringLiteral("redirect_uri")));
    EXPECT_EQ(redirect.scheme(), QStringLiteral("http"));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(log.lines().value(0), QStringLiteral("[SSO] Opening authorize URL: ") + authorize.toString());

    EXPECT_EQ(browser.comeBack(QStringLiteral("state=WRONG&token=") + sessionToken()), 400); // not taken
    EXPECT_EQ(browser.comeBackWith(QStringLiteral("token=%1&organization_id=org_1").arg(sessionToken())), 200);

    EXPECT_EQ(runTask(std::move(signIn)), std::nullopt);
    EXPECT_EQ(service.step(), SSOStep::authenticated());
    EXPECT_TRUE(service.isAuthenticated());
    EXPECT_EQ(service.workosUserId(), QStringLiteral("user_ada"));
    EXPECT_EQ(service.organizationId(), QStringLiteral("org_1"));
}

TEST_F(SSOAuthServiceTest, AFailedAttemptKeepsTheSessionItHad)
{
    signInAda();
    auto signIn = service.signIn(QStringLiteral("acme.com"));
    browser.comeBackWith(QStringLiteral("error=access_denied&error_description=Not+today"));

    EXPECT_EQ(runTask(std::move(signIn)), QStringLiteral("Not today"));
    EXPECT_EQ(service.step(), SSOStep::failed(QStringLiteral("Not today")));
    EXPECT_TRUE(service.isAuthenticated());
    EXPECT_EQ(service.workosUserId(), QStringLiteral("user_ada"));
    EXPECT_EQ(runTask(service.validToken()), sessionToken());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[SSO] Authentication failed: Not today")));
}

TEST_F(SSOAuthServiceTest, AReauthenticationAsAnotherUserIsRefused)
{
    signInAda();
    auto signIn = service.signIn(QStringLiteral("acme.com"));
    browser.comeBackWith(QStringLiteral("token=")
                         + sessionToken(QStringLiteral("user_eve"), QStringLiteral("eve@acme.com")));

    EXPECT_EQ(runTask(std::move(signIn)),
              QStringLiteral("This sign-in is for another user. Sign out first to switch users."));
    EXPECT_EQ(service.workosUserId(), QStringLiteral("user_ada"));
    EXPECT_EQ(runTask(service.validToken()), sessionToken());
}

TEST_F(SSOAuthServiceTest, ATokenTheKeychainCannotKeepFailsTheAttemptWithTheKeychainsText)
{
    keychain.failingKey = SSOAuthService::tokenKey;
    auto signIn = service.signIn(QStringLiteral("acme.com"));
    browser.comeBackWith(QStringLiteral("token=") + sessionToken());

    EXPECT_EQ(runTask(std::move(signIn)), QStringLiteral("The keychain failed (status 5)."));
    EXPECT_FALSE(service.isAuthenticated());
    EXPECT_EQ(service.workosUserId(), std::nullopt);
}

TEST_F(SSOAuthServiceTest, ACancelledAttemptEndsQuietly)
{
    auto signIn = service.signIn(QStringLiteral("acme.com"));
    service.cancel();

    EXPECT_EQ(runTask(std::move(signIn)), std::nullopt);
    EXPECT_EQ(service.step(), SSOStep::idle());
    EXPECT_FALSE(service.isAuthenticated());
    EXPECT_EQ(log.lines().filter(QStringLiteral("Authentication failed")), QStringList());
}

TEST_F(SSOAuthServiceTest, AttemptsThatCannotFinishFailWithAText)
{
    service.setCallbackTimeout(30ms);
    EXPECT_EQ(runTask(service.signIn(QStringLiteral("acme.com"))),
              QStringLiteral("No callback received from SSO provider"));

    browser.opens = false;
    EXPECT_EQ(runTask(service.signIn(QStringLiteral("acme.com"))),
              QStringLiteral("The browser could not be opened for the sign-in."));

    SSOAuthService unconfigured(QString(), keychain, [this](const QUrl &url) { return browser.open(url); });
    EXPECT_EQ(runTask(unconfigured.signIn(QStringLiteral("acme.com"))),
              QStringLiteral("No sign-in server is configured."));
    EXPECT_EQ(unconfigured.step(), SSOStep::failed(QStringLiteral("No sign-in server is configured.")));
}

TEST_F(SSOAuthServiceTest, OneBrowserSignInRunsAtATime)
{
    auto first = service.signIn(QStringLiteral("acme.com"));
    auto second = service.signIn(QStringLiteral("acme.com"));
    auto alsoWaiting = service.signIn(QStringLiteral("acme.com"));
    EXPECT_EQ(browser.opened.size(), 1);

    browser.comeBackWith(QStringLiteral("error=access_denied"));
    EXPECT_EQ(runTask(std::move(first)), QStringLiteral("access_denied"));
    EXPECT_EQ(runTask(std::move(second)), QStringLiteral("access_denied"));
    EXPECT_EQ(runTask(std::move(alsoWaiting)), QStringLiteral("access_denied")) << "every waiter has the outcome";

    // The next attempt opens the browser again.
    auto third = service.signIn(QStringLiteral("acme.com"));
    EXPECT_EQ(browser.opened.size(), 2);
    browser.comeBackWith(QStringLiteral("token=") + sessionToken());
    EXPECT_EQ(runTask(std::move(third)), std::nullopt);
}

TEST_F(SSOAuthServiceTest, AServiceDestroyedDuringAnAttemptReleasesItsWaiters)
{
    auto doomed =
        std::make_unique<SSOAuthService>(siteUrl, keychain, [this](const QUrl &url) { return browser.open(url); });
    auto first = doomed->signIn(QStringLiteral("acme.com"));
    auto second = doomed->signIn(QStringLiteral("acme.com"));
    doomed.reset();
    EXPECT_EQ(runTask(std::move(first)), std::nullopt);
    EXPECT_EQ(runTask(std::move(second)), std::nullopt);
}

TEST_F(SSOAuthServiceTest, TheRedirectsCodeIsExchangedByPostForTheSession)
{
    FakeExchange backend;
    backend.answer = {{QStringLiteral("status"), QStringLiteral("complete")},
                      {QStringLiteral("sessionSecret"), QStringLiteral("secret-9")},
                      {QStringLiteral("token"), sessionToken()},
                      {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("user_ada")},
                                                          {QStringLiteral("email"), QStringLiteral("ada@acme.com")}}},
                      {QStringLiteral("organizationId"), QStringLiteral("org_2")}};
    SSOAuthService exchanging{backend.url(), keychain, [this](const QUrl &url) { return browser.open(url); }};
    auto signIn = exchanging.signIn(QStringLiteral("acme.com"));
    EXPECT_EQ(browser.comeBackWith(QStringLiteral("code=one-time")), 200);

    EXPECT_EQ(runTask(std::move(signIn)), std::nullopt);
    EXPECT_EQ(backend.path, QByteArray("/api/auth/sso/exchange"));
    EXPECT_EQ(backend.body, (QJsonObject{{QStringLiteral("code"), QStringLiteral("one-time")}}));
    EXPECT_TRUE(exchanging.isAuthenticated());
    EXPECT_EQ(exchanging.workosUserId(), QStringLiteral("user_ada"));
    EXPECT_EQ(exchanging.organizationId(), QStringLiteral("org_2"));
    EXPECT_EQ(runTask(exchanging.validToken()), sessionToken());
    EXPECT_EQ(keychain.text(SSOAuthService::sessionSecretKey), QStringLiteral("secret-9"));
}

TEST_F(SSOAuthServiceTest, ARefusedCodeFailsTheAttemptWithTheBackendsText)
{
    FakeExchange backend;
    backend.status = 400;
    backend.answer = {{QStringLiteral("error"), QStringLiteral("This sign-in has expired or was already used.")}};
    SSOAuthService exchanging{backend.url(), keychain, [this](const QUrl &url) { return browser.open(url); }};
    auto signIn = exchanging.signIn(QStringLiteral("acme.com"));
    browser.comeBackWith(QStringLiteral("code=spent"));

    EXPECT_EQ(runTask(std::move(signIn)), QStringLiteral("This sign-in has expired or was already used."));
    EXPECT_FALSE(exchanging.isAuthenticated());
    EXPECT_TRUE(keychainIsEmpty());
}

namespace {
/// An operation of the service over a keychain that answers late, with whether the user is signed in after it.
struct LateCase
{
    const char *name;
    /// Whether ada's session is stored before the operation.
    bool stored;
    std::function<QCoro::Task<void>(SSOAuthService &service)> run;
    bool authenticatedAfter;
};

const LateCase lateCases[] = {
    {"restoring the stored session", true,
     [](SSOAuthService &service) -> QCoro::Task<void> { co_await service.restoreSession(); }, true},
    {"checking the token", true,
     [](SSOAuthService &service) -> QCoro::Task<void> {
         const std::optional<QString> token = co_await service.validToken();
         EXPECT_EQ(token, sessionToken());
     },
     false},
    {"taking the browser's callback", false,
     [](SSOAuthService &service) -> QCoro::Task<void> {
         const QUrl url = callback(QStringLiteral("state=S&token=") + sessionToken());
         co_await service.handleCallback(url, QStringLiteral("S"));
     },
     true},
    {"signing out", true, [](SSOAuthService &service) -> QCoro::Task<void> { co_await service.signOut(); }, false},
};

class LateKeychainTest : public SSOAuthServiceTest, public ::testing::WithParamInterface<LateCase>
{
};
} // namespace

TEST_P(LateKeychainTest, TheCallersStepEndsAtTheKeyringAndTheOutcomeComesAfter)
{
    if (GetParam().stored) {
        keychain.put(SSOAuthService::tokenKey, sessionToken());
        keychain.put(SSOAuthService::userIdKey, QStringLiteral("user_ada"));
        keychain.put(SSOAuthService::sessionSecretKey, QStringLiteral("secret-1"));
    }
    keychain.late = true;
    QSignalSpy authenticated(&service, &SSOAuthService::isAuthenticatedChanged);
    QSignalSpy step(&service, &SSOAuthService::stepChanged);
    bool queuedRan = false;
    QTimer::singleShot(0, &service, [&queuedRan] { queuedRan = true; });

    QCoro::Task<void> operation = GetParam().run(service);

    EXPECT_FALSE(queuedRan) << "the event loop ran inside the caller's step";
    EXPECT_FALSE(operation.isReady());
    EXPECT_EQ(authenticated.count(), 0);
    EXPECT_EQ(step.count(), 0);
    runTask(std::move(operation));
    EXPECT_TRUE(queuedRan);
    EXPECT_EQ(service.isAuthenticated(), GetParam().authenticatedAfter);
    EXPECT_EQ(service.workosUserId().has_value(), GetParam().authenticatedAfter);
}

INSTANTIATE_TEST_SUITE_P(Operations, LateKeychainTest, ::testing::ValuesIn(lateCases),
                         [](const ::testing::TestParamInfo<LateCase> &info) {
                             QString name = QString::fromUtf8(info.param.name);
                             name.remove(QLatin1Char('\'')).replace(QLatin1Char(' '), QLatin1Char('_'));
                             return name.toStdString();
                         });

TEST_F(SSOAuthServiceTest, ASessionRestoredFromALateKeyringAppearsWhole)
{
    keychain.put(SSOAuthService::tokenKey, sessionToken());
    keychain.put(SSOAuthService::userIdKey, QStringLiteral("user_ada"));
    keychain.put(SSOAuthService::emailKey, QStringLiteral("ada@acme.com"));
    keychain.put(SSOAuthService::organizationIdKey, QStringLiteral("org_1"));
    keychain.late = true;
    // Whoever hears that the user is signed in hears of the whole identity, however late each item came.
    std::optional<QString> emailSeen;
    std::optional<QString> organizationSeen;
    QObject::connect(&service, &SSOAuthService::isAuthenticatedChanged, &service, [&] {
        emailSeen = service.email();
        organizationSeen = service.organizationId();
    });

    runTask(service.restoreSession());

    EXPECT_EQ(emailSeen, QStringLiteral("ada@acme.com"));
    EXPECT_EQ(organizationSeen, QStringLiteral("org_1"));
}

TEST_F(SSOAuthServiceTest, OverlappingRenewalsOverALateKeyringShareOneRequest)
{
    FakeExchange backend;
    backend.answer = {{QStringLiteral("token"), sessionToken()}};
    SSOAuthService renewing{backend.url(), keychain, {}};
    keychain.put(SSOAuthService::tokenKey, sessionToken({}, {}, 10));
    keychain.put(SSOAuthService::userIdKey, QStringLiteral("user_ada"));
    keychain.put(SSOAuthService::sessionSecretKey, QStringLiteral("secret-1"));
    runTask(renewing.restoreSession());
    keychain.late = true;

    auto first = renewing.refreshToken();
    auto second = renewing.refreshToken(); // a second token check while the first waits for the keyring

    EXPECT_EQ(runTask(std::move(first)), sessionToken());
    EXPECT_EQ(runTask(std::move(second)), sessionToken());
    EXPECT_EQ(backend.requests, 1);
    EXPECT_EQ(backend.path, QByteArray("/api/auth/session/refresh"));
    EXPECT_EQ(keychain.text(SSOAuthService::tokenKey), sessionToken());

    auto later = renewing.refreshToken(); // once done, the next renewal asks again
    EXPECT_EQ(runTask(std::move(later)), sessionToken());
    EXPECT_EQ(backend.requests, 2);
}
