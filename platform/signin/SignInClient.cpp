/*
 * Talks to the accounts server over JSON requests and holds the signed-in state the application
 * sees. Sign-ins and sign-ups begin as local records; the server's answers become sessions kept in
 * m_created until setActive() picks one, while load() and the browser sign-in activate theirs
 * directly. activate() and forgetSession() keep the active session, user and public session in
 * step and send the signals. The session secret is the lasting credential, saved in the secret
 * store and exchanged for short-lived tokens by sessionToken(). Since state can change while a
 * request is under way, code looks it up again after an await.
 */
#include "platform/signin/SignInClient.h"

#include "platform/Clock.h"
#include "platform/signin/LoopbackRedirect.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUuid>

#include <qcoro/qcorosignal.h>

namespace {
/// When a token of the answer runs out, on this machine's clock: its lifetime is the answer's expiry less its issue
/// time, both on the server's clock, so a clock that is off does not make expired tokens look valid (an answer
/// without an issue time is read on the server's clock).
QDateTime tokenExpiry(const QJsonObject &reply, const QDateTime &now)
{
    const QJsonValue expires = reply.value(QLatin1String("expiresAt"));
    const QJsonValue issued = reply.value(QLatin1String("issuedAt"));
    // An answer without an expiry reads as 0, the start of 1970, so its token counts as expired
    // and is refreshed on the next use.
    if (!issued.isDouble())
        return QDateTime::fromSecsSinceEpoch(qint64(expires.toDouble()), Qt::UTC);
    // Issued at 1000 and expiring at 1900 gives 900 seconds: a token received at 12:00:00 here
    // runs out at 12:15:00, whatever the server's clock says.
    return now.addSecs(qint64(expires.toDouble() - issued.toDouble()));
}

// Routes and fields of the accounts server.
const QString kApiAuth = QStringLiteral("/api/auth/");
const QString kApplicationJson = QStringLiteral("application/json");
const QString kAuthorize = QStringLiteral("/authorize");
const QString kCode = QStringLiteral("code");
const QString kEmail = QStringLiteral("email");
const QString kError = QStringLiteral("error");
const QString kErrorDescription = QStringLiteral("error_description");
const QString kFirstNameField = QStringLiteral("firstName");
const QString kLastNameField = QStringLiteral("lastName");
const QString kPassword = QStringLiteral("password");
const QString kRedirectUri = QStringLiteral("redirect_uri");
const QString kSess = QStringLiteral("sess");
// The names with underscores are query parameters of the browser redirect; their camel-case
// counterparts are fields of JSON bodies. The two are not interchangeable.
const QString kSessionIdParam = QStringLiteral("session_id");
const QString kSessionRefresh = QStringLiteral("session/refresh");
const QString kSessionSecretParam = QStringLiteral("session_secret");
const QString kSessionSecretField = QStringLiteral("sessionSecret");
const QString kSia = QStringLiteral("sia");
const QString kSignIn = QStringLiteral("sign-in");
const QString kSignInResend = QStringLiteral("sign-in/resend");
const QString kSignInVerify = QStringLiteral("sign-in/verify");
const QString kSignOut = QStringLiteral("sign-out");
const QString kSignUp = QStringLiteral("sign-up");
const QString kSignUpResend = QStringLiteral("sign-up/resend");
const QString kSignUpVerify = QStringLiteral("sign-up/verify");
const QString kSignInIdField = QStringLiteral("signInId");
const QString kSignUpIdField = QStringLiteral("signUpId");
const QString kState = QStringLiteral("state");
const QString kSua = QStringLiteral("sua");
const QString kToken = QStringLiteral("token");
const QString kUser = QStringLiteral("user");

/// How long the browser part of an outside sign-in may take.
constexpr std::chrono::minutes browserSignInTimeout(5);

// Also a marker: load() and sessionToken() compare an error's message with this text to tell an
// unreachable server from one that refused. No other failure may use the same words.
const QString unreachableText = QStringLiteral("The sign-in server could not be reached.");

/// A request body of one or two text fields. Built outside the coroutines: g++ 12 cannot keep a braced list's
/// array in a coroutine frame.
QJsonObject jsonOf(const QString &key, const QString &value)
{
    QJsonObject object;
    object.insert(key, value);
    return object;
}

QJsonObject jsonOf(const QString &key, const QString &value, const QString &key2, const QString &value2)
{
    QJsonObject object = jsonOf(key, value);
    object.insert(key2, value2);
    return object;
}

QString newLocalId(const QString &kind)
{
    // Id128 gives 32 hex digits without dashes or braces, so the id holds no ':' that could
    // disturb the provider prefix of an outside sign-in.
    return kind + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::Id128);
}

