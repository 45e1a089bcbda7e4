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
    /// The provider names the routes take.
    static const QStringList &providerNames();

    /// baseUrl gives the address the server is reached by, for the provider's
    /// redirect to "callback".
    OidcSignIn(AccountService &accounts, std::function<QUrl()> baseUrl, QObject *parent = nullptr);

    void configure(const QString &provider, const OidcProviderSettings &settings);

    /// GET
    /// "/api/auth/<provider>/authorize?redirect_uri=...&state=...[&domain=...]".
    void authorize(const QString &provider, const QUrl &url, QHttpServerResponder &&responder);
    /// GET "/api/auth/<provider>/callback?code=...&state=..." (or "error=..."),
    /// where the provider sends the browser.
    void callback(const QString &provider, const QUrl &url, QHttpServerResponder &&responder, const QString &client);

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
    };
    using JsonHandler = std::function<void(std::optional<QJsonObject>)>;

    QUrl callbackUrl(const QString &provider) const;
    void discover(const QString &provider, std::function<void(const Discovery *)> then);
    void keys(const QString &provider, const QString &kid, std::function<void(const QJsonArray &)> then);
    void fetchJson(const QNetworkRequest &request, const QByteArray *form, JsonHandler then);
    void finishSignIn(const Pending &pending, const QJsonObject &tokens,
                      std::shared_ptr<QHttpServerResponder> responder, const QString &client);
    void dropExpired();

    AccountService &m_accounts;
    std::function<QUrl()> m_baseUrl;
    QHash<QString, OidcProviderSettings> m_settings;
    QHash<QString, Discovery> m_discovery;
    QHash<QString, QJsonArray> m_keys;
    QHash<QString, Pending> m_pending; // by this server's state value
    QNetworkAccessManager m_network;
};
