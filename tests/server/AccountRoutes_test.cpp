// The accounts routes over HTTP, end to end, and outside sign-in against a fake
// OpenID Connect provider on 127.0.0.1 that signs its ID tokens with a key made
// for the test.

#include "FrontClients.h"
#include "platform/Clock.h"
#include "server/BackendServer.h"
#include "server/OidcSignIn.h"
#include "support/FakeOidcProvider.h"
#include "support/RunTask.h"

#include <QDir>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {
// The body is an empty object when the answer is not a JSON object, and the location is empty when
// there is no such header.
struct HttpAnswer {
  int status = 0;
  QJsonObject body;
  QUrl location;
};

/// Sends one request and waits for its answer; redirects are not followed.
HttpAnswer fetch(QNetworkAccessManager &network, const QUrl &url,
                 const QJsonObject *json = nullptr,
                 const QByteArray &bearer = {}) {
  QNetworkRequest request(url);
  // Tests check the 302 and its Location themselves; following the redirect would hide both.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  // Without a token the header is left out entirely, so the server sees a request with no
  // credentials.
  if (!bearer.isEmpty())
    request.setRawHeader("Authorization", "Bearer " + bearer);
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArrayLiteral("application/json"));
  // A body makes it a POST, even an empty object; a null pointer makes it a GET.
  QNetworkReply *reply =
      json ? network.post(request, QJsonDocument(*json).toJson())
           : network.get(request);
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value. With no answer
  // at all the status below is 0, which matches no expected status.
  EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
  // Everything is read out of the reply here, before it is handed over for deletion.
  HttpAnswer answer{
      reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
      QJsonDocument::fromJson(reply->readAll()).object(),
      QUrl::fromEncoded(reply->rawHeader("Location"))};
  reply->deleteLater();
  return answer;
}

/// Posts a body with these headers (no others set); the status of the answer.
int postWithHeaders(QNetworkAccessManager &network, const QUrl &url,
                    const QByteArray &body,
                    const QList<std::pair<QByteArray, QByteArray>> &headers) {
  // No content type is set, unlike in fetch(), so that a case can leave it out or choose one the
  // server refuses.
  QNetworkRequest request(url);
  for (const auto &[name, value] : headers)
    request.setRawHeader(name, value);
  QNetworkReply *reply = network.post(request, body);
  EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
  const int status =
      reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  reply->deleteLater();
  return status;
}

/// The user id of a session answer.
QString ownerId(const HttpAnswer &session) {
  // A missing step gives an empty text rather than an error, so an answer without a user has the
  // id "".
  return session.body.value(QStringLiteral("user"))
      .toObject()
      .value(QStringLiteral("id"))
      .toString();
}

QString queryValue(const QUrl &url, const QString &key) {
  // Percent escapes are decoded, so a description reads as plain text. A missing key gives an
  // empty text, which tests use to tell a code from an error.
  return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}

/// A backend with accounts on a free port, a fake provider beside it, and a
/// clock the tests move.
class AccountRoutesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_root.isValid());
    // Made here and not as an initialised member, so that derived tests can replace it with a
    // server that has other options.
    backend = std::make_unique<BackendServer>(m_root.path());
    // Port 0 lets the system pick a free one; listen() returns the port it got, and url() builds
    // on it.
    port = backend->listen(QHostAddress::LocalHost, 0);
    ASSERT_GT(provider.port(), 0);
  }

  QUrl url(const QString &path) const {
    // The path follows the port directly, so it has to begin with a slash.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
  }

  HttpAnswer post(const QString &path, const QJsonObject &body) {
    return fetch(network, url(path), &body);
  }

  /// The code of the newest message in the data folder's outbox.
  QString outboxCode() const {
    // The newest message is the last by file name, which holds only while names sort by time. Two
    // mails at the same moment of the test clock may not, so tests move the clock between them.
    const QDir outbox(QDir(m_root.path()).filePath(QStringLiteral("outbox")));
    const QStringList files = outbox.entryList(QDir::Files, QDir::Name);
    // In an empty outbox the index is -1 and value() gives an empty name; opening then fails and
    // the result is an empty code.
    QFile file(outbox.filePath(files.value(files.size() - 1)));
    if (!file.open(QIODevice::ReadOnly))
      return {};
    static const QRegularExpression pattern(
        QStringLiteral("code is ([0-9]{6})"));
    return pattern.match(QString::fromUtf8(file.readAll())).captured(1);
  }

  void configureProvider(const QString &name) {
    // The same fake provider can stand behind any name, as tests configure it under different
    // ones.
    backend->oidc().configure(
        name, {provider.issuer(), FakeOidcProvider::clientId,
               QStringLiteral("test-secret")});
  }

  /// Starts a sign-in as the application does; the provider's authorize address
  /// it was sent to.
  QUrl startSignIn(const QString &name, const QString &clientState) {
    // Nothing has to listen at the redirect address, as fetch() does not follow redirects. When
    // the provider is not configured, the address returned is the application's own, with an error
    // in its query.
    QUrl authorize = url(QStringLiteral("/api/auth/%1/authorize").arg(name));
    authorize.setQuery(
        QUrlQuery{{QStringLiteral("domain"), QStringLiteral("example.com")},
                  {QStringLiteral("redirect_uri"),
                   QStringLiteral("http://127.0.0.1:9/callback")},
                  {QStringLiteral("state"), clientState}});
    const HttpAnswer answer = fetch(network, authorize);
    EXPECT_EQ(answer.status, 302);
    return answer.location;
  }

  /// The provider's redirect back to the server after the user signed in there.
  HttpAnswer comeBack(const QString &name, const QString &state) {
    // The state here is the one the server put into the provider's authorize address, not the
    // application's own state. What the provider then answers is set through provider.idToken.
    QUrl callback = url(QStringLiteral("/api/auth/%1/callback").arg(name));
    callback.setQuery(
        QUrlQuery{{QStringLiteral("code"), QStringLiteral("provider-code")},
                  {QStringLiteral("state"), state}});
    return fetch(network, callback);
  }

