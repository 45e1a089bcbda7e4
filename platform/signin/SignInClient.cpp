#include "platform/signin/SignInClient.h"

SignInClient &SignInClient::shared()
{
    // Never destroyed: it is reachable until the process ends.
    static auto *instance = new SignInClient;
    return *instance;
}

void SignInClient::setLoaded(bool loaded)
{
    if (m_loaded == loaded)
        return;
    m_loaded = loaded;
    Q_EMIT isLoadedChanged();
}

void SignInClient::completeSignIn(const SignInUser &user, const SignInSession &session)
{
    m_user = user;
    m_session = session;
    Q_EMIT signInCompleted();
}

void SignInClient::signOut()
{
    m_user.reset();
    m_session.reset();
}

void SignInClient::setTokenSource(TokenSource source)
{
    m_tokenSource = std::move(source);
}

QCoro::Task<std::optional<QString>> SignInClient::sessionToken(const QString &templateName)
{
    if (!m_session || !m_tokenSource)
        co_return std::nullopt;
    // Our own copies: the source may be replaced and the caller's text released while the token is made.
    const TokenSource source = m_tokenSource;
    const QString name = templateName;
    co_return co_await source(name);
}