SignInUser userFromJson(const QJsonObject &user)
{
    // Trimming covers a missing part: a first name "Ada" alone gives "Ada " and then "Ada". With
    // neither name only the space is left, which trims to empty and becomes no name at all.
    const QString fullName =
        QStringLiteral("%1 %2")
            .arg(user.value(QLatin1String("firstName")).toString(), user.value(QLatin1String("lastName")).toString())
            .trimmed();
    return {user.value(QLatin1String("id")).toString(), user.value(QLatin1String("email")).toString(),
            fullName.isEmpty() ? std::nullopt : std::optional<QString>(fullName)};
}

/// The server's answer to a request: its JSON body on success, a SignInError with the server's text otherwise.
QJsonObject readReply(QNetworkReply &reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A body that is not a JSON object gives an empty object here, not an error. A refusal then
    // gets the general text, and a success leaves its callers with empty fields.
    const QJsonObject body = QJsonDocument::fromJson(reply.readAll()).object();
    // Status 0 means that no HTTP answer arrived at all, as when the connection failed. It is
    // tested first because the range check below would take it for a refusal.
    if (status == 0)
        throw SignInError(unreachableText);
    if (status < 200 || status >= 300) {
        const QString message = body.value(QLatin1String("error")).toString();
        throw SignInError(message.isEmpty() ? QStringLiteral("The sign-in server refused the request.") : message);
    }
    return body;
}

/// Runs a keyring operation on to its end by itself. A failure is let go: without a keyring the session lasts
/// until the application quits, and an item that cannot be removed holds a secret the server no longer honours.
QCoro::Task<void> letRun(std::function<QCoro::Task<void>()> operation)
{
    // The operation is a by-value parameter, so it lives in this coroutine's frame together with
    // what it captured. Callers can therefore drop the returned task while the keyring is still
    // working.
    try {
        co_await operation();
    } catch (...) {
    }
}
} // namespace

SignInClient::SignInClient(QObject *parent) : QObject(parent), m_network(new QNetworkAccessManager(this))
{
}

SignInClient::~SignInClient() = default;

SignInClient &SignInClient::shared()
{
    // Never destroyed: it is reachable until the process ends.
    static auto *instance = new SignInClient;
    return *instance;
}

// Records and waiting sessions belong to the old server, so they go too. The secret store is left
// untouched, which lets a following load() restore the session saved there; the token source,
// browser opener and loaded flag also stay.
void SignInClient::configure(const QUrl &serverUrl)
{
    m_serverUrl = serverUrl;
    m_created.clear();
    m_signUps.clear();
    m_signInEmails.clear();
    m_secondFactorSent.clear();
    forgetSession();
}

QUrl SignInClient::routeUrl(const QString &route) const
{
    QUrl url = m_serverUrl;
    QString path = url.path();
    // Avoids a double slash: with a server path of "/base/" the route "sign-in" becomes
    // "/base/api/auth/sign-in", the same as with "/base".
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + kApiAuth + route);
    return url;
}

void SignInClient::requireServer() const
{
    if (!m_serverUrl.isValid() || m_serverUrl.isEmpty())
        throw SignInError(QStringLiteral("No sign-in server is configured."));
}

QCoro::Task<QJsonObject> SignInClient::post(const QString &route, const QJsonObject &body)
{
    requireServer();
    QNetworkRequest request(routeUrl(route));
    request.setHeader(QNetworkRequest::ContentTypeHeader, kApplicationJson);
    // The route and body are used up before the first suspension, so references to a caller's
    // temporaries are enough.
    QPointer<QNetworkReply> reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    co_await qCoro(reply.data(), &QNetworkReply::finished);
    // Deletion waits for the event loop, and nothing suspends between here and readReply(), so the
    // reply is still there to be read. HTTP failures turn into exceptions only in readReply().
    reply->deleteLater();
    co_return readReply(*reply);
}