public:
  // Public because the functions in ProviderCase reach the clock and the provider from outside the
  // class. The clock comes before the backend, so it is destroyed after it.
  ManualClock clock{QDateTime::currentDateTimeUtc()};
  ScopedClock scopedClock{clock};
  std::unique_ptr<BackendServer> backend;
  quint16 port = 0;
  QNetworkAccessManager network;
  FakeOidcProvider provider;

protected:
  // Lets a derived test start another server on the same data.
  QString dataDir() const { return m_root.path(); }

private:
  QTemporaryDir m_root;
};

TEST_F(AccountRoutesTest, SignUpToSignOutOverHttp) {
  const QJsonObject signUp{
      {QStringLiteral("email"), QStringLiteral("ada@example.com")},
      {QStringLiteral("password"), QStringLiteral("correct horse")},
      {QStringLiteral("firstName"), QStringLiteral("Ada")}};
  // This answer brings only a sign-up id; the session comes from the verify step, which needs that
  // id and the mailed code.
  const HttpAnswer started = post(QStringLiteral("/api/auth/sign-up"), signUp);
  ASSERT_EQ(started.status, 200);
  const HttpAnswer session =
      post(QStringLiteral("/api/auth/sign-up/verify"),
           {{QStringLiteral("signUpId"),
             started.body.value(QStringLiteral("signUpId"))},
            {QStringLiteral("code"), outboxCode()}});
  ASSERT_EQ(session.status, 200)
      << session.body.value(QStringLiteral("error")).toString().toStdString();

  // The token is a backend token of the new user: a backend call runs as that
  // user.
  const QString token = session.body.value(QStringLiteral("token")).toString();
  const std::optional<Identity> identity =
      backend->core().verifySessionToken(token);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->subject, session.body.value(QStringLiteral("user"))
                                   .toObject()
                                   .value(QStringLiteral("id"))
                                   .toString());
  EXPECT_EQ(identity->email, QStringLiteral("ada@example.com"));
  // The result is not compared; the point is that the call runs for the identity taken from the
  // token.
  runTask(backend->core().call(*identity, FunctionKind::query,
                               QStringLiteral("users:getModelSettings"), {}));
  EXPECT_EQ(fetch(network, url(QStringLiteral("/api/auth/user")), nullptr,
                  token.toLatin1())
                .status,
            200);

  // The session secret is separate from the token: it goes in the body to refresh or end the
  // session, while the token goes in the header.
  const QJsonObject secret{
      {QStringLiteral("sessionSecret"),
       session.body.value(QStringLiteral("sessionSecret"))}};
  EXPECT_EQ(post(QStringLiteral("/api/auth/session/refresh"), secret).status,
            200);
  EXPECT_EQ(post(QStringLiteral("/api/auth/sign-out"), secret).status, 200);
  // Signing out makes the secret worthless, for a refresh as well as for a second sign-out.
  EXPECT_EQ(post(QStringLiteral("/api/auth/session/refresh"), secret).status,
            401);
  EXPECT_EQ(post(QStringLiteral("/api/auth/sign-out"), secret).status, 401);

  // The session's tokens end with it, before their ten minutes are up.
  EXPECT_FALSE(backend->core().verifySessionToken(token));
  EXPECT_EQ(fetch(network, url(QStringLiteral("/api/auth/user")), nullptr,
                  token.toLatin1())
                .status,
            401);

  // Wrong routes and methods.
  EXPECT_EQ(fetch(network, url(QStringLiteral("/api/auth/sign-in"))).status,
            405);
  EXPECT_EQ(post(QStringLiteral("/api/auth/nothing"), {}).status, 404);
}

