/*
 * Turns the tokens of two injected asynchronous functions into credentials. A login asks the token
 * getter first and re-authenticates only when it gives none, while a cached login stops at the
 * getter. An exception from either function reaches the caller unchanged.
 */
#include "app/backend/WorkOSAuthProvider.h"

#include "app/backend/WorkOSAuthError.h"

WorkOSAuthProvider::WorkOSAuthProvider(TokenGetter tokenGetter, Reauthenticate reauth)
    : m_tokenGetter(std::move(tokenGetter)), m_reauth(std::move(reauth))
{
}

QCoro::Task<WorkOSCredentials> WorkOSAuthProvider::login()
{
    const TokenGetter tokenGetter = m_tokenGetter; // our copies live as long as the calls run
    // Only an absent token leads on to re-authentication; an empty string counts as a token.
    if (const std::optional<QString> token = co_await tokenGetter())
        co_return WorkOSCredentials{*token};
    const Reauthenticate reauth = m_reauth;
    const std::optional<QString> fresh = co_await reauth();
    if (!fresh)
        throw WorkOSAuthError();
    co_return WorkOSCredentials{*fresh};
}

QCoro::Task<void> WorkOSAuthProvider::logout()
{
    co_return;
}

QCoro::Task<WorkOSCredentials> WorkOSAuthProvider::loginFromCache()
{
    const TokenGetter tokenGetter = m_tokenGetter; // our copy lives as long as the call runs
    const std::optional<QString> token = co_await tokenGetter();
    if (!token)
        throw WorkOSAuthError();
    co_return WorkOSCredentials{*token};
}

QString WorkOSAuthProvider::extractIdToken(const WorkOSCredentials &credentials) const
{
    return credentials.token;
}