QCoro::Task<QJsonObject> SignInClient::getUser(const QString &token)
{
    requireServer();
    QNetworkRequest request(routeUrl(kUser));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QPointer<QNetworkReply> reply = m_network->get(request);
    co_await qCoro(reply.data(), &QNetworkReply::finished);
    reply->deleteLater();
    co_return readReply(*reply);
}

SignInClient::ServerSession SignInClient::sessionFromReply(const QJsonObject &reply) const
{
    ServerSession session;
    session.id = reply.value(QLatin1String("sessionId")).toString();
    // The secret is empty when the answer has none; a caller that already knows the secret has to
    // put it back, as load() does.
    session.secret = reply.value(QLatin1String("sessionSecret")).toString(session.secret);
    session.token = reply.value(QLatin1String("token")).toString();
    session.expiresAt = tokenExpiry(reply, now());
    session.user = userFromJson(reply.value(QLatin1String("user")).toObject());
    return session;
}

void SignInClient::keepCreatedSession(const ServerSession &session)
{
    // A session without an id could not be named to setActive(), so it is not kept. The callers
    // report that case as no session id.
    if (!session.id.isEmpty())
        m_created.insert(session.id, session);
}

void SignInClient::activate(const ServerSession &session)
{
    // Has to be worked out before m_user is replaced. Signing in again as the same user then sends
    // the completion signals but no userChanged.
    const bool sameUser = m_user && m_user->id == session.user.id;
    m_active = session;
    m_user = session.user;
    // The three members are set before the first signal, so that slots already see the new user
    // and session.
    m_session = SignInSession{session.id};
    storeSecret(session.secret);
    Q_EMIT authEvent(session.fromSignUp ? SignInEvent::signUpCompleted : SignInEvent::signInCompleted);
    Q_EMIT signInCompleted();
    if (!sameUser)
        Q_EMIT userChanged();
}

// Clears only what is held here: the store and the server are the caller's business, and sessions
// waiting in m_created stay. Signals are sent only if there was a user, so a second call is
// silent.
void SignInClient::forgetSession()
{
    const bool hadUser = m_user.has_value();
    m_active.reset();
    m_user.reset();
    m_session.reset();
    if (hadUser) {
        Q_EMIT authEvent(SignInEvent::signedOut);
        Q_EMIT userChanged();
    }
}

void SignInClient::storeSecret(const QString &secret)
{
    if (!m_secretStore.save || secret.isEmpty())
        return;
    // The task gets copies of the function and the secret, so neither a replaced store nor a
    // changed session affects a save under way.
    const auto save = m_secretStore.save;
    letRun([save, secret] { return save(secret); });
}

void SignInClient::removeStoredSecret()
{
    if (m_secretStore.remove)
        letRun(m_secretStore.remove);
}

QCoro::Task<void> SignInClient::load()
{
    std::optional<QString> secret;
    if (m_secretStore.load) {
        const auto load = m_secretStore.load; // our copy lives as long as the keyring thinks
        try {
            secret = co_await load();
        } catch (...) {
            // A keyring that fails is treated like an empty one: the client starts signed out and
            // still counts as loaded.
            secret.reset();
        }
    }
    if (secret && !secret->isEmpty()) {
        QJsonObject reply;
        try {
            reply = co_await post(kSessionRefresh, jsonOf(kSessionSecretField, *secret));
        } catch (const SignInError &error) {
            // Leaves before setLoaded(), so isLoaded stays as it was and the stored secret is
            // still there for another load().
            if (error.message() == unreachableText)
                throw;
            // The server ended this session: start signed out.
            removeStoredSecret();
            setLoaded(true);
            co_return;
        }
        ServerSession session = sessionFromReply(reply);
        // The refresh was made with this secret, so it stays the session's secret whatever the
        // answer says. Without it the next refresh and the sign-out would have nothing to send.
        session.secret = *secret;
        if (session.id.isEmpty())
            session.id = newLocalId(kSess);
        activate(session);
    }
    setLoaded(true);
}

void SignInClient::setLoaded(bool loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    Q_EMIT isLoadedChanged();
}