TEST_F(AccountRoutesTest, SignOutReachesConnectionsAlreadyAuthenticated) {
  const HttpAnswer started = post(
      QStringLiteral("/api/auth/sign-up"),
      {{QStringLiteral("email"), QStringLiteral("ada@example.com")},
       {QStringLiteral("password"), QStringLiteral("correct horse")}});
  const HttpAnswer session =
      post(QStringLiteral("/api/auth/sign-up/verify"),
           {{QStringLiteral("signUpId"),
             started.body.value(QStringLiteral("signUpId"))},
            {QStringLiteral("code"), outboxCode()}});
  ASSERT_EQ(session.status, 200);
  ProtocolClient connection(port);
  ASSERT_TRUE(connection.connected());
  ASSERT_TRUE(connection.authenticate(
      session.body.value(QStringLiteral("token")).toString()));
  // Each call needs an id of its own, as the answer is picked by it.
  const auto call = [&](int id) {
    connection.send({{"type", "mutation"},
                     {"requestId", id},
                     {"path", "users:updateModelSettings"},
                     {"args", QJsonObject{{"agentModel", "m"}}}});
    // The call's answer: its result or its error, whichever comes.
    QJsonObject answer;
    // Searches the queue instead of taking the next message, because values of the subscription
    // can arrive in between. Only the matching answer is taken out, so the others stay for next().
    waitUntil([&] {
      for (qsizetype index = 0; index < connection.messages.size(); ++index) {
        const QJsonObject &message = connection.messages.at(index);
        if (message.value(QLatin1String("requestId")) == id &&
            message.value(QLatin1String("type")) != QLatin1String("value")) {
          answer = connection.messages.takeAt(index);
          return true;
        }
      }
      return false;
    });
    // If no answer comes, the result is an empty text, which equals neither "ok" nor the expected
    // refusal.
    return answer.value(QLatin1String("type")) == QLatin1String("result")
               ? QStringLiteral("ok")
               : answer.value(QLatin1String("message")).toString();
  };
  connection.send({{"type", "subscribe"},
                   {"requestId", 1},
                   {"path", "users:getModelSettings"}});
  ASSERT_FALSE(connection.next(QStringLiteral("value")).isEmpty());
  ASSERT_EQ(call(2), QStringLiteral("ok"));
  // The change made by call 2 also reaches the subscription. Taking that value here proves that it
  // was live before the sign-out.
  ASSERT_FALSE(connection.next(QStringLiteral("value")).isEmpty());

  ASSERT_EQ(post(QStringLiteral("/api/auth/sign-out"),
                 {{QStringLiteral("sessionSecret"),
                   session.body.value(QStringLiteral("sessionSecret"))}})
                .status,
            200);
  // The connection was authenticated while the session was open; it has to lose that standing
  // without being closed or authenticating again.
  EXPECT_EQ(call(3), QStringLiteral("Not authenticated"));
  connection.send({{"type", "subscribe"},
                   {"requestId", 4},
                   {"path", "users:getModelSettings"}});
  const QJsonObject refused = connection.next(QStringLiteral("error"));
  EXPECT_EQ(refused.value(QLatin1String("requestId")), 4);
  EXPECT_EQ(refused.value(QLatin1String("message")).toString(),
            QStringLiteral("Not authenticated"));
  // The subscription made before ends instead of delivering the next change
  // (one the user makes from a session still open elsewhere).
  const Identity elsewhere{ownerId(session)};
  runTask(backend->core().call(elsewhere, FunctionKind::mutation,
                               QStringLiteral("users:updateModelSettings"),
                               {{QStringLiteral("agentModel"), QStringLiteral("n")}}));
  // The refusal of request 4 was taken above, so this error is the end of subscription 1, set off
  // by the change.
  const QJsonObject ended = connection.next(QStringLiteral("error"));
  EXPECT_EQ(ended.value(QLatin1String("requestId")), 1);
  EXPECT_EQ(ended.value(QLatin1String("message")).toString(),
            QStringLiteral("Not authenticated"));
}

// The status shows how far the request came: 415 means a refused content type, 403 a refused
// origin, and 401 that the body was read and the sign-in failed, as no such account exists here.
struct JsonRequestCase {
  const char *name;
  QList<std::pair<QByteArray, QByteArray>> headers;
  int status;
};

class JsonRequestTest : public AccountRoutesTest,
                        public ::testing::WithParamInterface<JsonRequestCase> {
};

TEST_P(JsonRequestTest, OnlyJsonFromNoWebPageButTheServersOwnIsRead) {
  // A copy, because the parameter is constant and shared, while the port is known only once the
  // server listens.
  auto headers = GetParam().headers;
  for (auto &[name, value] : headers)
    value.replace("PORT", QByteArray::number(port));
  const QByteArray body = R"({"email":"ada@example.com","password":"guess"})";
  EXPECT_EQ(postWithHeaders(network, url(QStringLiteral("/api/auth/sign-in")),
                            body, headers),
            GetParam().status);
}

