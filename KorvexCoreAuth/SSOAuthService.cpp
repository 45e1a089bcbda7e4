#include "KorvexCoreAuth/SSOAuthService.h"

#include "KorvexCoreAuth/KeychainService.h"
#include "KorvexCoreAuth/SSOError.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/signin/LoopbackRedirect.h"
#include "platform/signin/SignInClient.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QUrlQuery>
#include <QUuid>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace {
using namespace std::chrono_literals;

/// How often a waiting attempt looks whether the browser came back or the attempt was cancelled.
constexpr std::chrono::milliseconds attemptPoll = 20ms;

const QString authorizeRoute = QStringLiteral("workos/authorize");
const QString refreshRoute = QStringLiteral("session/refresh");
const QString signOutRoute = QStringLiteral("sign-out");
const QString exchangeRoute = QStringLiteral("sso/exchange");

/// A request body of one text field. Built outside the coroutines: g++ 12 cannot keep a braced list's array in a
/// coroutine frame.
QJsonObject bodyOf(const QString &key, const QString &value)
{
    QJsonObject body;
    body.insert(key, value);
    return body;
}

/// The callback with the session of an exchanged code in its query.
QUrl withSession(QUrl callback, const QJsonObject &session)
{
    QUrlQuery query(callback);
    const QJsonObject user = session.value(QStringLiteral("user")).toObject();
    const QList<std::pair<QString, QString>> items{
        {QStringLiteral("token"), session.value(QStringLiteral("token")).toString()},
        {QStringLiteral("session_secret"), session.value(QStringLiteral("sessionSecret")).toString()},
        {QStringLiteral("user_id"), user.value(QStringLiteral("id")).toString()},
        {QStringLiteral("email"), user.value(QStringLiteral("email")).toString()},
        {QStringLiteral("organization_id"), session.value(QStringLiteral("organizationId")).toString()}};
    query.removeQueryItem(QStringLiteral("code"));
    for (const auto &[key, value] : items) {
        if (!value.isEmpty())
            query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    callback.setQuery(query);
    return callback;
}

/// Decodes %XX sequences; none when a "%" is not followed by two hexadecimal digits or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray decoded;
    decoded.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) != '%') {
            decoded.append(bytes.at(i));
            continue;
        }
        if (i + 2 >= bytes.size() || !isxdigit(uchar(bytes.at(i + 1))) || !isxdigit(uchar(bytes.at(i + 2))))
            return std::nullopt;
        decoded.append(char(QByteArray::fromHex(bytes.mid(i + 1, 2)).at(0)));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString result = decoder.decode(decoded);
    if (decoder.hasError())
        return std::nullopt;
    return result;
}

/// The query items of a redirect that have a value, decoded. Throws invalidCallback for an item that cannot be
/// decoded and for a name that occurs twice.
QHash<QString, QString> queryItems(const QUrl &url)
{
    QHash<QString, QString> items;
    const QStringList pieces = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    for (const QString &piece : pieces) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const std::optional<QString> name = percentDecoded(piece.left(equals));
        const std::optional<QString> value = percentDecoded(piece.mid(equals + 1));
        if (!name || !value || items.contains(*name))
            throw SSOError(SSOError::Kind::invalidCallback);
        items.insert(*name, *value);
    }
    return items;
}

/// The text of a server's error: its description with "+" read as a space and decoded once more, else the
/// error's own value.
QString errorDescription(const QHash<QString, QString> &items)
{
    const QString error = items.value(QStringLiteral("error"));
    const auto description = items.constFind(QStringLiteral("error_description"));
    if (description == items.cend())
        return error;
    QString spaced = *description;
    spaced.replace(QLatin1Char('+'), QLatin1Char(' '));
    return percentDecoded(spaced).value_or(error);
}

/// The claims of a token: the JSON object of its second piece, read as base64url. None when it cannot be read.
std::optional<QJsonObject> claimsOf(const QString &token)
{
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return std::nullopt;
    QByteArray payload = pieces.at(1).toUtf8();
    while (payload.size() % 4 != 0)
        payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding
                                                                     | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

/// A claim's text; none when it is missing or empty.
std::optional<QString> claimText(const QJsonObject &claims, const QString &name)
{
    const QString text = claims.value(name).toString();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString percentEncoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral(":/")));
}
/// The item under key; none when the keychain has none or cannot read it. The keychain outlives its services,
/// so these helpers take it rather than the service, which may be gone when the keychain answers.
QCoro::Task<std::optional<QString>> readItem(KeychainServiceProtocol *keychain, QString key)
{
    try {
        co_return co_await keychain->load(key);
    } catch (const FolivoError &) {
        co_return std::nullopt; // a read that fails counts as a missing item
    }
}