// Sets the user and session without an m_active entry, since no server session stands behind them.
// Tokens for such a session come from the token source.
void SignInClient::completeSignIn(const SignInUser &user, const SignInSession &session)
{
    const bool sameUser = m_user && m_user->id == user.id;
    m_user = user;
    m_session = session;
    Q_EMIT authEvent(SignInEvent::signInCompleted);
    Q_EMIT signInCompleted();
    if (!sameUser)
        Q_EMIT userChanged();
}

QCoro::Task<void> SignInClient::signOut()
{
    // Copied first, because forgetSession() clears m_active and the secret is still needed for the
    // request. Forgetting comes before the await, so the user is signed out here without waiting
    // for the network.
    const std::optional<ServerSession> active = m_active;
    removeStoredSecret();
    forgetSession();
    if (!active || active->secret.isEmpty())
        co_return;
    try {
        co_await post(kSignOut, jsonOf(kSessionSecretField, active->secret));
    } catch (const SignInError &) {
        // Signed out here either way; the server's session ends when its secret is not refreshed.
    }
}

QDateTime SignInClient::now() const
{
    return (m_clock ? *m_clock : Clock::current()).now();
}

void SignInClient::discardToken()
{
    // Only the token goes. The secret stays, so the next sessionToken() finds an empty cache and
    // refreshes.
    if (m_active)
        m_active->token.clear();
}

void SignInClient::setTokenSource(TokenSource source)
{
    m_tokenSource = std::move(source);
}

QCoro::Task<std::optional<QString>> SignInClient::sessionToken(const QString &templateName)
{
    if (!m_session)
        co_return std::nullopt;
    if (m_tokenSource) {
        // Our own copies: the source may be replaced and the caller's text released while the token is made.
        const TokenSource source = m_tokenSource;
        const QString name = templateName;
        co_return co_await source(name);
    }
    if (!m_active)
        co_return std::nullopt;
    // With the margin of 60 seconds, a token that expires at 12:10:00 is given out until just
    // before 12:09:00 and replaced from then on, leaving time for it to reach the backend.
    const QDateTime refreshAfter = m_active->expiresAt.addSecs(-tokenRefreshMarginSeconds);
    // Returned through a copy: QCoro moves from an lvalue co_returned, and the cache would lose its token.
    if (const QString cached = m_active->token; !cached.isEmpty() && now() < refreshAfter)
        co_return cached;
    const QString secret = m_active->secret;
    QJsonObject reply;
    try {
        reply = co_await post(kSessionRefresh, jsonOf(kSessionSecretField, secret));
    } catch (const SignInError &error) {
        // Only a refusal of the session that is still active signs the user out. If another
        // session took its place during the request, that one is left alone; the error is passed
        // on in either case.
        if (error.message() != unreachableText && m_active && m_active->secret == secret) {
            removeStoredSecret();
            forgetSession();
        }
        throw;
    }
    // The user may have signed out or changed during the request. The new token belongs to the old
    // session and must not be stored in, or returned for, another one.
    if (!m_active || m_active->secret != secret)
        co_return std::nullopt;
    m_active->token = reply.value(QLatin1String("token")).toString();
    m_active->expiresAt = tokenExpiry(reply, now());
    const QString token = m_active->token;
    co_return token;
}

QCoro::Task<SignInRecord> SignInClient::createSignIn(const QString &identifier)
{
    requireServer();
    // The id is made here and never sent. It only leads attemptPassword() to the address, and the
    // entry stays until configure(), so a wrong password can be tried again with the same record.
    SignInRecord record{newLocalId(kSia), SignInStatus::needsFirstFactor, std::nullopt};
    m_signInEmails.insert(record.id, identifier);
    co_return record;
}

QCoro::Task<SignInRecord> SignInClient::createOAuthSignIn(const QString &provider)
{
    requireServer();
    // The provider travels inside the id, for example "github:sia_" followed by 32 hex digits.
    // authenticateWithRedirect() takes it out again as the part before the first ':'.
    co_return SignInRecord{provider + QLatin1Char(':') + newLocalId(kSia), SignInStatus::needsIdentifier, std::nullopt};
}

