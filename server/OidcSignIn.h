#pragma once

#include <QHash>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class AccountService;

/// Where an OpenID Connect provider is and who this server is to it.
struct OidcProviderSettings
{
    /// The issuer; its discovery document is
    /// "<issuer>/.well-known/openid-configuration".
    QString issuer;
    QString clientId;
    /// Read from the environment or a file, never from the command line, and
    /// never logged.
    QString clientSecret;
};

/// The bounds of outside sign-ins in progress; tests pass smaller ones.
struct OidcLimits
{
    /// The longest application state a sign-in keeps, in bytes.
    qsizetype maxStateBytes = 512;
    /// The longest application redirect address, in bytes.
    qsizetype maxRedirectBytes = 1024;
    /// Sign-ins waiting for the provider's callback, in all and per client address (IPv6 by /64).
    int maxPending = 5000;
    int maxPendingPerClient = 20;
    /// After the provider's discovery document could not be fetched, the time before it is asked for again; it
    /// doubles with each failure up to the longest.
    std::chrono::milliseconds discoveryRetry{5000};
    std::chrono::milliseconds longestDiscoveryRetry{std::chrono::minutes(5)};
};

/// Outside sign-in through configured OpenID Connect providers ("google",
/// "apple", "github", "workos"): the authorization-code flow with PKCE.
/// "authorize" remembers the application's redirect address and state, and
/// sends the browser to the provider with a state and nonce of its own;
/// "callback" takes that state once, trades the code for tokens, checks the ID
/// token against the provider's keys, signs the user in (AccountService) and
/// sends the browser back to the application's redirect address with the
/// session or an error.
class OidcSignIn : public QObject
{
    Q_OBJECT
public:
    /// How long a started sign-in may take to come back.
    static constexpr std::chrono::minutes pendingLifetime{10};
    /// How long the one-time code of a finished sign-in may wait for the application to exchange it.
    static constexpr std::chrono::seconds handoverLifetime{60};
    /// The provider names the routes take.
    static const QStringList &providerNames();

    /// baseUrl gives the address the server is reached by, for the provider's
    /// redirect to "callback".
    OidcSignIn(AccountService &accounts, std::function<QUrl()> baseUrl, QObject *parent = nullptr);

    void setLimits(const OidcLimits &limits) { m_limits = limits; }

    void configure(const QString &provider, const OidcProviderSettings &settings);

    /// GET
    /// "/api/auth/<provider>/authorize?redirect_uri=...&state=...[&domain=...]".
    /// The client address counts the sign-ins it has waiting.
    void authorize(const QString &provider, const QUrl &url, QHttpServerResponder &&responder, const QString &client);
    /// GET "/api/auth/<provider>/callback?code=...&state=..." (or "error=..."),
    /// where the provider sends the browser.
    void callback(const QString &provider, const QUrl &url, QHttpServerResponder &&responder, const QString &client);
    /// POST "/api/auth/sso/exchange" {"code"}: the session of a finished sign-in whose redirect carried the code
    /// ({"status": "complete", "sessionId", "sessionSecret", "token", "expiresAt", "user", "organizationId"?}).
    /// A code is good once and for handoverLifetime.
    std::pair<int, QJsonObject> exchange(const QJsonObject &request);

private:
    struct Discovery
    {
        QUrl authorizationEndpoint;
        QUrl tokenEndpoint;
        QUrl jwksUri;
    };
    struct Pending
    {
        QString provider;
        QUrl redirect;
        QString clientState;
        QString verifier;
        QString nonce;
        qint64 startedAtMs;
        /// The client address's group (RateLimiter::clientGroup).
        QString client;
    };
    /// The fetch of a provider's discovery document: those waiting for it, and when a failed one may be retried.
    struct DiscoveryFetch
    {
        QList<std::function<void(const Discovery *)>> waiting;
        qint64 retryAtMs = 0;
        std::chrono::milliseconds nextRetry{0};
    };
    /// A finished sign-in's session, waiting for its code.
    struct Handover
    {
        QJsonObject session;
        qint64 createdAtMs;
    };
    using JsonHandler = std::function<void(std::optional<QJsonObject>)>;

    QUrl callbackUrl(const QString &provider) const;
    void discover(const QString &provider, std::function<void(const Discovery *)> then);
    void keys(const QString &provider, const QString &kid, std::function<void(const QJsonArray &)> then);
    void fetchJson(const QNetworkRequest &request, const QByteArray *form, JsonHandler then);
    void finishSignIn(const Pending &pending, const QJsonObject &tokens,
                      std::shared_ptr<QHttpServerResponder> responder, const QString &client);
    /// Drops the sign-ins and the codes whose time is over.
    void dropExpired();
    /// Why a new sign-in of the client is refused now, or an empty text.
    QString pendingRefusal(const QString &clientGroup) const;

    AccountService &m_accounts;
    std::function<QUrl()> m_baseUrl;
    QHash<QString, OidcProviderSettings> m_settings;
    OidcLimits m_limits;
    QHash<QString, Discovery> m_discovery;
    QHash<QString, DiscoveryFetch> m_discoveryFetches;
    QHash<QString, QJsonArray> m_keys;
    QHash<QString, Pending> m_pending; // by this server's state value
    QHash<QString, Handover> m_handovers; // by the SHA-256 of the code
    QNetworkAccessManager m_network;
};