/// Saves a keychain item; a save that fails is let go: the caller still has the value for this run.
QCoro::Task<void> keepItem(KeychainServiceProtocol *keychain, QString key, QString value)
{
    try {
        co_await keychain->save(key, value);
    } catch (const FolivoError &) {
    }
}

/// Removes a keychain item; a removal that fails leaves the item, and the caller goes on.
QCoro::Task<void> removeItem(KeychainServiceProtocol *keychain, QString key)
{
    try {
        co_await keychain->remove(key);
    } catch (const FolivoError &) {
    }
}

/// The items a signed-in session keeps besides its token; the optional ones only when they have a value.
QList<std::pair<QString, QString>> itemsToKeep(const QString &secret, const QString &subject,
                                               const std::optional<QString> &email,
                                               const std::optional<QString> &name,
                                               const std::optional<QString> &organization)
{
    QList<std::pair<QString, QString>> items;
    if (!secret.isEmpty())
        items.append({SSOAuthService::sessionSecretKey, secret});
    items.append({SSOAuthService::userIdKey, subject});
    if (email)
        items.append({SSOAuthService::emailKey, *email});
    if (name)
        items.append({SSOAuthService::fullNameKey, *name});
    if (organization)
        items.append({SSOAuthService::organizationIdKey, *organization});
    return items;
}

/// The keys of every item of a session.
QStringList sessionKeys()
{
    return {SSOAuthService::tokenKey,    SSOAuthService::userIdKey,         SSOAuthService::emailKey,
            SSOAuthService::fullNameKey, SSOAuthService::organizationIdKey, SSOAuthService::sessionSecretKey};
}

/// Removes every item of a session.
QCoro::Task<void> removeItems(KeychainServiceProtocol *keychain)
{
    const QStringList keys = sessionKeys();
    for (const QString &key : keys)
        co_await removeItem(keychain, key);
}
} // namespace

struct SSOAuthService::Attempt
{
    QString state;
    std::unique_ptr<LoopbackRedirect> redirect;
    /// The query of the accepted redirect, as the browser sent it.
    std::optional<QString> query;
    bool cancelled = false;
    bool finished = false;
    /// What signIn returns for this attempt, once finished.
    std::optional<QString> outcome;
};

struct SSOAuthService::Renewal
{
    bool finished = false;
    std::optional<QString> token;
};

SSOAuthService::SSOAuthService(QString convexSiteUrl, QObject *parent)
    : SSOAuthService(
        std::move(convexSiteUrl), KeychainService::shared(),
        [](const QUrl &url) { return QDesktopServices::openUrl(url); }, parent)
{
}

SSOAuthService::SSOAuthService(QString convexSiteUrl, KeychainServiceProtocol &keychain, BrowserOpener openBrowser,
                               QObject *parent)
    : QObject(parent)
    , m_convexSiteUrl(std::move(convexSiteUrl))
    , m_keychain(&keychain)
    , m_openBrowser(std::move(openBrowser))
{
}

SSOAuthService::~SSOAuthService()
{
    // A running attempt's callers wait for its outcome; they must not wait for a service that is gone.
    if (m_attempt)
        m_attempt->cancelled = true;
}

std::optional<QString> SSOAuthService::emailDomain() const
{
    if (!m_email)
        return std::nullopt;
    return m_email->mid(m_email->lastIndexOf(QLatin1Char('@')) + 1);
}

QCoro::Task<std::optional<QString>> SSOAuthService::signIn(QString domain)
{
    if (const std::shared_ptr<Attempt> running = m_attempt) {
        // One browser sign-in at a time: this caller shares the outcome of the one that runs.
        while (!running->finished)
            co_await QCoro::sleepFor(attemptPoll);
        const std::optional<QString> outcome = running->outcome; // our copy: the other waiters read it too
        co_return outcome;
    }
    const QPointer<SSOAuthService> self(this);
    const auto attempt = std::make_shared<Attempt>();
    attempt->state = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    m_attempt = attempt;
    setStep(SSOStep::authenticating());
    std::optional<QString> failure;
    try {
        QUrl callback = co_await waitForBrowser(attempt, domain);
        if (self && !attempt->cancelled)
            callback = co_await exchangeCode(callback, attempt->state);
        if (self && !attempt->cancelled)
            co_await handleCallback(callback, attempt->state);
    } catch (const FolivoError &error) {
        failure = error.message();
    }
    attempt->redirect.reset();
    attempt->outcome = failure;
    attempt->finished = true;
    if (!self)
        co_return failure;
    m_attempt.reset();
    if (attempt->cancelled) {
        setStep(SSOStep::idle());
    } else if (failure) {
        setStep(SSOStep::failed(*failure));
        Log::line(QStringLiteral("[SSO] Authentication failed: ") + *failure);
    }
    co_return failure;
}