// The record is read again after the request, so the caller has to keep it alive until the task
// ends.
QCoro::Task<SignInRecord> SignInClient::attemptPassword(const SignInRecord &signIn, const QString &password)
{
    const QString email = m_signInEmails.value(signIn.id);
    const QJsonObject reply = co_await post(kSignIn, jsonOf(kEmail, email, kPassword, password));
    const SignInStatus status = signInStatusFromName(reply.value(QLatin1String("status")).toString());
    if (status == SignInStatus::needsSecondFactor) {
        const QString id = reply.value(QLatin1String("signInId")).toString();
        m_secondFactorSent.insert(id, true);
        // From here on the record carries the server's id instead of the local one; the
        // second-factor calls send that id, so they need this returned record and not the one
        // passed in.
        co_return SignInRecord{id, status, std::nullopt};
    }
    const ServerSession session = sessionFromReply(reply);
    keepCreatedSession(session);
    co_return SignInRecord{signIn.id, status, session.id.isEmpty() ? std::nullopt : std::optional<QString>(session.id)};
}

QCoro::Task<void> SignInClient::prepareSecondFactor(const SignInRecord &signIn)
{
    // The password attempt has just e-mailed a code; only later calls ask for a new one.
    if (m_secondFactorSent.take(signIn.id))
        co_return;
    co_await post(kSignInResend, jsonOf(kSignInIdField, signIn.id));
}

QCoro::Task<std::optional<QString>> SignInClient::attemptSecondFactor(const SignInRecord &signIn, const QString &code)
{
    const QJsonObject reply = co_await post(kSignInVerify, jsonOf(kSignInIdField, signIn.id, kCode, code));
    const ServerSession session = sessionFromReply(reply);
    keepCreatedSession(session);
    co_return session.id.isEmpty() ? std::nullopt : std::optional<QString>(session.id);
}

QCoro::Task<void> SignInClient::authenticateWithRedirect(const SignInRecord &signIn)
{
    requireServer();
    if (m_oauthRunning)
        throw SignInError(QStringLiteral("A sign-in in the browser is already under way."));
    if (!m_openBrowser)
        throw SignInError(QStringLiteral("No browser is available for the sign-in."));
    m_oauthRunning = true;
    // Clears the flag on every way out, including the exceptions below; otherwise one failed
    // attempt would block later ones.
    const auto running = qScopeGuard([this] { m_oauthRunning = false; });
    const QString provider = signIn.id.section(QLatin1Char(':'), 0, 0);
    const QString state = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Listening has to start before the browser opens, since the address sent along contains the
    // port. The object lives in the coroutine's frame and so stays open throughout the wait.
    LoopbackRedirect redirect(state);
    QUrl authorize = routeUrl(provider + kAuthorize);
    QUrlQuery authorizeQuery;
    authorizeQuery.addQueryItem(kRedirectUri, redirect.redirectUrl().toString());
    authorizeQuery.addQueryItem(kState, state);
    authorize.setQuery(authorizeQuery);
    if (!m_openBrowser(authorize))
        throw SignInError(QStringLiteral("The browser could not be opened for the sign-in."));
    const std::optional<QUrlQuery> query = co_await redirect.wait(browserSignInTimeout);
    if (!query)
        throw SignInError(QStringLiteral("The sign-in in the browser did not finish."));
    // The server reports a refusal through the same redirect. Its description is preferred; with
    // only "access_denied" as the error, that word is the message.
    if (const QString error = query->queryItemValue(kError, QUrl::FullyDecoded); !error.isEmpty()) {
        const QString description = query->queryItemValue(kErrorDescription, QUrl::FullyDecoded);
        throw SignInError(description.isEmpty() ? error : description);
    }
    // The identity comes from the server's answer to the token, never from the redirect's own parameters.
    ServerSession session;
    session.token = query->queryItemValue(kToken, QUrl::FullyDecoded);
    session.secret = query->queryItemValue(kSessionSecretParam, QUrl::FullyDecoded);
    session.id = query->queryItemValue(kSessionIdParam, QUrl::FullyDecoded);
    if (session.token.isEmpty() || session.secret.isEmpty())
        throw SignInError(QStringLiteral("No authentication token received"));
    // The refresh makes the server confirm the secret, and its token replaces the one from the
    // redirect, which was only checked for being present.
    const QJsonObject refreshed = co_await post(kSessionRefresh, jsonOf(kSessionSecretField, session.secret));
    session.token = refreshed.value(QLatin1String("token")).toString();
    session.expiresAt = tokenExpiry(refreshed, now());
    session.user = userFromJson((co_await getUser(session.token)).value(QLatin1String("user")).toObject());
    if (session.id.isEmpty())
        session.id = newLocalId(kSess);
    activate(session);
}

