#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

/// The user signed in with the hosted sign-in service.
struct SignInUser
{
    QString id;
    QString email;
    std::optional<QString> fullName;
};

/// The sign-in service's current session.
struct SignInSession
{
    QString id;
};

/// Our stand-in for the hosted sign-in service's client: whether it is loaded, the signed-in user with the
/// current session, and session tokens made with a named template by a pluggable token source.
class SignInClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)

public:
    /// Makes a token of the current session with a template; none when the service gives none.
    using TokenSource = std::function<QCoro::Task<std::optional<QString>>(QString templateName)>;

    using QObject::QObject;

    /// The application's instance.
    static SignInClient &shared();

    /// True once the service's client has loaded.
    bool isLoaded() const { return m_loaded; }
    /// Records whether the service's client has loaded.
    void setLoaded(bool loaded);
    /// The signed-in user; none when signed out.
    std::optional<SignInUser> user() const { return m_user; }
    /// The current session; none when signed out.
    std::optional<SignInSession> session() const { return m_session; }
    /// Records a finished sign-in and announces it with signInCompleted().
    void completeSignIn(const SignInUser &user, const SignInSession &session);
    /// Ends the session and forgets the user.
    void signOut();
    /// Sets where session tokens come from.
    void setTokenSource(TokenSource source);
    /// A token of the current session made with the template; none without a session or a token source.
    QCoro::Task<std::optional<QString>> sessionToken(const QString &templateName);

Q_SIGNALS:
    void isLoadedChanged();
    /// A sign-in has completed: user() and session() are set.
    void signInCompleted();

private:
    bool m_loaded = false;
    std::optional<SignInUser> m_user;
    std::optional<SignInSession> m_session;
    TokenSource m_tokenSource;
};