QCoro::Task<QUrl> SSOAuthService::waitForBrowser(std::shared_ptr<Attempt> attempt, QString domain)
{
    attempt->redirect = std::make_unique<LoopbackRedirect>(attempt->state);
    Attempt *waiting = attempt.get(); // owns the redirect, so it outlives the connection
    connect(attempt->redirect.get(), &LoopbackRedirect::received, attempt->redirect.get(),
            [waiting](const QUrlQuery &query) { waiting->query = query.query(QUrl::FullyEncoded); });
    QUrl callback = attempt->redirect->redirectUrl();
    const QUrl authorize = buildAuthorizeURL(domain, attempt->state, callback);
    if (!authorize.isValid() || authorize.host().isEmpty())
        throw SignInError(QStringLiteral("No sign-in server is configured."));
    Log::line(QStringLiteral("[SSO] Opening authorize URL: ") + authorize.toString(QUrl::FullyEncoded));
    if (!m_openBrowser || !m_openBrowser(authorize))
        throw SignInError(QStringLiteral("The browser could not be opened for the sign-in."));
    const std::chrono::milliseconds timeout = m_callbackTimeout;
    QElapsedTimer waited;
    waited.start();
    while (!attempt->query && !attempt->cancelled) {
        if (waited.elapsed() >= timeout.count())
            throw SSOError(SSOError::Kind::noCallback);
        co_await QCoro::sleepFor(attemptPoll);
    }
    if (attempt->cancelled)
        co_return QUrl();
    callback.setQuery(*attempt->query, QUrl::StrictMode);
    co_return callback;
}

void SSOAuthService::cancel()
{
    if (m_attempt)
        m_attempt->cancelled = true;
}

QUrl SSOAuthService::buildAuthorizeURL(const QString &domain, const QString &state, const QUrl &redirectUri) const
{
    QUrl url = routeUrl(authorizeRoute);
    url.setQuery(QStringLiteral("domain=%1&redirect_uri=%2&state=%3")
                     .arg(percentEncoded(domain), percentEncoded(redirectUri.toString(QUrl::FullyEncoded)),
                          percentEncoded(state)),
                 QUrl::StrictMode);
    return url;
}

QCoro::Task<QUrl> SSOAuthService::exchangeCode(QUrl callbackUrl, QString expectedState)
{
    const QHash<QString, QString> items = queryItems(callbackUrl);
    const QString code = items.value(QStringLiteral("code"));
    // Only a code of this attempt is sent; anything else is judged by handleCallback as it stands.
    if (code.isEmpty() || items.contains(QStringLiteral("error")) || items.contains(QStringLiteral("token"))
        || items.value(QStringLiteral("state")) != expectedState)
        co_return callbackUrl;
    const std::pair<int, QJsonObject> answer = co_await post(exchangeRoute, bodyOf(QStringLiteral("code"), code));
    if (answer.first != 200) {
        const QString error = answer.second.value(QStringLiteral("error")).toString();
        throw SSOError(SSOError::Kind::serverError,
                       error.isEmpty() ? QStringLiteral("The sign-in could not be completed. Start it again.") : error);
    }
    co_return withSession(callbackUrl, answer.second);
}

