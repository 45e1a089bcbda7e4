#pragma once

#include "platform/Error.h"
#include "platform/signin/SignInRecords.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class Clock;
class QNetworkAccessManager;

/// The signed-in user.
struct SignInUser
{
    QString id;
    QString email;
    std::optional<QString> fullName;
};

/// The current session.
struct SignInSession
{
    QString id;
};

/// What happened to the signed-in state, in the order the client reports it.
enum class SignInEvent { signInCompleted, signUpCompleted, signedOut };

/// A failure of the accounts server or of reaching it; the message is the text the forms show.
class SignInError : public FolivoError
{
public:
    using FolivoError::FolivoError;
};

/// Where the client keeps the secret of the current session between runs (the keyring). The keyring answers in
/// its own time, so each function gives a task to await; each may throw. A store that fails only means the
/// session lasts until the application quits.
struct SessionSecretStore
{
    std::function<QCoro::Task<std::optional<QString>>()> load;
    std::function<QCoro::Task<void>(QString secret)> save;
    std::function<QCoro::Task<void>()> remove;
};

/// The client of the accounts of the configured backend: sign-up verified by an e-mailed code, password sign-in
/// with an e-mailed second factor, outside providers in the system browser, the current user and session, and
/// the short-lived session tokens the backend client sends (cached, refreshed before they expire).
///
/// With the embedded backend there are no accounts: the application signs its local user in with completeSignIn
/// and hands the client a token source.
class SignInClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)

public:
    /// Makes a token of the current session with a template; none when it gives none.
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>(QString templateName)>;
    /// Opens an address in the system browser; false when it could not.
    using BrowserOpener = std::function<bool(const QUrl &url)>;

    /// How long before its expiry a cached token is replaced.
    static constexpr int tokenRefreshMarginSeconds = 60;

    explicit SignInClient(QObject *parent = nullptr);
    ~SignInClient() override;

    /// The application's instance.
    static SignInClient &shared();

    /// Points the client at the accounts of a deployment: the http(s) origin (with any path prefix) its routes
    /// are under. Forgets the current session without telling the server.
    void configure(const QUrl &serverUrl);
    /// The origin set by configure; empty when none.
    QUrl serverUrl() const { return m_serverUrl; }
    /// Where the session secret is kept between runs; without a store a session lasts until quit.
    void setSecretStore(SessionSecretStore store) { m_secretStore = std::move(store); }
    /// How outside sign-ins open the browser.
    void setBrowserOpener(BrowserOpener opener) { m_openBrowser = std::move(opener); }

    /// Restores the stored session, if any, by refreshing its token, then marks the client loaded. Throws
    /// SignInError when the server cannot be reached (the stored session is kept for the next try); a session the
    /// server refuses is forgotten and the client loads signed out.
    QCoro::Task<void> load();

    /// True once the client has loaded.
    bool isLoaded() const { return m_loaded; }
    /// Records whether the client has loaded.
    void setLoaded(bool loaded);
    /// The signed-in user; none when signed out.
    std::optional<SignInUser> user() const { return m_user; }
    /// The current session; none when signed out.
    std::optional<SignInSession> session() const { return m_session; }
    /// Records a finished sign-in (the embedded backend's local user) and announces it.
    void completeSignIn(const SignInUser &user, const SignInSession &session);
    /// Ends every session of the user at the server (when there is one), forgets the session here and in the
    /// store, and announces signedOut. Forgetting happens even when the server cannot be reached.
    QCoro::Task<void> signOut();
    /// Sets where session tokens come from instead of the server's sessions (embedded backend, tests).
    void setTokenSource(TokenSource source);
    /// A token of the current session: from the token source when one is set, else the cached token of the
    /// server's session, refreshed when it expires within tokenRefreshMarginSeconds. None without a session.
    /// Throws SignInError when a refresh fails; a session the server ended signs the client out.
    QCoro::Task<std::optional<QString>> sessionToken(const QString &templateName);
    /// Forgets the cached token (the backend refused it), so that the next sessionToken asks for a new one.
    void discardToken();
    /// The clock a token's lifetime is counted on (none: Clock::current()); tests give one that is off.
    void setClock(const Clock *clock) { m_clock = clock; }

    /// Starts a password sign-in for the address; nothing is sent yet.
    virtual QCoro::Task<SignInRecord> createSignIn(const QString &identifier);
    /// Starts a sign-in through an outside provider ("google", "apple", "github", "workos").
    virtual QCoro::Task<SignInRecord> createOAuthSignIn(const QString &provider);
    /// Sends the address and password: complete with a created session, or needing its second factor (the
    /// server has then e-mailed a code).
    virtual QCoro::Task<SignInRecord> attemptPassword(const SignInRecord &signIn, const QString &password);
    /// Makes sure a second-factor code is on its way: the one the password attempt sent, else a new one.
    virtual QCoro::Task<void> prepareSecondFactor(const SignInRecord &signIn);
    /// Checks the second-factor code; gives the created session's id.
    virtual QCoro::Task<std::optional<QString>> attemptSecondFactor(const SignInRecord &signIn, const QString &code);
    /// Runs the outside provider's sign-in in the system browser, back through a one-time loopback address, and
    /// makes the verified session active.
    virtual QCoro::Task<void> authenticateWithRedirect(const SignInRecord &signIn);
    /// Starts a sign-up; nothing is sent until its code is asked for.
    virtual QCoro::Task<SignUpRecord> createSignUp(const QString &email, const QString &password);
    /// Sets the names the sign-up sends; an unset part stays unset.
    virtual QCoro::Task<void> updateSignUp(const SignUpRecord &signUp, const std::optional<QString> &firstName,
                                           const std::optional<QString> &lastName);
    /// Sends the sign-up, which e-mails its code, or asks for a new code once it has been sent.
    virtual QCoro::Task<void> prepareEmailVerification(const SignUpRecord &signUp);
    /// Checks the sign-up's code; gives the created session's id.
    virtual QCoro::Task<std::optional<QString>> attemptEmailVerification(const SignUpRecord &signUp,
                                                                         const QString &code);
    /// Makes a session that a sign-in or sign-up created the current one.
    virtual QCoro::Task<void> setActive(const QString &sessionId);