QCoro::Task<SignUpRecord> SignInClient::createSignUp(const QString &email, const QString &password)
{
    requireServer();
    const SignUpRecord record{newLocalId(kSua), email, std::nullopt};
    // Email and password wait in memory until prepareEmailVerification() sends them. The record's
    // id is local; the server gives its own later.
    m_signUps.insert(record.id, PendingSignUp{email, password, std::nullopt, std::nullopt, std::nullopt});
    co_return record;
}

QCoro::Task<void> SignInClient::updateSignUp(const SignUpRecord &signUp, const std::optional<QString> &firstName,
                                             const std::optional<QString> &lastName)
{
    const auto pending = m_signUps.find(signUp.id);
    if (pending == m_signUps.end())
        throw SignInError(QStringLiteral("The sign-up has ended. Please start again."));
    // Both names are overwritten, so leaving one out clears an earlier value. They have to be set
    // before the sign-up is first sent, because a later request for a code carries only the
    // server's id.
    pending->firstName = firstName;
    pending->lastName = lastName;
    co_return;
}

QCoro::Task<void> SignInClient::prepareEmailVerification(const SignUpRecord &signUp)
{
    if (!m_signUps.contains(signUp.id))
        throw SignInError(QStringLiteral("The sign-up has ended. Please start again."));
    // A copy, because configure() may empty the hash while a request is under way. For the same
    // reason the entry is looked up afresh after the post.
    const PendingSignUp pending = m_signUps.value(signUp.id);
    if (pending.serverId) {
        co_await post(kSignUpResend, jsonOf(kSignUpIdField, *pending.serverId));
        co_return;
    }
    QJsonObject body = jsonOf(kEmail, pending.email, kPassword, pending.password);
    if (pending.firstName)
        body.insert(kFirstNameField, *pending.firstName);
    if (pending.lastName)
        body.insert(kLastNameField, *pending.lastName);
    const QJsonObject reply = co_await post(kSignUp, body);
    const auto kept = m_signUps.find(signUp.id);
    if (kept == m_signUps.end())
        co_return;
    kept->serverId = reply.value(QLatin1String("signUpId")).toString();
    // Reached only when the server accepted the sign-up. After a failed request the password and
    // the missing serverId remain, so the next call sends the whole sign-up again.
    kept->password.clear(); // the server has it now
}

QCoro::Task<std::optional<QString>> SignInClient::attemptEmailVerification(const SignUpRecord &signUp,
                                                                           const QString &code)
{
    // value() gives an empty entry for an unknown id, so this one test covers both a sign-up that
    // has ended and one that was never sent.
    const std::optional<QString> serverId = m_signUps.value(signUp.id).serverId;
    if (!serverId)
        throw SignInError(QStringLiteral("The sign-up has ended. Please start again."));
    const QJsonObject reply = co_await post(kSignUpVerify, jsonOf(kSignUpIdField, *serverId, kCode, code));
    ServerSession session = sessionFromReply(reply);
    // Makes activate() report signUpCompleted instead of signInCompleted once the session is
    // chosen.
    session.fromSignUp = true;
    keepCreatedSession(session);
    // Without a session the sign-up is kept, so another code can still be tried or asked for.
    if (!session.id.isEmpty())
        m_signUps.remove(signUp.id);
    co_return session.id.isEmpty() ? std::nullopt : std::optional<QString>(session.id);
}

QCoro::Task<void> SignInClient::setActive(const QString &sessionId)
{
    const auto created = m_created.constFind(sessionId);
    if (created == m_created.cend())
        throw SignInError(QStringLiteral("The session is no longer available. Please sign in again."));
    // Copied before the erase, which would leave a reference dangling. Erasing makes each created
    // session usable once; a second call with the same id throws.
    const ServerSession session = *created;
    m_created.erase(created);
    activate(session);
    co_return;
}
