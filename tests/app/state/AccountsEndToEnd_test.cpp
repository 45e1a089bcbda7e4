// Accounts from the application's side, end to end against a backend that listens on 127.0.0.1: a password
// sign-up whose code comes from the backend's outbox, and an enterprise sign-in through a fake identity provider.
// Each session's token serves the application's backend calls, and signing out ends the session at the backend.

#include "KorvexCoreAuth/AuthViewModel.h"
#include "KorvexCoreAuth/SSOAuthService.h"
#include "KorvexCoreKit/InMemoryKeychain.h"
#include "Models/Document.h"
#include "Models/Folder.h"
#include "app/backend/ConvexDocuments.h"
#include "app/backend/support/TestGateway.h"
#include "app/llm/GroqService.h"
#include "app/state/AppState.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "platform/backend/DefaultBackendConnector.h"
#include "platform/signin/SignInClient.h"
#include "platform/store/ModelContainer.h"
#include "platform/store/ModelContext.h"
#include "server/BackendServer.h"
#include "server/OidcSignIn.h"
#include "support/RunTask.h"
#include "support/TestSupport.h"
#include "tests/server/support/FakeOidcProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// What send() reports of an HTTP exchange. Without an HTTP answer the status stays 0, and without
// a Location header the location is an empty URL, so neither can pass for a 200, 302 or 401.
struct HttpAnswer
{
    int status = 0;
    QUrl location;
};

// Full decoding matters for values that are URLs themselves: a redirect_uri arrives
// percent-encoded inside the query and has to be usable as a URL again. A missing key gives an
// empty string.
QString queryValue(const QUrl &url, const QString &key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}
} // namespace

/// A backend with accounts and the fake provider as its "workos", and an application state whose backend client
/// reaches it over a WebSocket.
class AccountsEndToEndTest : public TempFoldersTest
{
protected:
    // The order matters: the server's data folder lies under dataDir(), the port is known only
    // once the server listens, and both the gateway's address and siteUrl() are built from that
    // port.
    void SetUp() override
    {
        TempFoldersTest::SetUp();
        ASSERT_GT(provider.port(), 0);
        server = std::make_unique<BackendServer>(backendDir());
        // Port 0 lets the system pick a free port, so parallel runs don't collide.
        port = server->listen(QHostAddress::LocalHost, 0);
        server->oidc().configure(QStringLiteral("workos"),
                                 {provider.issuer(), FakeOidcProvider::clientId, QStringLiteral("test-secret")});
        convex = makeTestGateway(QStringLiteral("ws://127.0.0.1:%1").arg(port), connector);
        container = std::make_unique<ModelContainer>(QDir(dataDir()).filePath(QStringLiteral("test.store")),
                                                     QList<EntitySchema>{Document::schema(), Folder::schema()});
        defaults = std::make_unique<UserDefaults>(QDir(dataDir()).filePath(QStringLiteral("defaults.ini")));
        state = std::make_unique<AppState>(*container->mainContext(), *convex, AppStateOptions{defaults.get(), 10ms});

        // The client is one object shared by the whole process, so every test has to point it at
        // its own server and TearDown() has to undo that.
        SignInClient &client = SignInClient::shared();
        client.configure(siteUrl());
        // The store starts empty, so load() finds no earlier session. Saving records the secret in
        // lastKeptSecret, and removing does nothing, so a test can still present the secret after
        // signing out.
        client.setSecretStore({[]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                               [this](QString secret) -> QCoro::Task<void> {
                                   lastKeptSecret = secret;
                                   co_return;
                               },
                               []() -> QCoro::Task<void> { co_return; }});
        runTask(client.load());
    }

    // Takes things down from the user to the used: the state was built on the gateway and on the
    // container's context, so it goes first, and the server goes after its clients. The shared
    // client's store captures this fixture and must be replaced before the fixture is gone.
    void TearDown() override
    {
        // The condition is never true, so this runs for the full 30 ms.
        waitUntil([] { return false; }, 30ms); // lets the calls nobody waits for finish
        state.reset();
        convex.reset();
        // Objects released with deleteLater() would otherwise wait for an event loop to run again;
        // this deletes them now, while the container still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        container.reset();
        SignInClient::shared().configure(QUrl());
        SignInClient::shared().setSecretStore({});
        SignInClient::shared().setClock(nullptr);
        server.reset();
        TempFoldersTest::TearDown();
    }