Q_SIGNALS:
    void isLoadedChanged();
    /// A sign-in has completed: user() and session() are set.
    void signInCompleted();
    /// The signed-in user changed: signed in, signed out, or another user.
    void userChanged();
    /// Every change of the signed-in state, as it happens.
    void authEvent(SignInEvent event);

private:
    /// A session the server created, waiting to be made active or active.
    struct ServerSession
    {
        QString id;
        QString secret;
        QString token;
        QDateTime expiresAt;
        SignInUser user;
        bool fromSignUp = false;
    };
    /// What a sign-up sends, kept until the server has it.
    struct PendingSignUp
    {
        QString email;
        QString password;
        std::optional<QString> firstName;
        std::optional<QString> lastName;
        std::optional<QString> serverId;
    };

    QCoro::Task<QJsonObject> post(const QString &route, const QJsonObject &body);
    QCoro::Task<QJsonObject> getUser(const QString &token);
    QUrl routeUrl(const QString &route) const;
    ServerSession sessionFromReply(const QJsonObject &reply) const;
    void keepCreatedSession(const ServerSession &session);
    void activate(const ServerSession &session);
    void forgetSession();
    /// Starts keeping the secret in the store; the store finishes it in its own time, in the order started.
    void storeSecret(const QString &secret);
    /// Starts removing the secret from the store, likewise.
    void removeStoredSecret();
    void requireServer() const;
    QDateTime now() const;

    QNetworkAccessManager *m_network;
    QUrl m_serverUrl;
    SessionSecretStore m_secretStore;
    BrowserOpener m_openBrowser;
    bool m_loaded = false;
    std::optional<SignInUser> m_user;
    std::optional<SignInSession> m_session;
    TokenSource m_tokenSource;
    std::optional<ServerSession> m_active;
    QHash<QString, ServerSession> m_created;
    QHash<QString, PendingSignUp> m_signUps;
    QHash<QString, QString> m_signInEmails;
    QHash<QString, bool> m_secondFactorSent;
    bool m_oauthRunning = false;
    const Clock *m_clock = nullptr;
};
