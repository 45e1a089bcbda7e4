#include "app/backend/WorkOSAuthProvider.h"

#include "app/backend/WorkOSAuthError.h"

WorkOSAuthProvider::WorkOSAuthProvider(TokenGetter tokenGetter, Reauthenticate reauth)
    : m_tokenGetter(std::move(tokenGetter)), m_reauth(std::move(reauth))
{
}

QCoro::Task<WorkOSCredentials> WorkOSAuthProvider::login()
{
    if (const std::optional<QString> token = m_tokenGetter())
        co_return WorkOSCredentials{*token};
    const Reauthenticate reauth = m_reauth; // our copy lives as long as the re-authentication runs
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
    const std::optional<QString> token = m_tokenGetter();
    if (!token)
        throw WorkOSAuthError();
    co_return WorkOSCredentials{*token};
}

QString WorkOSAuthProvider::extractIdToken(const WorkOSCredentials &credentials) const
{
    return credentials.token;
}
