/*
 * Runs a browser sign-in through an outside provider as a chain of callbacks, with the state
 * between requests held in memory. authorize() stores a pending sign-in under a fresh state value
 * and redirects to the provider; callback() takes that entry out, trades the code for tokens and
 * passes them to finishSignIn(), which verifies the ID token and asks AccountService for a
 * session. The session then waits under the hash of a one-time code until exchange() collects it.
 * Discovery documents and signing keys are cached per provider, and configure() clears them.
 * Whatever needs the network continues later in a callback, so the HTTP responder travels along in
 * a shared pointer.
 */
#include "server/OidcSignIn.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "server/AccountService.h"
#include "server/IdTokenVerifier.h"
#include "server/RateLimiter.h"
#include "server/SecureRandom.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QUrlQuery>

namespace {
using StatusCode = QHttpServerResponder::StatusCode;

/// The application's own callback; loopback http addresses serve clients that
/// listen on a local port.
const QString appCallback = QStringLiteral("korvex://sso-callback");

// Accepts the application's own callback or plain http to this computer, on any port and path. For
// example, http with the host "localhost" passes, while https, or a host such as
// "localhost.example", is refused. authorize() relies on this before it redirects anywhere.
bool isAllowedRedirect(const QUrl &url)
{
    if (!url.isValid())
        return false;
    // The whole address is compared, so the application's callback with a query or a longer path
    // does not match here and then fails the http test as well.
    if (url.toString() == appCallback)
        return true;
    // QHostAddress parses only literal addresses and is null for a name, so "localhost" has to be
    // compared as text.
    const QHostAddress host(url.host());
    const bool loopback = url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
    return url.scheme() == QLatin1String("http") && loopback && url.userInfo().isEmpty() && !url.hasFragment();
}

// The name shown in messages to the user; a provider missing from the table is shown by its route
// name.
QString displayName(const QString &provider)
{
    static const QHash<QString, QString> names{{QStringLiteral("google"), QStringLiteral("Google")},
                                               {QStringLiteral("apple"), QStringLiteral("Apple")},
                                               {QStringLiteral("github"), QStringLiteral("GitHub")},
                                               {QStringLiteral("workos"), QStringLiteral("single sign-on")}};
    return names.value(provider, provider);
}

// Adds the items to whatever query the address already has, so a redirect address that came with
// parameters of its own keeps them.
QUrl withQuery(QUrl url, const QList<std::pair<QString, QString>> &items)
{
    QUrlQuery query(url);
    // QUrlQuery expects delimiters inside a value to be encoded already. Without this step a state
    // of "a&b+c" would split at the "&" and its "+" could be read as a space; encoded, it travels
    // as "a%26b%2Bc".
    for (const auto &[key, value] : items)
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url;
}

// Answers 302 with no-store, because the address can carry a state or a one-time code that no
// cache should keep.
void redirect(QHttpServerResponder &responder, const QUrl &location)
{
    responder.write(QByteArray(), {{"Location", location.toEncoded()}, {"Cache-Control", "no-store"}},
                    StatusCode::Found);
}

// Reports a failure to the application rather than to the browser's user. The application's own
// state goes along, so that it can tell which of its sign-ins failed. Callers pass a target that
// isAllowedRedirect() has accepted.
void redirectWithError(QHttpServerResponder &responder, const QUrl &target, const QString &clientState,
                       const QString &error, const QString &description)
{
    redirect(responder, withQuery(target, {{QStringLiteral("error"), error},
                                           {QStringLiteral("error_description"), description},
                                           {QStringLiteral("state"), clientState}}));
}

// Shows the message in the browser itself; the application is not told.
void plainError(QHttpServerResponder &responder, StatusCode status, const QString &message)
{
    responder.write(message.toUtf8(), "text/plain; charset=utf-8", status);
}

// The S256 challenge of PKCE: the provider sees only this hash at first and compares it with the
// verifier that callback() sends later. The 32 hash bytes make 43 base64url characters once the
// padding, which PKCE does not allow, is left off.
QString pkceChallenge(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Gives the decoded value, so "%20" comes back as a space. A missing key and an empty value both
// give an empty text, which callers treat alike.
QString queryValue(const QUrl &url, const QString &key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}
} // namespace

// The names authorize() accepts, whether or not they have settings: a name outside the list gets
// 404, while a listed one without settings sends the application an error.
const QStringList &OidcSignIn::providerNames()
{
    static const QStringList names{QStringLiteral("google"), QStringLiteral("apple"), QStringLiteral("github"),
                                   QStringLiteral("workos")};
    return names;
}

// The account service is held by reference and must outlive this object. baseUrl is kept as a
// function and called for each callback address, so it may give a different answer later.
OidcSignIn::OidcSignIn(AccountService &accounts, std::function<QUrl()> baseUrl, QObject *parent)
    : QObject(parent)
    , m_accounts(accounts)
    , m_baseUrl(std::move(baseUrl))
{
}

// Replaces a provider's settings and forgets the discovery document and keys that were fetched
// under the old ones.
void OidcSignIn::configure(const QString &provider, const OidcProviderSettings &settings)
{
    m_settings.insert(provider, settings);
    m_discovery.remove(provider);
    // An entry with waiting callbacks stays, since they hold the responders of sign-ins that still
    // need an answer. Without any, dropping it also ends the retry delay, so the new settings are
    // tried at the next sign-in.
    if (m_discoveryFetches.value(provider).waiting.isEmpty())
        m_discoveryFetches.remove(provider);
    m_keys.remove(provider);
}

// Checks the request, records the pending sign-in and sends the browser to the provider, at once
// or after the discovery document has arrived. The order of the checks decides who hears of a
// failure: plain answers go to the browser, and only a request with an accepted redirect address
// and state can report back to the application.
void OidcSignIn::authorize(const QString &provider, const QUrl &url, QHttpServerResponder &&responder,
                           const QString &client)
{
    if (!providerNames().contains(provider))
        return responder.write(StatusCode::NotFound);
    const QString redirectText = queryValue(url, QStringLiteral("redirect_uri"));
    const QUrl target(redirectText);
    const QString clientState = queryValue(url, QStringLiteral("state"));
    const QString domain = queryValue(url, QStringLiteral("domain"));
    // Comes before any redirect, because every later error or success of this sign-in is sent to
    // this address.
    if (redirectText.toUtf8().size() > m_limits.maxRedirectBytes || !isAllowedRedirect(target))
        return plainError(responder, StatusCode::BadRequest,
                          QStringLiteral("The redirect address must be korvex://sso-callback or "
                                         "an http address on "
                                         "this computer (127.0.0.1, [::1] or localhost)."));
    if (clientState.isEmpty())
        return plainError(responder, StatusCode::BadRequest, QStringLiteral("The sign-in needs a state value."));
    if (clientState.toUtf8().size() > m_limits.maxStateBytes)
        return plainError(responder, StatusCode::BadRequest,
                          QStringLiteral("The sign-in's state value is too long (at most %1 bytes).")
                              .arg(m_limits.maxStateBytes));
    if (domain.size() > 253)
        return plainError(responder, StatusCode::BadRequest, QStringLiteral("The domain is too long."));
    if (!m_settings.contains(provider))
        return redirectWithError(
            responder, target, clientState, QStringLiteral("provider_not_configured"),
            QStringLiteral("Sign-in with %1 is not configured on this server.").arg(displayName(provider)));
    // Expired sign-ins go first, so that abandoned ones do not count against the limits checked
    // next.
    dropExpired();
    const QString clientGroup = RateLimiter::clientGroup(client);
    if (const QString refusal = pendingRefusal(clientGroup); !refusal.isEmpty())
        return plainError(responder, StatusCode::TooManyRequests, refusal);
    const Pending pending{provider,
                          target,
                          clientState,
                          SecureRandom::token(),
                          SecureRandom::token(),
                          Clock::current().now().toMSecsSinceEpoch(),
                          clientGroup};
    // Counted from now on, also while the provider's discovery document is on its way.
    const QString state = SecureRandom::token();
    // Has to precede discover(), which runs its callback before returning when the document is
    // cached or a retry is not yet due; the failure branch there removes this very entry.
    m_pending.insert(state, pending);
    // The responder can only be moved, but std::function needs a copyable callback, hence the
    // shared pointer.
    auto shared = std::make_shared<QHttpServerResponder>(std::move(responder));
    discover(provider, [this, state, pending, domain, shared](const Discovery *discovery) {
        // The browser never reached the provider, so no callback will come to use up the entry.
        // Left in place, it would count against the client until it expired.
        if (!discovery) {
            m_pending.remove(state);
            return redirectWithError(*shared, pending.redirect, pending.clientState,
                                     QStringLiteral("provider_unavailable"),
                                     QStringLiteral("The sign-in provider could not be reached. Try again later."));
        }
        // The provider gets this server's state and nonce and the hash of the verifier; the
        // application's state and the verifier itself stay in the pending entry. The redirect_uri
        // must be the same text that callback() sends with the code, as providers compare the two.
        QList<std::pair<QString, QString>> items{
            {QStringLiteral("response_type"), QStringLiteral("code")},
            {QStringLiteral("client_id"), m_settings.value(pending.provider).clientId},
            {QStringLiteral("redirect_uri"), callbackUrl(pending.provider).toString()},
            {QStringLiteral("scope"), QStringLiteral("openid email profile")},
            {QStringLiteral("state"), state},
            {QStringLiteral("nonce"), pending.nonce},
            {QStringLiteral("code_challenge"), pkceChallenge(pending.verifier)},
            {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}};
        if (!domain.isEmpty())
            items.append({QStringLiteral("domain_hint"), domain});
        redirect(*shared, withQuery(discovery->authorizationEndpoint, items));
    });
}

// Call dropExpired() first, since every stored entry is counted here. A limit is the number
// allowed at once: with the default of 20 per client, the twentieth sign-in starts and the
// twenty-first is refused.
QString OidcSignIn::pendingRefusal(const QString &clientGroup) const
{
    if (m_pending.size() >= m_limits.maxPending)
        return QStringLiteral("Too many sign-ins are in progress. Try again in a few minutes.");
    const auto fromClient = std::count_if(m_pending.cbegin(), m_pending.cend(),
                                          [&](const Pending &pending) { return pending.client == clientGroup; });
    if (fromClient >= m_limits.maxPendingPerClient)
        return QStringLiteral("Too many sign-ins are in progress from this address. Finish one or try again in a few "
                              "minutes.");
    return {};
}

// Matches the provider's answer to its pending sign-in by the state value, then trades the code
// for tokens. The redirect address comes from the stored entry, not from this request.
void OidcSignIn::callback(const QString &provider, const QUrl &url, QHttpServerResponder &&responder,
                          const QString &client)
{
    dropExpired();
    // Taken out at once: a state is good for one callback, whatever becomes of
    // it.
    const std::optional<Pending> pending = m_pending.contains(queryValue(url, QStringLiteral("state")))
                                               ? std::optional(m_pending.take(queryValue(url, QStringLiteral("state"))))
                                               : std::nullopt;
    // A state also belongs to the provider it was made for: one issued for "google" that arrives
    // at the "apple" route is refused, and is used up by then.
    if (!pending || pending->provider != provider)
        return plainError(responder, StatusCode::BadRequest,
                          QStringLiteral("This sign-in has expired or was already "
                                         "used. Start it again from the "
                                         "application."));
    // The provider's refusal, such as a cancelled sign-in, is passed on under its own error code;
    // the code stands in for a missing description.
    if (const QString error = queryValue(url, QStringLiteral("error")); !error.isEmpty()) {
        const QString description = queryValue(url, QStringLiteral("error_description"));
        return redirectWithError(responder, pending->redirect, pending->clientState, error,
                                 description.isEmpty() ? error : description);
    }
    const OidcProviderSettings settings = m_settings.value(provider);
    const Discovery discovery = m_discovery.value(provider);
    QNetworkRequest request(discovery.tokenEndpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QUrlQuery form;
    for (const auto &[key, value] :
         QList<std::pair<QString, QString>>{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                            {QStringLiteral("code"), queryValue(url, QStringLiteral("code"))},
                                            {QStringLiteral("redirect_uri"), callbackUrl(provider).toString()},
                                            {QStringLiteral("client_id"), settings.clientId},
                                            {QStringLiteral("client_secret"), settings.clientSecret},
                                            {QStringLiteral("code_verifier"), pending->verifier}})
        form.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    // The values were percent-encoded one by one above; FullyEncoded keeps them so, and a "+" or
    // "&" in the secret or the code reaches the provider intact.
    const QByteArray body = form.query(QUrl::FullyEncoded).toLatin1();
    auto shared = std::make_shared<QHttpServerResponder>(std::move(responder));
    // The body is passed by pointer and read before fetchJson() returns, so a local is enough. The
    // pending sign-in is copied into the callback, which runs after this method has ended.
    fetchJson(request, &body, [this, pending = *pending, shared, client](std::optional<QJsonObject> tokens) {
        if (!tokens || !tokens->value(QLatin1String("id_token")).isString()) {
            Log::line(QStringLiteral("[Accounts] The %1 token endpoint gave no ID token").arg(pending.provider));
            return redirectWithError(*shared, pending.redirect, pending.clientState, QStringLiteral("invalid_grant"),
                                     QStringLiteral("The sign-in provider did not confirm the sign-in."));
        }
        finishSignIn(pending, *tokens, shared, client);
    });
}

// Runs once the token endpoint has answered: finds the signing keys, verifies the ID token, signs
// the user in and sends the browser back with a code or an error. The callback captures by value,
// because the arguments may be gone when the keys arrive.
void OidcSignIn::finishSignIn(const Pending &pending, const QJsonObject &tokens,
                              std::shared_ptr<QHttpServerResponder> responder, const QString &client)
{
    const QString idToken = tokens.value(QLatin1String("id_token")).toString();
    keys(pending.provider, IdTokenVerifier::keyId(idToken), [=, this](const QJsonArray &keys) {
        const OidcProviderSettings settings = m_settings.value(pending.provider);
        // The nonce is the one authorize() sent for this sign-in, so an ID token issued for
        // another sign-in does not pass. If the keys could not be fetched, the list is empty here.
        const IdTokenVerifier::Result result = IdTokenVerifier::verify(
            idToken, keys, {settings.issuer, settings.clientId, pending.nonce}, Clock::current().now());
        if (const QString *reason = std::get_if<QString>(&result)) {
            Log::line(QStringLiteral("[Accounts] A %1 sign-in was refused: %2").arg(pending.provider, *reason));
            return redirectWithError(*responder, pending.redirect, pending.clientState,
                                     QStringLiteral("invalid_id_token"),
                                     QStringLiteral("The sign-in provider's answer could not be verified."));
        }
        const QJsonObject claims = std::get<QJsonObject>(result);
        // Providers send this claim either as a boolean or as the text "true". toBool() gives
        // false for a text, so both forms are tested; a missing claim counts as not verified.
        const QJsonValue verified = claims.value(QLatin1String("email_verified"));
        const ExternalIdentity identity{pending.provider,
                                        claims.value(QLatin1String("sub")).toString(),
                                        claims.value(QLatin1String("email")).toString(),
                                        verified.toBool() || verified.toString() == QLatin1String("true"),
                                        claims.value(QLatin1String("given_name")).toString(),
                                        claims.value(QLatin1String("family_name")).toString()};
        const AccountReply reply = m_accounts.signInWithIdentity(identity, client);
        // Tested before the status, so that a reply with a linkId reaches the application as a
        // link request with its id and not as a plain access_denied.
        if (const QString linkId = reply.body.value(QLatin1String("linkId")).toString(); !linkId.isEmpty())
            return redirect(*responder,
                            withQuery(pending.redirect,
                                      {{QStringLiteral("error"), QStringLiteral("account_link_required")},
                                       {QStringLiteral("error_description"),
                                        reply.body.value(QLatin1String("error")).toString()},
                                       {QStringLiteral("link_id"), linkId},
                                       {QStringLiteral("state"), pending.clientState}}));
        if (reply.status != 200)
            return redirectWithError(*responder, pending.redirect, pending.clientState, QStringLiteral("access_denied"),
                                     reply.body.value(QLatin1String("error")).toString());
        // The session goes to the application by POST, for a one-time code: a redirect's address stays in the
        // browser's history and reaches whatever listens on the loopback port.
        QJsonObject session = reply.body;
        if (const QString organization = claims.value(QLatin1String("org_id")).toString(); !organization.isEmpty())
            session.insert(QStringLiteral("organizationId"), organization);
        dropExpired();
        const QString code = SecureRandom::token();
        // Only the hash of the code is stored, so exchange() has to hash what it is given before
        // it looks it up. The handover's time runs from here, not from the start of the sign-in.
        m_handovers.insert(SecureRandom::sha256Hex(code), {session, Clock::current().now().toMSecsSinceEpoch()});
        redirect(*responder, withQuery(pending.redirect, {{QStringLiteral("state"), pending.clientState},
                                                          {QStringLiteral("code"), code}}));
    });
}

// Hands out the session for a code once: take() removes it, so a second request with the same code
// gets 400, the same answer as for an unknown, expired or missing one.
std::pair<int, QJsonObject> OidcSignIn::exchange(const QJsonObject &request)
{
    // Expiry is enforced only by this removal, as the lookup below does not check the handover's
    // age.
    dropExpired();
    const QString code = request.value(QLatin1String("code")).toString();
    const QString key = SecureRandom::sha256Hex(code);
    if (code.isEmpty() || !m_handovers.contains(key))
        return {400, {{QStringLiteral("error"), QStringLiteral("This sign-in has expired or was already used. Start "
                                                               "it again from the application.")}}};
    return {200, m_handovers.take(key).session};
}

// Builds the address under the base path, dropping one trailing slash so that none is doubled:
// both "/base" and "/base/" give "/base/api/auth/google/callback".
QUrl OidcSignIn::callbackUrl(const QString &provider) const
{
    QUrl url = m_baseUrl();
    url.setPath(url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0)
                + QStringLiteral("/api/auth/%1/callback").arg(provider));
    return url;
}

// Calls then with the provider's endpoints, or with null when they cannot be had. That happens
// before returning if the answer is known already, and later if a fetch is needed. The pointer
// holds only during the call, so a callback must copy what it wants to keep.
void OidcSignIn::discover(const QString &provider, std::function<void(const Discovery *)> then)
{
    if (m_discovery.contains(provider))
        return then(&m_discovery[provider]);
    DiscoveryFetch &fetch = m_discoveryFetches[provider];
    // One fetch at a time: sign-ins that start meanwhile wait for it.
    if (!fetch.waiting.isEmpty())
        return fetch.waiting.append(std::move(then));
    // After a failure, sign-ins are refused at once until the retry time. A new entry has 0 here
    // and so goes straight to the fetch.
    if (Clock::current().now().toMSecsSinceEpoch() < fetch.retryAtMs)
        return then(nullptr);
    // A non-empty waiting list is also the mark of a fetch in progress, so the first caller has to
    // be added before the request is sent.
    fetch.waiting.append(std::move(then));
    const QString issuer = m_settings.value(provider).issuer;
    const QUrl url(issuer + (issuer.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
                   + QStringLiteral(".well-known/openid-configuration"));
    fetchJson(QNetworkRequest(url), nullptr, [this, provider](std::optional<QJsonObject> document) {
        const Discovery discovery{
            QUrl(document ? document->value(QLatin1String("authorization_endpoint")).toString() : QString()),
            QUrl(document ? document->value(QLatin1String("token_endpoint")).toString() : QString()),
            QUrl(document ? document->value(QLatin1String("jwks_uri")).toString() : QString())};
        // A failed fetch or a missing field leaves an empty address. All three endpoints are
        // required, since the later steps use them without checking again.
        const bool usable = discovery.authorizationEndpoint.isValid() && !discovery.authorizationEndpoint.isEmpty()
                            && !discovery.tokenEndpoint.isEmpty() && !discovery.jwksUri.isEmpty();
        DiscoveryFetch &fetch = m_discoveryFetches[provider];
        // The list is emptied before any waiter runs. This ends the fetch in progress, and it
        // keeps the callbacks alive when the entry is removed below or a waiter calls discover()
        // again.
        const QList<std::function<void(const Discovery *)>> waiting = std::exchange(fetch.waiting, {});
        if (!usable) {
            // With the default limits the delays run 5, 10, 20, 40, 80 and 160 seconds, then stay
            // at 300, since 320 exceeds the longest.
            fetch.nextRetry = fetch.nextRetry.count() == 0 ? m_limits.discoveryRetry
                                                           : std::min(fetch.nextRetry * 2, m_limits.longestDiscoveryRetry);
            fetch.retryAtMs = Clock::current().now().toMSecsSinceEpoch() + fetch.nextRetry.count();
            Log::line(QStringLiteral("[Accounts] The %1 provider's discovery document could not be read; asking again "
                                     "in %2 s")
                          .arg(provider)
                          .arg(fetch.nextRetry.count() / 1000));
            for (const auto &waiter : waiting)
                waiter(nullptr);
            return;
        }
        // Removing the entry also resets the delay, so a later failure starts again from the
        // shortest one.
        m_discoveryFetches.remove(provider);
        m_discovery.insert(provider, discovery);
        for (const auto &waiter : waiting)
            waiter(&discovery);
    });
}

// Calls then with the provider's signing keys, at once when the cache holds the key id, otherwise
// after a fetch. The fetched list may still lack that id, or be empty after a failure; the
// caller's verification has to deal with both.
void OidcSignIn::keys(const QString &provider, const QString &kid, std::function<void(const QJsonArray &)> then)
{
    const QJsonArray cached = m_keys.value(provider);
    const bool known = std::any_of(cached.cbegin(), cached.cend(), [&](const QJsonValue &key) {
        return key.toObject().value(QLatin1String("kid")).toString() == kid;
    });
    // A key id not in the cache may be a rotated key: the document is fetched
    // again.
    if (known)
        return then(cached);
    fetchJson(QNetworkRequest(m_discovery.value(provider).jwksUri), nullptr,
              [this, provider, then](std::optional<QJsonObject> document) {
                  const QJsonArray keys = document ? document->value(QLatin1String("keys")).toArray() : QJsonArray();
                  // An empty or failed answer does not replace the cache, so keys fetched earlier
                  // keep serving the tokens they match.
                  if (!keys.isEmpty())
                      m_keys.insert(provider, keys);
                  then(keys);
              });
}

// Posts the form, or sends a GET when form is null, and gives then the JSON object of the answer.
// A network error, an HTTP error status, a timeout or a body that is not a JSON object all arrive
// as nullopt.
void OidcSignIn::fetchJson(const QNetworkRequest &request, const QByteArray *form, JsonHandler then)
{
    QNetworkRequest limited(request);
    limited.setTransferTimeout(15000);
    QNetworkReply *reply = form ? m_network.post(limited, *form) : m_network.get(limited);
    // With this object as the context, the callback does not run once it has been destroyed.
    connect(reply, &QNetworkReply::finished, this, [reply, then] {
        reply->deleteLater();
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        if (reply->error() != QNetworkReply::NoError || !document.isObject())
            return then(std::nullopt);
        then(document.object());
    });
}

// No timer does this: the methods that read or add entries call it first. An entry exactly as old
// as its lifetime stays; a pending sign-in goes once it is more than 600000 ms old, a handover
// after more than 60000 ms.
void OidcSignIn::dropExpired()
{
    const qint64 oldest = Clock::current().now().toMSecsSinceEpoch()
                          - std::chrono::duration_cast<std::chrono::milliseconds>(pendingLifetime).count();
    m_pending.removeIf([&](const auto &entry) { return entry.value().startedAtMs < oldest; });
    const qint64 oldestHandover = Clock::current().now().toMSecsSinceEpoch()
                                  - std::chrono::duration_cast<std::chrono::milliseconds>(handoverLifetime).count();
    m_handovers.removeIf([&](const auto &entry) { return entry.value().createdAtMs < oldestHandover; });
}