// An origin is scheme, host and port together, so the same host on another port counts as foreign.
// Browsers send "null" for a page without an origin of its own, and that is refused as well. The
// names become parts of test names, hence letters only.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRequestTest,
    ::testing::Values(
        JsonRequestCase{"json", {{"Content-Type", "application/json"}}, 401},
        JsonRequestCase{"jsonWithCharset",
                        {{"Content-Type", "application/json; charset=utf-8"}},
                        401},
        JsonRequestCase{"plainText", {{"Content-Type", "text/plain"}}, 415},
        JsonRequestCase{"form",
                        {{"Content-Type",
                          "application/x-www-form-urlencoded"}},
                        415},
        JsonRequestCase{"noType", {}, 415},
        JsonRequestCase{"ownOrigin",
                        {{"Content-Type", "application/json"},
                         {"Origin", "http://127.0.0.1:PORT"}},
                        401},
        JsonRequestCase{"foreignOrigin",
                        {{"Content-Type", "application/json"},
                         {"Origin", "https://evil.example"}},
                        403},
        JsonRequestCase{"otherPortOfTheHost",
                        {{"Content-Type", "application/json"},
                         {"Origin", "http://127.0.0.1:9"}},
                        403},
        JsonRequestCase{"opaqueOrigin",
                        {{"Content-Type", "application/json"},
                         {"Origin", "null"}},
                        403}),
    [](const auto &info) { return info.param.name; });

struct ProxyCase {
  const char *name;
  bool trusted; // the server names the test's own address as its proxy
  // True when the second forwarded address is refused after the first has used up its attempts,
  // which means both were counted as one client.
  bool limitedFromTheSecondAddress;
};

class TrustedProxyTest : public AccountRoutesTest,
                         public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(TrustedProxyTest, ClientsBehindTheTrustedProxyCountByTheirOwnAddress) {
  ListenOptions options;
  if (GetParam().trusted)
    options.trustedProxy = QHostAddress(QStringLiteral("127.0.0.1"));
  // Closed before the next line, since a plain assignment would build the new server on the same
  // folder while the old one was still running.
  backend.reset();
  backend = std::make_unique<BackendServer>(dataDir());
  port = backend->listen(QHostAddress::LocalHost, 0, options);
  // The connection comes from the same host each time; only the forwarded address differs.
  const auto signIn = [&](const QByteArray &forwardedFor) {
    return postWithHeaders(
        network, url(QStringLiteral("/api/auth/sign-in")),
        R"({"email":"ada@example.com","password":"guess"})",
        {{"Content-Type", "application/json"},
         {"X-Forwarded-For", forwardedFor}});
  };
  // Ten failed attempts are still answered with 401; the eleventh, below, gets 429.
  for (int attempt = 0; attempt < 10; ++attempt)
    ASSERT_EQ(signIn("198.51.100.1"), 401);
  EXPECT_EQ(signIn("198.51.100.1"), 429);
  // A client cannot pick its address by sending the header itself: only the
  // last address, the one the proxy added, counts.
  EXPECT_EQ(signIn("198.51.100.2, 198.51.100.1"), 429);
  // With the proxy named in the options, this address has a count of its own and gets 401. Without
  // it the header is ignored, all requests count for the connecting host, and the limit is already
  // reached.
  EXPECT_EQ(signIn("198.51.100.2"),
            GetParam().limitedFromTheSecondAddress ? 429 : 401);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrustedProxyTest,
                         ::testing::Values(ProxyCase{"trusted", true, false},
                                           ProxyCase{"notTrusted", false,
                                                     true}),
                         [](const auto &info) { return info.param.name; });

/// The authorize address of a sign-in with this application state.
QUrl authorizeUrl(quint16 port, const QString &clientState) {
  QUrl authorize(
      QStringLiteral("http://127.0.0.1:%1/api/auth/workos/authorize").arg(port));
  // The state is percent-encoded by hand so that it travels as UTF-8 bytes: é becomes %C3%A9, two
  // bytes. Unlike startSignIn(), this fixes the provider name, so tests configure that one first.
  authorize.setQuery(
      QUrlQuery{{QStringLiteral("redirect_uri"),
                 QStringLiteral("http://127.0.0.1:9/callback")},
                {QStringLiteral("state"),
                 QString::fromLatin1(QUrl::toPercentEncoding(clientState))}});
  return authorize;
}

TEST_F(AccountRoutesTest, TheApplicationStateIsKeptUpTo512Bytes) {
  configureProvider(QStringLiteral("workos"));
  // The limit itself still passes: 512 one-byte letters are accepted and one more is refused.
  EXPECT_EQ(fetch(network, authorizeUrl(port, QString(512, u'a'))).status, 302);
  EXPECT_EQ(fetch(network, authorizeUrl(port, QString(513, u'a'))).status, 400);
  // Counted in bytes: 257 two-byte characters are 514.
  EXPECT_EQ(fetch(network, authorizeUrl(port, QString(257, QChar(0xe9)))).status,
            400);
}

