/*
 * Gets the user's id and a session token from the sign-in client, and can hold a login until a
 * sign-in completes. login tries fetchCredentials first and goes on to waitForSignIn only when
 * there is no session; loginFromCache makes the same fetch without the wait. The wait listens to
 * waitEnded, which a completed sign-in emits with true and endWaits with false.
 */
#include "ConvexClerk/ClerkAuthProvider.h"

#include "ConvexClerk/ClerkAuthError.h"
#include "platform/Error.h"

#include <qcoro/qcorosignal.h>

ClerkAuthProvider::ClerkAuthProvider(QString jwtTemplate, std::chrono::milliseconds signInTimeout, SignInClient &signIn)
    : m_jwtTemplate(std::move(jwtTemplate)), m_signInTimeout(signInTimeout), m_signIn(&signIn)
{
    m_signInCompleted = connect(&signIn, &SignInClient::signInCompleted, this, [this] { Q_EMIT waitEnded(true); });
}

void ClerkAuthProvider::endWaits()
{
    // A wait resumes from the event loop: a sign-in after the end must not reach a wait the end has ended.
    disconnect(m_signInCompleted);
    // Set before the signal, so code that runs on it already finds new waits refused.
    m_waitsEnded = true;
    Q_EMIT waitEnded(false);
}

QCoro::Task<ClerkCredentials> ClerkAuthProvider::login()
{
    requireLoaded();
    try {
        co_return co_await fetchCredentials();
    } catch (const ClerkAuthError &error) {
        // Only a missing session leads to a wait, which stands outside the handler because C++
        // does not allow co_await inside one.
        if (error.kind() != ClerkAuthError::Kind::noActiveSession)
            throw;
    }
    co_await waitForSignIn();
    // A session still missing here fails the login instead of starting a second wait.
    co_return co_await fetchCredentials();
}

QCoro::Task<void> ClerkAuthProvider::logout()
{
    if (m_signIn)
        co_await m_signIn->signOut();
}

QCoro::Task<ClerkCredentials> ClerkAuthProvider::loginFromCache()
{
    requireLoaded();
    co_return co_await fetchCredentials();
}

QString ClerkAuthProvider::extractIdToken(const ClerkCredentials &credentials) const
{
    return credentials.idToken;
}

void ClerkAuthProvider::requireLoaded() const
{
    if (!m_signIn || !m_signIn->isLoaded())
        throw ClerkAuthError(ClerkAuthError::Kind::clerkNotLoaded);
}

QCoro::Task<ClerkCredentials> ClerkAuthProvider::fetchCredentials()
{
    const auto user = m_signIn ? m_signIn->user() : std::nullopt;
    if (!user || !m_signIn->session())
        throw ClerkAuthError(ClerkAuthError::Kind::noActiveSession);
    // From the await on, only local variables are read, no members.
    const QString templateName = m_jwtTemplate;
    const std::optional<QString> token = co_await m_signIn->sessionToken(templateName);
    if (!token)
        throw ClerkAuthError(ClerkAuthError::Kind::tokenRetrievalFailed,
                             QStringLiteral("Token returned nil for template '%1'").arg(templateName));
    co_return ClerkCredentials{user->id, *token};
}

QCoro::Task<void> ClerkAuthProvider::waitForSignIn()
{
    if (!m_signIn)
        throw ClerkAuthError(ClerkAuthError::Kind::clerkNotLoaded);
    if (m_waitsEnded)
        throw CancelledError();
    // Empty means the timeout passed, false that endWaits ran, true that a sign-in completed.
    const std::optional<bool> signedIn = co_await qCoro(this, &ClerkAuthProvider::waitEnded, m_signInTimeout);
    if (!signedIn)
        throw ClerkAuthError(ClerkAuthError::Kind::signInTimeout);
    if (!*signedIn)
        throw CancelledError();
}