    QString backendDir() const { return QDir(dataDir()).filePath(QStringLiteral("backend")); }
    QUrl siteUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }

    /// The code of the newest message in the backend's outbox.
    QString outboxCode() const
    {
        // Newest means last by file name. With an empty outbox, value(-1) yields an empty name
        // instead of failing, the open then fails and the result is an empty string. A text
        // without the pattern also gives an empty string; "code is 123456" gives "123456".
        const QDir outbox(QDir(backendDir()).filePath(QStringLiteral("outbox")));
        const QStringList files = outbox.entryList(QDir::Files, QDir::Name);
        QFile file(outbox.filePath(files.value(files.size() - 1)));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        static const QRegularExpression pattern(QStringLiteral("code is ([0-9]{6})"));
        return pattern.match(QString::fromUtf8(file.readAll())).captured(1);
    }

    // Sends a POST when a body is given and a GET otherwise, and waits for the reply. A timeout is
    // recorded as a failure, but the caller still gets an answer.
    HttpAnswer send(const QUrl &url, const QByteArray *json = nullptr)
    {
        QNetworkRequest request(url);
        // Redirects must stay visible: signInInBrowser() reads each Location and plays the next
        // hop itself, which it could not do if the 302 were followed automatically.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *reply = json ? network.post(request, *json) : network.get(request);
        EXPECT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
        // Deletion is deferred to the event loop, so the attributes can still be read below.
        reply->deleteLater();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                QUrl::fromEncoded(reply->rawHeader("Location"))};
    }

    /// Signs a new user up with the code the backend mailed, as the sign-up form does; the user.
    SignInUser signUp(const QString &email)
    {
        // The code can be read only after submit() has finished, since that is what makes the
        // backend write the message. Failures use EXPECT because ASSERT can't be used in a
        // function that returns a value; the caller then gets an empty user.
        AuthViewModel model;
        model.toggleMode(AuthMode::signUp);
        model.setFullName(QStringLiteral("Ada Lovelace"));
        model.setEmail(email);
        model.setPassword(QStringLiteral("correct horse"));
        runTask(model.submit());
        model.setVerificationCode(outboxCode());
        runTask(model.verifyCode());
        EXPECT_TRUE(model.didCompleteSignUp()) << model.errorMessage().value_or(QString()).toStdString();
        return SignInClient::shared().user().value_or(SignInUser{});
    }

    /// What the backend answers when the session's secret is traded for a token.
    int refreshStatus(const QString &secret)
    {
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("sessionSecret"), secret}}).toJson();
        QUrl refresh = siteUrl();
        refresh.setPath(QStringLiteral("/api/auth/session/refresh"));
        return send(refresh, &body).status;
    }

    /// The user's part in the browser: the backend's authorize route sends it to the provider, where the user
    /// signs in, and the provider sends it back through the backend to the application.
    void signInInBrowser(const QUrl &authorize)
    {
        // The assertions in this helper end only the helper, not the test that called it.
        const HttpAnswer toProvider = send(authorize);
        ASSERT_EQ(toProvider.status, 302);
        // The claims are derived from the redirect the backend just produced, so the token has to
        // be signed anew for every sign-in, after the first hop and before the callback.
        provider.idToken = provider.key.sign(provider.claims(toProvider.location), QStringLiteral("k1"));
        QUrl callback(queryValue(toProvider.location, QStringLiteral("redirect_uri")));
        // The state goes back exactly as received, because by it the backend matches the callback
        // to the sign-in it began.
        callback.setQuery(
            QUrlQuery{{QStringLiteral("code"), QStringLiteral("provider-code")},
                      {QStringLiteral("state"), queryValue(toProvider.location, QStringLiteral("state"))}});
        const HttpAnswer back = send(callback);
        ASSERT_EQ(back.status, 302);
        ASSERT_EQ(back.location.host(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(send(back.location).status, 200) << back.location.toString().toStdString();
    }

    /// An enterprise sign-in through the provider, handed over to the application state as the sign-in screen
    /// does; the service, now the state's.
    SSOAuthService *signInWithSSO()
    {
        // Instead of opening a browser, the callback records the URL and reports success. The
        // service is created without a parent; the application state becomes its parent when it
        // takes it over.
        auto *service = new SSOAuthService(siteUrl().toString(), keychain, [this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        // The sign-in is started but not awaited yet: it has to hand out its URL and then wait for
        // the browser. Running it to its end here would block, as signInInBrowser() comes only
        // afterwards.
        auto signIn = service->signIn(QStringLiteral("example.com"));
        EXPECT_EQ(opened.size(), 1);
        signInInBrowser(opened.first());
        EXPECT_EQ(runTask(std::move(signIn)), std::nullopt);
        NotificationCenter::defaultCenter().post(
            SSOAuthService::didAuthenticateNotification, nullptr,
            {{SSOAuthService::serviceKey, QVariant::fromValue<QObject *>(service)}});
        // The post doesn't return a task to await, so the takeover is observed through the state.
        EXPECT_TRUE(waitUntil([this] { return state->isAuthenticated(); }));
        return service;
    }

    /// Whether the backend lists a document of this id for the signed-in user.
    bool backendHas(const Document &document)
    {
        // Asks the backend itself rather than the local store, so a document that was only saved
        // locally doesn't count.
        for (const DocumentResponse &record : runTask(ConvexDocuments::getDocuments(*convex))) {
            if (record.swiftDataId == Uuid::text(document.id()))
                return true;
        }
        return false;
    }

    // Starts at the real time and moves only when a test advances it, in milliseconds. It is
    // declared before scopedClock, which refers to it and is therefore destroyed first.
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    ScopedClock scopedClock{clock};
    FakeOidcProvider provider;
    std::unique_ptr<BackendServer> server;
    quint16 port = 0;
    DefaultBackendConnector connector;
    std::shared_ptr<ConvexService> convex;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<UserDefaults> defaults;
    InMemoryKeychain keychain;
    std::unique_ptr<AppState> state;
    QNetworkAccessManager network;
    // The secret most recently saved by the shared sign-in client; signing out doesn't clear it.
    QString lastKeptSecret;
    /// What SSO sign-ins opened in the browser.
    QList<QUrl> opened;
};

TEST_F(AccountsEndToEndTest, ASignUpVerifiedByItsMailedCodeServesBackendCallsUntilSignOut)
{
    AuthViewModel model;
    model.toggleMode(AuthMode::signUp);
    model.setFullName(QStringLiteral("Ada Lovelace"));
    model.setEmail(QStringLiteral("ada@example.com"));
    model.setPassword(QStringLiteral("correct horse"));
    runTask(model.submit());
    // Stops here if no code was requested, as the outbox would then have nothing to read.
    ASSERT_EQ(model.step(), AuthStep::verification) << model.errorMessage().value_or(QString()).toStdString();
    model.setVerificationCode(outboxCode());
    runTask(model.verifyCode());
    ASSERT_TRUE(model.didCompleteSignUp()) << model.errorMessage().value_or(QString()).toStdString();
    const std::optional<SignInUser> user = SignInClient::shared().user();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(user->fullName, QStringLiteral("Ada Lovelace"));

    runTask(state->handleSignIn(*user));
    Document *document = state->createDocument(QStringLiteral("Hello"), QStringLiteral("# Hello"));
    ASSERT_TRUE(document);
    // The upload runs in the background; equal versions show that it has been acknowledged.
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == document->localVersion(); }));
    EXPECT_TRUE(backendHas(*document));

    const QString secret = lastKeptSecret;
    ASSERT_FALSE(secret.isEmpty());
    runTask(state->signOut());

    EXPECT_FALSE(SignInClient::shared().user());
    EXPECT_FALSE(state->isAuthenticated());
    EXPECT_EQ(runTask(SignInClient::shared().sessionToken(QStringLiteral("convex"))), std::nullopt);
    EXPECT_EQ(refreshStatus(secret), 401) << "the backend has ended the session";
}