TEST_F(AccountRoutesTest, SignInsInProgressAreCappedPerClientAndInAll) {
  configureProvider(QStringLiteral("workos"));
  OidcLimits limits;
  // Small limits let few requests reach both caps: three from one address fill its share, and two
  // more from other addresses fill the total of five.
  limits.maxPendingPerClient = 3;
  limits.maxPending = 5;
  backend->oidc().setLimits(limits);
  const auto fromAddress = [&](const char *address) {
    // A raw connection, because the client's own address has to be chosen for the server to see
    // different clients.
    RawConnection connection(port, QHostAddress(QString::fromLatin1(address)));
    EXPECT_TRUE(connection.connected());
    // The request line takes only the path and query, so the scheme and host are cut from the
    // address.
    connection.send("GET " + authorizeUrl(port, QStringLiteral("S")).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(connection.answered(1));
    return connection.statuses().value(0);
  };
  for (int n = 0; n < 3; ++n)
    ASSERT_EQ(fromAddress("127.0.0.1"), 302);
  EXPECT_EQ(fromAddress("127.0.0.1"), 429);
  // Passes right after a refusal: the refused attempt was not added, so the total is four here and
  // five after the next line.
  EXPECT_EQ(fromAddress("127.0.0.2"), 302);
  EXPECT_EQ(fromAddress("127.0.0.3"), 302);
  EXPECT_EQ(fromAddress("127.0.0.4"), 429); // five in all
  // Sign-ins that never came back end after their ten minutes.
  clock.advance(10 * 60 * 1000 + 1);
  EXPECT_EQ(fromAddress("127.0.0.1"), 302);
}

TEST_F(AccountRoutesTest, TheDiscoveryDocumentIsFetchedOnceWithABackOff) {
  configureProvider(QStringLiteral("workos"));
  provider.discoveryFails = true;
  // Runs a whole sign-in request and gives the error in its redirect, or an empty text when it was
  // sent on to the provider.
  const auto errorOf = [&] {
    return queryValue(fetch(network, authorizeUrl(port, QStringLiteral("S")))
                          .location,
                      QStringLiteral("error"));
  };
  // Sign-ins that start together wait for one fetch.
  QList<QNetworkReply *> together;
  // Sent without waiting in between, so that all four are open at once; fetch() would finish each
  // before starting the next.
  for (int n = 0; n < 4; ++n)
    together.append(network.get(QNetworkRequest(authorizeUrl(port, QStringLiteral("S")))));
  ASSERT_TRUE(waitUntil([&] {
    return std::all_of(together.cbegin(), together.cend(),
                       [](QNetworkReply *reply) { return reply->isFinished(); });
  }));
  qDeleteAll(together);
  // Counted only after all four have been answered, so a later second fetch could not be missed.
  EXPECT_EQ(provider.discoveryRequests, 1);
  // Within the back-off no fetch is made; after it, one.
  EXPECT_EQ(errorOf(), QStringLiteral("provider_unavailable"));
  EXPECT_EQ(provider.discoveryRequests, 1);
  // The first back-off is over after 5 seconds. The fetch that follows fails too and starts a
  // longer one.
  clock.advance(5000);
  EXPECT_EQ(errorOf(), QStringLiteral("provider_unavailable"));
  EXPECT_EQ(provider.discoveryRequests, 2);
  // The back-off doubles.
  clock.advance(5000);
  EXPECT_EQ(errorOf(), QStringLiteral("provider_unavailable"));
  EXPECT_EQ(provider.discoveryRequests, 2);
  provider.discoveryFails = false;
  // Ten seconds have now passed since the second fetch, so the doubled back-off is over and the
  // third fetch succeeds.
  clock.advance(5000);
  EXPECT_TRUE(fetch(network, authorizeUrl(port, QStringLiteral("S")))
                  .location.toString()
                  .startsWith(provider.issuer()));
  // One more sign-in leaves the count at three, because the document is kept after a successful
  // fetch.
  fetch(network, authorizeUrl(port, QStringLiteral("S")));
  EXPECT_EQ(provider.discoveryRequests, 3);
}

TEST_F(AccountRoutesTest, AnExchangeCodeEndsAfterAMinute) {
  configureProvider(QStringLiteral("workos"));
  const QUrl authorize =
      startSignIn(QStringLiteral("workos"), QStringLiteral("S"));
  // The claims are made from the authorize address, so this has to follow startSignIn(): the token
  // must carry the nonce of this very sign-in.
  provider.idToken = provider.key.sign(provider.claims(authorize), QStringLiteral("k1"));
  const HttpAnswer back = comeBack(
      QStringLiteral("workos"), queryValue(authorize, QStringLiteral("state")));
  const QString code = queryValue(back.location, QStringLiteral("code"));
  // Makes sure a code was issued at all; otherwise the 400 below could come from an empty code.
  ASSERT_FALSE(code.isEmpty());
  // One second past the minute. The code has not been used, so only its age can be the reason for
  // the refusal.
  clock.advance(61 * 1000);
  EXPECT_EQ(post(QStringLiteral("/api/auth/sso/exchange"),
                 {{QStringLiteral("code"), code}})
                .status,
            400);
  EXPECT_EQ(post(QStringLiteral("/api/auth/sso/exchange"), {}).status, 400);
}

/// A backend where grace@example.com already has a password account.
class AccountLinkTest : public AccountRoutesTest {
protected:
  void SetUp() override {
    // Goes first, as it starts the server that everything below talks to.
    AccountRoutesTest::SetUp();
    configureProvider(QStringLiteral("workos"));
    const HttpAnswer started = post(
        QStringLiteral("/api/auth/sign-up"),
        {{QStringLiteral("email"), QStringLiteral("grace@example.com")},
         {QStringLiteral("password"), QStringLiteral("correct horse")}});
    owner = post(QStringLiteral("/api/auth/sign-up/verify"),
                 {{QStringLiteral("signUpId"),
                   started.body.value(QStringLiteral("signUpId"))},
                  {QStringLiteral("code"), outboxCode()}});
    ASSERT_EQ(owner.status, 200);
    clock.advance(1000); // the outbox lists later mail after this sign-up's
  }

  /// An outside sign-in as grace@example.com, verified by the provider; the
  /// redirect back to the application.
  QUrl outsideSignIn() {
    // Each call is a complete new sign-in with its own state and token, so tests can repeat it to
    // see whether the account has been linked. The address returned carries either a code or an
    // error with a link id.
    const QUrl authorize =
        startSignIn(QStringLiteral("workos"), QStringLiteral("S"));
    provider.idToken = provider.key.sign(provider.claims(authorize), QStringLiteral("k1"));
    return comeBack(QStringLiteral("workos"),
                    queryValue(authorize, QStringLiteral("state")))
        .location;
  }

  // Inside this fixture the name hides the free function ownerId(); this one reads the session
  // stored at set-up.
  QString ownerId() const {
    return owner.body.value(QStringLiteral("user"))
        .toObject()
        .value(QStringLiteral("id"))
        .toString();
  }

  // The answer to the password sign-up: the account's user and a token of its open session.
  HttpAnswer owner;
};

TEST_F(AccountLinkTest, AVerifiedAddressAloneDoesNotOpenTheAccount) {
  const QUrl back = outsideSignIn();
  EXPECT_EQ(queryValue(back, QStringLiteral("error")),
            QStringLiteral("account_link_required"));
  EXPECT_TRUE(queryValue(back, QStringLiteral("error_description"))
                  .contains(QStringLiteral("already has a Folivo account")));
  // The refusal must not carry a code beside the error, as a code could be exchanged for a
  // session.
  EXPECT_FALSE(QUrlQuery(back).hasQueryItem(QStringLiteral("code")));
  const QString linkId = queryValue(back, QStringLiteral("link_id"));
  ASSERT_FALSE(linkId.isEmpty());
  // Until the owner answers, every outside sign-in is refused alike.
  EXPECT_EQ(queryValue(outsideSignIn(), QStringLiteral("error")),
            QStringLiteral("account_link_required"));
  // Six characters but no digits: a malformed code gives 400 and does not open the account.
  EXPECT_EQ(post(QStringLiteral("/api/auth/link/verify"),
                 {{QStringLiteral("linkId"), linkId},
                  {QStringLiteral("code"), QStringLiteral("abcdef")}})
                .status,
            400);
}

TEST_F(AccountLinkTest, TheMailedCodeLinksTheIdentityToTheAccount) {
  // Has to come before outboxCode(), since this sign-in sends the mail with the code. The clock
  // was moved after the sign-up, so this mail is the last in the outbox.
  const QString linkId =
      queryValue(outsideSignIn(), QStringLiteral("link_id"));
  const HttpAnswer linked =
      post(QStringLiteral("/api/auth/link/verify"),
           {{QStringLiteral("linkId"), linkId},
            {QStringLiteral("code"), outboxCode()}});
  ASSERT_EQ(linked.status, 200);
  // The session belongs to the existing password account; linking must not create a second user.
  EXPECT_EQ(linked.body.value(QStringLiteral("user"))
                .toObject()
                .value(QStringLiteral("id"))
                .toString(),
            ownerId());
  // From now on the outside sign-in opens the account.
  const QString code = queryValue(outsideSignIn(), QStringLiteral("code"));
  const HttpAnswer session = post(QStringLiteral("/api/auth/sso/exchange"),
                                  {{QStringLiteral("code"), code}});
  EXPECT_EQ(session.body.value(QStringLiteral("user"))
                .toObject()
                .value(QStringLiteral("id"))
                .toString(),
            ownerId());
}

// The status tells whether the link was made: 200 for the owner, 403 for another account.
struct LinkerCase {
  const char *name;
  bool owner; // the owner's token (else another account's)
  int status;
};

class SignedInLinkTest : public AccountLinkTest,
                         public ::testing::WithParamInterface<LinkerCase> {};

TEST_P(SignedInLinkTest, OnlyTheSignedInOwnerLinksWithoutACode) {
  const QString linkId =
      queryValue(outsideSignIn(), QStringLiteral("link_id"));
  QString token = owner.body.value(QStringLiteral("token")).toString();
  // A valid token, but for another user, so the refusal comes from whose account it is and not
  // from a bad token.
  if (!GetParam().owner)
    token = backend->issueSessionToken(QStringLiteral("user_other"),
                                       QStringLiteral("eve@example.com"));
  // Only the link id is sent, no mailed code; the token in the header has to prove the ownership.
  const QJsonObject request{{QStringLiteral("linkId"), linkId}};
  EXPECT_EQ(fetch(network, url(QStringLiteral("/api/auth/link")), &request,
                  token.toLatin1())
                .status,
            GetParam().status);
  // Checks the effect and not just the status: a new outside sign-in gives a code exactly when the
  // link was accepted.
  EXPECT_EQ(!queryValue(outsideSignIn(), QStringLiteral("code")).isEmpty(),
            GetParam().status == 200);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignedInLinkTest,
                         ::testing::Values(LinkerCase{"owner", true, 200},
                                           LinkerCase{"another", false, 403}),
                         [](const auto &info) { return info.param.name; });

TEST_F(AccountRoutesTest, MintedTokensStillWork) {
  // This user never signed up and has no session, yet the token has to verify: the check that ends
  // tokens with their session must not refuse tokens issued directly.
  const QString token = backend->issueSessionToken(
      QStringLiteral("user_123"), QStringLiteral("ada@example.com"));
  EXPECT_TRUE(backend->core().verifySessionToken(token));
}

TEST_F(AccountRoutesTest, UnconfiguredProviderSendsAClearErrorBack) {
  // The answer is still a redirect, but to the application instead of a provider, so the user gets
  // back to where the sign-in began.
  const QUrl back = startSignIn(QStringLiteral("github"), QStringLiteral("S1"));
  EXPECT_EQ(back.host(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(queryValue(back, QStringLiteral("error")),
            QStringLiteral("provider_not_configured"));
  EXPECT_EQ(
      queryValue(back, QStringLiteral("error_description")),
      QStringLiteral("Sign-in with GitHub is not configured on this server."));
  // The application's state comes back with the error too, so it can tell which sign-in failed.
  EXPECT_EQ(queryValue(back, QStringLiteral("state")), QStringLiteral("S1"));
}

TEST_F(AccountRoutesTest, RedirectsOnlyToTheApplication) {
  configureProvider(QStringLiteral("workos"));
  QUrl authorize = url(QStringLiteral("/api/auth/workos/authorize"));
  authorize.setQuery(QUrlQuery{{QStringLiteral("redirect_uri"),
                                QStringLiteral("https://evil.example/cb")},
                               {QStringLiteral("state"), QStringLiteral("S")}});
  // Refused with a plain 400 and not with an error redirect, which would itself lead to the
  // foreign address.
  EXPECT_EQ(fetch(network, authorize).status, 400);
}

// The function may change the claims or the key id before the test signs them, or put a finished
// token into provider.idToken, which the test then leaves alone.
struct ProviderCase {
  const char *name;
  /// Changes what the provider's token endpoint answers.
  std::function<void(AccountRoutesTest &, QJsonObject &claims, QString &kid)>
      alter;
  // Whether the redirect must carry an exchange code; otherwise it must carry the error for an
  // invalid token.
  bool signedIn;
};

class ProviderSignInTest : public AccountRoutesTest,
                           public ::testing::WithParamInterface<ProviderCase> {
};

TEST_P(ProviderSignInTest, SignsInOnlyWithAVerifiedIdToken) {
  configureProvider(QStringLiteral("workos"));
  const QUrl authorize =
      startSignIn(QStringLiteral("workos"), QStringLiteral("APP-STATE"));
  ASSERT_TRUE(
      authorize.toString().startsWith(provider.issuer() +
                                      QStringLiteral("/authorize")));
  // The server sends only a SHA-256 hash of a secret here. The secret itself has to appear later
  // in its token request, which is checked below as the code verifier.
  EXPECT_EQ(queryValue(authorize, QStringLiteral("code_challenge_method")),
            QStringLiteral("S256"));
  QJsonObject tokenClaims = provider.claims(authorize);
  QString kid = QStringLiteral("k1");
  GetParam().alter(*this, tokenClaims, kid);
  // Signs only when the case has not supplied a token of its own; otherwise the badly signed one
  // would be overwritten.
  if (provider.idToken.isEmpty())
    provider.idToken = provider.key.sign(tokenClaims, kid);

  const HttpAnswer back = comeBack(
      QStringLiteral("workos"), queryValue(authorize, QStringLiteral("state")));
  // A refused token also ends in a redirect, so that the application hears of the failure.
  ASSERT_EQ(back.status, 302);
  EXPECT_EQ(queryValue(back.location, QStringLiteral("state")),
            QStringLiteral("APP-STATE"));
  EXPECT_FALSE(
      provider.tokenRequest.queryItemValue(QStringLiteral("code_verifier"))
          .isEmpty());
  // The redirect carries a one-time code, never the session itself.
  const QString code = queryValue(back.location, QStringLiteral("code"));
  EXPECT_EQ(!code.isEmpty(), GetParam().signedIn)
      << back.location.toString().toStdString();
  // A redirect's address can end up in a browser's history, so nothing that opens a session
  // directly may stand in it.
  for (const char *secretItem : {"token", "session_secret", "session_id"})
    EXPECT_FALSE(QUrlQuery(back.location).hasQueryItem(QLatin1String(secretItem)))
        << secretItem;
  if (GetParam().signedIn) {
    const HttpAnswer session = post(QStringLiteral("/api/auth/sso/exchange"),
                                    {{QStringLiteral("code"), code}});
    ASSERT_EQ(session.status, 200);
    EXPECT_EQ(session.body.value(QStringLiteral("user"))
                  .toObject()
                  .value(QStringLiteral("email")),
              QStringLiteral("grace@example.com"));
    EXPECT_EQ(session.body.value(QStringLiteral("user"))
                  .toObject()
                  .value(QStringLiteral("firstName")),
              QStringLiteral("Grace"));
    EXPECT_FALSE(session.body.value(QStringLiteral("sessionSecret"))
                     .toString()
                     .isEmpty());
    // The token has to name the address from the provider's claims, which shows that the identity
    // reached the session.
    EXPECT_EQ(backend->core()
                  .verifySessionToken(
                      session.body.value(QStringLiteral("token")).toString())
                  ->email,
              QStringLiteral("grace@example.com"));
    // A code is good once.
    EXPECT_EQ(post(QStringLiteral("/api/auth/sso/exchange"),
                   {{QStringLiteral("code"), code}})
                  .status,
              400);
  } else {
    EXPECT_EQ(queryValue(back.location, QStringLiteral("error")),
              QStringLiteral("invalid_id_token"));
  }
  // The state is good once.
  EXPECT_EQ(comeBack(QStringLiteral("workos"),
                     queryValue(authorize, QStringLiteral("state")))
                .status,
            400);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderSignInTest,
    ::testing::Values(
        ProviderCase{"valid",
                     [](AccountRoutesTest &, QJsonObject &, QString &) {},
                     true},
        ProviderCase{
            "badSignature",
            [](AccountRoutesTest &test, QJsonObject &claims, QString &kid) {
              // A newly made key under the same key id: the server finds the provider's published
              // key, but the signature does not match it.
              test.provider.idToken = TestKey().sign(claims, kid);
            },
            false},
        ProviderCase{"wrongAudience",
                     [](AccountRoutesTest &, QJsonObject &claims, QString &) {
                       // Properly signed by the provider but made out to another client, so the
                       // signature alone must not be enough.
                       claims.insert(QStringLiteral("aud"),
                                     QStringLiteral("another-client"));
                     },
                     false},
        ProviderCase{
            "expired",
            [](AccountRoutesTest &test, QJsonObject &claims, QString &) {
              // One second in the past by the test's clock, the same clock the server goes by, so
              // the token is refused right after its end.
              claims.insert(QStringLiteral("exp"),
                            double(test.clock.now().toSecsSinceEpoch() - 1));
            },
            false},
        ProviderCase{"wrongNonce",
                     [](AccountRoutesTest &, QJsonObject &claims, QString &) {
                       // The nonce ties a token to one sign-in; with another value it could have
                       // come from a different one.
                       claims.insert(QStringLiteral("nonce"),
                                     QStringLiteral("other"));
                     },
                     false}),
    [](const auto &info) { return info.param.name; });

TEST_F(AccountRoutesTest, ACallbackWithAnUnknownStateIsRefused) {
  configureProvider(QStringLiteral("google"));
  // Leaves a sign-in waiting, so the refusal shows that the state is compared and not merely that
  // nothing was in progress.
  startSignIn(QStringLiteral("google"), QStringLiteral("S"));
  EXPECT_EQ(comeBack(QStringLiteral("google"), QStringLiteral("made-up-state"))
                .status,
            400);
}
} // namespace
