#pragma once

#include "KorvexCoreAuth/SSOStep.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class KeychainServiceProtocol;
class QNetworkAccessManager;

/// One enterprise sign-in through the identity provider of the user's organisation, and after it the SSO session
/// it made. An attempt opens the backend's authorize route in the system browser; the backend sends the browser
/// back to a one-time listener on 127.0.0.1 (its state checked, taken once) with a session token or an error.
/// The token, the session's secret and the identity are kept in the keychain. The identity is read from the
/// token's claims, which the backend signed, never from the redirect's other parameters: a redirect whose user
/// id or e-mail address disagrees with its token is refused.
///
/// Lives on the main thread. Each property's change signal fires only when its value really changes. signIn
/// never throws: every outcome lands in step() and in the text it returns. One browser sign-in runs at a time:
/// a signIn while another runs waits for that one and shares its outcome.
class SSOAuthService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)

public:
    /// Opens an address in the system browser; false when it could not.
    using BrowserOpener = std::function<bool(const QUrl &url)>;

    /// How long an attempt waits for the browser to come back.
    static constexpr std::chrono::milliseconds defaultCallbackTimeout = std::chrono::minutes(5);
    /// A token counts as expired this many seconds before its "exp".
    static constexpr int expiryMarginSeconds = 60;
    /// How long a request to the backend's accounts routes may take.
    static constexpr std::chrono::milliseconds requestTimeout = std::chrono::seconds(30);

    /// The keychain items of an SSO session.
    static inline const QString tokenKey = QStringLiteral("korvex_sso_token");
    static inline const QString userIdKey = QStringLiteral("korvex_sso_user_id");
    static inline const QString emailKey = QStringLiteral("korvex_sso_email");
    static inline const QString fullNameKey = QStringLiteral("korvex_sso_full_name");
    static inline const QString organizationIdKey = QStringLiteral("korvex_sso_org_id");
    /// The session's long-lived secret, traded for fresh tokens.
    static inline const QString sessionSecretKey = QStringLiteral("korvex_sso_session_secret");
    /// Posted on the default notification centre when a sign-in screen hands over a signed-in service, which
    /// the user info holds (as a QObject pointer) under serviceKey.
    static inline const QString didAuthenticateNotification = QStringLiteral("korvex.ssoDidAuthenticate");
    static inline const QString serviceKey = QStringLiteral("service");

    /// A service for the backend whose HTTP routes are at convexSiteUrl (an origin without a trailing slash),
    /// over the user's keyring and the system browser. Reads nothing yet.
    explicit SSOAuthService(QString convexSiteUrl, QObject *parent = nullptr);
    /// The same over the given keychain and browser (tests hand in their own); the keychain must outlive the
    /// service.
    SSOAuthService(QString convexSiteUrl, KeychainServiceProtocol &keychain, BrowserOpener openBrowser,
                   QObject *parent = nullptr);
    ~SSOAuthService() override;

    /// Sets how long later attempts wait for the browser.
    void setCallbackTimeout(std::chrono::milliseconds timeout) { m_callbackTimeout = timeout; }

    /// The progress of the service; idle at first. Announced by stepChanged().
    SSOStep step() const { return m_step; }
    /// True while a session is held, also during a re-authentication.
    bool isAuthenticated() const { return m_isAuthenticated; }
    /// The signed-in user's id (the token's subject). Announced by workosUserIdChanged().
    std::optional<QString> workosUserId() const { return m_workosUserId; }
    /// The user's verified e-mail address, from the token. Announced by emailChanged().
    std::optional<QString> email() const { return m_email; }
    /// Announced by fullNameChanged().
    std::optional<QString> fullName() const { return m_fullName; }
    /// The identity provider's id of the user's organisation. Announced by organizationIdChanged().
    std::optional<QString> organizationId() const { return m_organizationId; }
    /// The origin of the backend's HTTP routes.
    QString convexSiteUrl() const { return m_convexSiteUrl; }
    /// The text after the last "@" of email(), the whole address without one; none without an address.
    std::optional<QString> emailDomain() const;

    /// Signs in through the organisation of domain in the system browser. None when the user is now signed in,
    /// and when the attempt was cancelled; otherwise the text of the failure. A failed or cancelled attempt
    /// leaves the session, the identity and the keychain as they were.
    QCoro::Task<std::optional<QString>> signIn(QString domain);
    /// Ends a running browser sign-in as cancelled; the browser is left as it is.
    void cancel();
    /// The backend's authorize address of an attempt: domain, redirect_uri and state, in that order.
    QUrl buildAuthorizeURL(const QString &domain, const QString &state, const QUrl &redirectUri) const;
    /// A redirect that carries a one-time code (and the attempt's state) with the session the backend gives for
    /// the code by POST added to its query: token, session_secret, user_id, email, organization_id. Another
    /// redirect comes back as it is. Throws SSOError when the backend refuses the code.
    QCoro::Task<QUrl> exchangeCode(QUrl callbackUrl, QString expectedState);
    /// Checks the browser's redirect against the attempt's state, stores the session and sets the identity
    /// once every item is stored. Throws SSOError, or the keychain's error when the token cannot be stored.
    QCoro::Task<void> handleCallback(QUrl callbackUrl, QString expectedState);

    /// The stored token while it is not about to expire; changes nothing.
    QCoro::Task<std::optional<QString>> validToken() const;
    /// Whether the token's "exp" is less than expiryMarginSeconds away, or the token cannot be read. Its
    /// signature is not checked.
    static bool isTokenExpired(const QString &token);
    /// Trades the session's secret for a fresh token at the backend and stores it; none without a secret, when
    /// the backend cannot be reached, or when it has ended the session (the secret is then forgotten). One
    /// renewal runs at a time: a call while another runs waits for that one and shares its token.
    QCoro::Task<std::optional<QString>> refreshToken();
    /// Takes up a session stored by an earlier run. An expired token whose session has no secret to renew it
    /// is removed with the rest of the session. The identity is set at once when every item has been read.
    QCoro::Task<void> restoreSession();
    /// Forgets the session (its keychain items, then at once the identity, step idle), then ends it at the
    /// backend; a backend that cannot be reached changes nothing here.
    QCoro::Task<void> signOut();