TEST_F(AccountsEndToEndTest, AnEnterpriseSignInServesBackendCallsRenewsItsTokenAndEndsWithSignOut)
{
    // Follows one session over two token lifetimes: the token from minute 0 has run out at minute
    // 11, and the one renewed there has run out at minute 22.
    SSOAuthService *service = signInWithSSO();
    EXPECT_EQ(service->email(), QStringLiteral("grace@example.com"));
    EXPECT_EQ(service->fullName(), QStringLiteral("Grace Hopper"));
    ASSERT_TRUE(service->workosUserId());
    EXPECT_EQ(state->ssoService(), service);
    // The parent owns the service from here on, so the test must not delete it.
    EXPECT_EQ(service->parent(), state.get());
    EXPECT_EQ(state->currentUserId(), service->workosUserId());
    EXPECT_EQ(gatewayAuthMode(*convex), ConvexAuthMode::workos);
    Document *document = state->createDocument(QStringLiteral("Plans"), QStringLiteral("# Plans"));
    ASSERT_TRUE(document);
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == document->localVersion(); }));
    EXPECT_TRUE(backendHas(*document));

    // The token lives ten minutes; the session's secret renews it, for backend calls and for the streaming
    // route, and no browser opens for that.
    clock.advance(11 * 60 * 1000);
    // validToken() only reports a token that is still good and doesn't renew. The backend call on
    // the next line does, which is why the same question succeeds after it.
    EXPECT_EQ(runTask(service->validToken()), std::nullopt);
    EXPECT_TRUE(backendHas(*document));
    EXPECT_TRUE(runTask(service->validToken()));
    clock.advance(11 * 60 * 1000);
    const QString streamToken = runTask(state->groq().fetchSessionToken());
    // The streaming route renewed the service's own token instead of obtaining a separate one.
    EXPECT_EQ(streamToken, runTask(service->validToken()));
    EXPECT_EQ(opened.size(), 1);

    // Copied before signing out, to be presented to the backend afterwards.
    const QString secret = keychain.text(SSOAuthService::sessionSecretKey);
    runTask(state->signOut());

    EXPECT_EQ(state->ssoService(), nullptr);
    EXPECT_FALSE(state->isAuthenticated());
    EXPECT_EQ(gatewayAuthMode(*convex), ConvexAuthMode::clerk);
    EXPECT_FALSE(keychain.contains(SSOAuthService::tokenKey));
    EXPECT_EQ(refreshStatus(secret), 401) << "the backend has ended the session";
}