QCoro::Task<void> SSOAuthService::handleCallback(QUrl callbackUrl, QString expectedState)
{
    if (!callbackUrl.isValid())
        throw SSOError(SSOError::Kind::invalidCallback);
    const QHash<QString, QString> items = queryItems(callbackUrl);
    if (items.contains(QStringLiteral("error"))) {
        const QString description = errorDescription(items);
        Log::line(
            QStringLiteral("[SSO] Server error: %1 \u2014 %2").arg(items.value(QStringLiteral("error")), description));
        throw SSOError(SSOError::Kind::serverError, description);
    }
    const auto state = items.constFind(QStringLiteral("state"));
    if (state == items.cend() || *state != expectedState)
        throw SSOError(SSOError::Kind::stateMismatch);
    const QString token = items.value(QStringLiteral("token"));
    if (token.isEmpty())
        throw SSOError(SSOError::Kind::missingToken);

    // The identity is what the backend signed into the token; the redirect's own parameters only have to agree.
    const std::optional<QJsonObject> claims = claimsOf(token);
    const std::optional<QString> subject = claims ? claimText(*claims, QStringLiteral("sub")) : std::nullopt;
    if (!subject)
        throw SSOError(SSOError::Kind::invalidCallback);
    const std::optional<QString> email = claimText(*claims, QStringLiteral("email"));
    const auto sentUserId = items.constFind(QStringLiteral("user_id"));
    const auto sentEmail = items.constFind(QStringLiteral("email"));
    if ((sentUserId != items.cend() && *sentUserId != *subject)
        || (sentEmail != items.cend() && (!email || sentEmail->compare(*email, Qt::CaseInsensitive) != 0)))
        throw SSOError(SSOError::Kind::invalidCallback);
    // A re-authentication must not slip another user's token under the session of this one.
    if (m_isAuthenticated && m_workosUserId && *m_workosUserId != *subject)
        throw SSOError(SSOError::Kind::differentUser);

    const std::optional<QString> name = claimText(*claims, QStringLiteral("name"));
    const auto organizationItem = items.constFind(QStringLiteral("organization_id"));
    const std::optional<QString> organization =
        organizationItem != items.cend() ? std::optional<QString>(*organizationItem) : std::nullopt;
    const QList<std::pair<QString, QString>> kept =
        itemsToKeep(items.value(QStringLiteral("session_secret")), *subject, email, name, organization);

    const QPointer<SSOAuthService> self(this);
    KeychainServiceProtocol *keychain = m_keychain;
    co_await keychain->save(tokenKey, token);
    // An item the keychain cannot keep is still held by its field for this run.
    for (const auto &[key, value] : kept)
        co_await keepItem(keychain, key, value);
    if (!self)
        co_return;
    setField(m_workosUserId, subject, &SSOAuthService::workosUserIdChanged);
    if (email)
        setField(m_email, email, &SSOAuthService::emailChanged);
    if (name)
        setField(m_fullName, name, &SSOAuthService::fullNameChanged);
    if (organization)
        setField(m_organizationId, organization, &SSOAuthService::organizationIdChanged);
    setAuthenticated(true);
    setStep(SSOStep::authenticated());
}

QCoro::Task<std::optional<QString>> SSOAuthService::validToken() const
{
    const std::optional<QString> token = co_await readItem(m_keychain, tokenKey);
    if (!token || token->isEmpty() || isTokenExpired(*token))
        co_return std::nullopt;
    co_return token;
}

bool SSOAuthService::isTokenExpired(const QString &token)
{
    const std::optional<QJsonObject> claims = claimsOf(token);
    if (!claims)
        return true;
    const QJsonValue expiry = claims->value(QStringLiteral("exp"));
    if (!expiry.isDouble())
        return true;
    const double now = double(Clock::current().now().toMSecsSinceEpoch()) / 1000;
    return now >= expiry.toDouble() - expiryMarginSeconds;
}

QCoro::Task<std::optional<QString>> SSOAuthService::refreshToken()
{
    const QPointer<SSOAuthService> self(this);
    std::shared_ptr<Renewal> renewal = m_renewal;
    if (!renewal) {
        renewal = std::make_shared<Renewal>();
        m_renewal = renewal;
        renewal->token = co_await renewToken();
        renewal->finished = true;
        if (self)
            m_renewal.reset();
    }
    // A renewal that another call started: its token is this call's too.
    while (!renewal->finished)
        co_await QCoro::sleepFor(attemptPoll);
    // Our own copy: g++ 12 moves from a member named in a co_return, and the other callers still read this one.
    const std::optional<QString> token = renewal->token;
    co_return token;
}

