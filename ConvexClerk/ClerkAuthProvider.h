#pragma once

#include "ConvexClerk/ClerkCredentials.h"
#include "platform/backend/AuthProvider.h"
#include "platform/signin/SignInClient.h"

#include <QPointer>

#include <chrono>

/// The credential source of the backend client in sign-in-service mode: the signed-in user's id and a
/// session token made with the JWT template. A login while signed out waits up to signInTimeout for the
/// user to sign in. Failures throw ClerkAuthError. Its owner ends the waits when it goes (endWaits), so that a
/// later sign-in never resumes a login whose backend is gone.
class ClerkAuthProvider : public QObject, public AuthProvider<ClerkCredentials>
{
    Q_OBJECT

public:
    ClerkAuthProvider(QString jwtTemplate, std::chrono::milliseconds signInTimeout,
                      SignInClient &signIn = SignInClient::shared());

    /// The credentials, waiting for a sign-in to complete when there is no session.
    QCoro::Task<ClerkCredentials> login() override;
    /// Signs the sign-in client out; ends when the accounts server has ended the session (or could not be
    /// reached).
    QCoro::Task<void> logout() override;
    /// The credentials of the current session, without waiting.
    QCoro::Task<ClerkCredentials> loginFromCache() override;
    /// The token the backend client sends.
    QString extractIdToken(const ClerkCredentials &credentials) const override;

    /// The sign-in service's template that makes the backend's token.
    QString jwtTemplate() const { return m_jwtTemplate; }
    /// How long a login waits for the user to sign in.
    std::chrono::milliseconds signInTimeout() const { return m_signInTimeout; }

    /// Ends every login waiting for a sign-in, and for good: each throws CancelledError, a later sign-in resumes
    /// none, and a later login without a session fails at once.
    void endWaits();

Q_SIGNALS:
    /// A wait for a sign-in ends: signedIn when a sign-in completed, false when the waits were ended.
    void waitEnded(bool signedIn);

private:
    void requireLoaded() const;
    QCoro::Task<ClerkCredentials> fetchCredentials();
    QCoro::Task<void> waitForSignIn();

    QString m_jwtTemplate;
    std::chrono::milliseconds m_signInTimeout;
    QPointer<SignInClient> m_signIn;
    QMetaObject::Connection m_signInCompleted;
    bool m_waitsEnded = false;
};