TEST_F(AccountsEndToEndTest, AnSSOSessionTheBackendEndedSignsInAgainInTheBrowserForTheSameDomain)
{
    SSOAuthService *service = signInWithSSO();
    const std::optional<QString> userId = service->workosUserId();
    // Ending the session directly at the backend leaves the service unaware of it, with its secret
    // still in the keychain.
    QUrl signOut = siteUrl();
    signOut.setPath(QStringLiteral("/api/auth/sign-out"));
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("sessionSecret"), keychain.text(SSOAuthService::sessionSecretKey)}})
            .toJson();
    ASSERT_EQ(send(signOut, &body).status, 200); // as another device of the user would
    // Until its token runs out, the service has no reason to renew; past that, it has to use the
    // secret, which the backend no longer accepts.
    clock.advance(11 * 60 * 1000);

    // Left pending on purpose: the call can finish only after the browser sign-in below, and it
    // must then succeed without being made again.
    auto call = ConvexDocuments::getDocuments(*convex);
    ASSERT_TRUE(waitUntil([this] { return opened.size() == 2; }));
    EXPECT_EQ(queryValue(opened.last(), QStringLiteral("domain")), QStringLiteral("example.com"));
    signInInBrowser(opened.last());

    EXPECT_NO_THROW(runTask(std::move(call)));
    EXPECT_EQ(service->workosUserId(), userId);
    EXPECT_TRUE(runTask(service->validToken()));
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(AccountsEndToEndTest, AServiceWithoutASignedInUserIsNotTakenOver)
{
    // It shares the fixture's keychain, which is still empty, and needs no browser callback
    // because no sign-in is started.
    SSOAuthService service(siteUrl().toString(), keychain, {});
    NotificationCenter::defaultCenter().post(SSOAuthService::didAuthenticateNotification, nullptr,
                                             {{SSOAuthService::serviceKey, QVariant::fromValue<QObject *>(&service)}});
    EXPECT_EQ(state->ssoService(), nullptr);
    EXPECT_FALSE(state->isAuthenticated());
    EXPECT_EQ(gatewayAuthMode(*convex), ConvexAuthMode::clerk);
    EXPECT_EQ(service.parent(), nullptr);
}

TEST_F(AccountsEndToEndTest, AComputerWhoseClockIsFarOffKeepsEveryTextInSync)
{
    // This computer's clock is half an hour behind; the backend's is right. Tokens live ten minutes.
    ManualClock computerClock(clock.now().addSecs(-30 * 60));
    SignInClient::shared().setClock(&computerClock);
    runTask(state->handleSignIn(signUp(QStringLiteral("ada@example.com"))));
    ASSERT_TRUE(state->isAuthenticated());
    // Short delays keep any retry well within the time waitUntil() allows.
    state->sync().setRetryDelays(20ms, 40ms);
    int refusals = 0;
    // Counted separately because a retry could hide a refusal: the versions would still become
    // equal in the end.
    QObject::connect(&state->sync(), &SyncManager::sessionRefusalChanged, state.get(), [&] { ++refusals; });
    Document *document = state->createDocument(QStringLiteral("Diary"), QStringLiteral("day one"));
    ASSERT_TRUE(document);
    ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == document->localVersion(); }));

    for (const QString &text : {QStringLiteral("day one, day two"), QStringLiteral("day one, day two, day three")}) {
        SCOPED_TRACE(text.toStdString());
        clock.advance(11 * 60 * 1000); // the last token ran out
        // Both clocks move by the same amount, so the half-hour gap stays as it was.
        computerClock.advance(11 * 60 * 1000);
        document->content = text;
        state->sync().save(document, text);
        ASSERT_TRUE(waitUntil([&] { return document->cloudVersion() == document->localVersion(); }));
    }
    EXPECT_EQ(refusals, 0) << "no token the backend would refuse was sent";
    const QList<DocumentResponse> records = runTask(ConvexDocuments::getDocuments(*convex));
    // The later texts must update the one record, not add new ones.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().content, QStringLiteral("day one, day two, day three"));
}