QCoro::Task<std::optional<QString>> SSOAuthService::renewToken()
{
    const QPointer<SSOAuthService> self(this);
    KeychainServiceProtocol *keychain = m_keychain;
    const std::optional<QString> secret = co_await readItem(keychain, sessionSecretKey);
    if (!self || !secret || secret->isEmpty() || !m_workosUserId)
        co_return std::nullopt;
    const std::pair<int, QJsonObject> answer = co_await post(refreshRoute, bodyOf(QStringLiteral("sessionSecret"), *secret));
    // A sign-out or another sign-in while the request ran leaves its answer unused.
    if (!self)
        co_return std::nullopt;
    const std::optional<QString> current = co_await readItem(keychain, sessionSecretKey);
    if (!self || current != secret)
        co_return std::nullopt;
    if (answer.first == 401) {
        co_await removeItem(keychain, sessionSecretKey); // one left behind is refused by the backend all the same
        co_return std::nullopt;
    }
    const QString token = answer.second.value(QStringLiteral("token")).toString();
    const std::optional<QJsonObject> claims = claimsOf(token);
    if (answer.first != 200 || !claims || claimText(*claims, QStringLiteral("sub")) != m_workosUserId)
        co_return std::nullopt;
    co_await keepItem(keychain, tokenKey, token); // when it cannot be kept, the next call refreshes again
    co_return token;
}

QCoro::Task<void> SSOAuthService::restoreSession()
{
    const QPointer<SSOAuthService> self(this);
    KeychainServiceProtocol *keychain = m_keychain;
    const std::optional<QString> token = co_await readItem(keychain, tokenKey);
    if (!token || token->isEmpty())
        co_return;
    const std::optional<QString> secret = co_await readItem(keychain, sessionSecretKey);
    if (isTokenExpired(*token) && (!secret || secret->isEmpty())) {
        co_await removeItems(keychain);
        co_return;
    }
    const std::optional<QString> userId = co_await readItem(keychain, userIdKey);
    const std::optional<QString> email = co_await readItem(keychain, emailKey);
    const std::optional<QString> fullName = co_await readItem(keychain, fullNameKey);
    const std::optional<QString> organizationId = co_await readItem(keychain, organizationIdKey);
    if (!self)
        co_return;
    setField(m_workosUserId, userId, &SSOAuthService::workosUserIdChanged);
    setField(m_email, email, &SSOAuthService::emailChanged);
    setField(m_fullName, fullName, &SSOAuthService::fullNameChanged);
    setField(m_organizationId, organizationId, &SSOAuthService::organizationIdChanged);
    setAuthenticated(true);
    setStep(SSOStep::authenticated());
}

QCoro::Task<void> SSOAuthService::signOut()
{
    const QPointer<SSOAuthService> self(this);
    KeychainServiceProtocol *keychain = m_keychain;
    const std::optional<QString> secret = co_await readItem(keychain, sessionSecretKey);
    co_await removeItems(keychain);
    if (!self)
        co_return;
    setAuthenticated(false);
    setField(m_workosUserId, std::nullopt, &SSOAuthService::workosUserIdChanged);
    setField(m_email, std::nullopt, &SSOAuthService::emailChanged);
    setField(m_fullName, std::nullopt, &SSOAuthService::fullNameChanged);
    setField(m_organizationId, std::nullopt, &SSOAuthService::organizationIdChanged);
    setStep(SSOStep::idle());
    if (secret && !secret->isEmpty())
        co_await post(signOutRoute, bodyOf(QStringLiteral("sessionSecret"), *secret)); // its answer changes nothing here
}

QCoro::Task<std::pair<int, QJsonObject>> SSOAuthService::post(QString route, QJsonObject body)
{
    QNetworkRequest request(routeUrl(route));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(int(requestTimeout.count()));
    const QPointer<QNetworkReply> reply = network().post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    co_await qCoro(reply.data(), &QNetworkReply::finished);
    if (!reply)
        co_return std::pair<int, QJsonObject>(0, QJsonObject());
    reply->deleteLater();
    co_return std::pair<int, QJsonObject>(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                                          QJsonDocument::fromJson(reply->readAll()).object());
}

QUrl SSOAuthService::routeUrl(const QString &route) const
{
    QUrl url(m_convexSiteUrl);
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/api/auth/") + route);
    url.setQuery(QString());
    return url;
}

QNetworkAccessManager &SSOAuthService::network()
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return *m_network;
}

void SSOAuthService::setStep(const SSOStep &step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void SSOAuthService::setAuthenticated(bool authenticated)
{
    if (m_isAuthenticated == authenticated)
        return;
    m_isAuthenticated = authenticated;
    Q_EMIT isAuthenticatedChanged();
}

void SSOAuthService::setField(std::optional<QString> &field, const std::optional<QString> &value,
                              void (SSOAuthService::*changed)())
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(this->*changed)();
}