Q_SIGNALS:
    void stepChanged();
    void isAuthenticatedChanged();
    void workosUserIdChanged();
    void emailChanged();
    void fullNameChanged();
    void organizationIdChanged();

private:
    struct Attempt;
    struct Renewal;

    QCoro::Task<QUrl> waitForBrowser(std::shared_ptr<Attempt> attempt, QString domain);
    QCoro::Task<std::optional<QString>> renewToken();
    /// POSTs a JSON object to an accounts route; the status (0: no answer) and the JSON body.
    QCoro::Task<std::pair<int, QJsonObject>> post(QString route, QJsonObject body);
    QUrl routeUrl(const QString &route) const;
    QNetworkAccessManager &network();
    void setStep(const SSOStep &step);
    void setAuthenticated(bool authenticated);
    void setField(std::optional<QString> &field, const std::optional<QString> &value,
                  void (SSOAuthService::*changed)());

    QString m_convexSiteUrl;
    KeychainServiceProtocol *m_keychain;
    BrowserOpener m_openBrowser;
    std::chrono::milliseconds m_callbackTimeout = defaultCallbackTimeout;
    QNetworkAccessManager *m_network = nullptr;
    std::shared_ptr<Attempt> m_attempt;
    std::shared_ptr<Renewal> m_renewal;
    SSOStep m_step;
    bool m_isAuthenticated = false;
    std::optional<QString> m_workosUserId;
    std::optional<QString> m_email;
    std::optional<QString> m_fullName;
    std::optional<QString> m_organizationId;
};
