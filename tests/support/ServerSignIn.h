#pragma once

#include "platform/signin/SignInClient.h"
#include "server/BackendServer.h"

#include <QString>

#include <optional>

namespace serversignin {
inline QCoro::Task<std::optional<QString>> issuedToken(BackendServer *server, QString userId)
{
    co_return server->issueSessionToken(userId, userId + QStringLiteral("@example.com"));
}
} // namespace serversignin

/// The shared sign-in client hands out session tokens the embedded server issues for the user, whose e-mail
/// address is "<user>@example.com".
inline void useServerTokens(BackendServer &server, const QString &userId)
{
    BackendServer *backend = &server;
    SignInClient::shared().setTokenSource(
        [backend, userId](const QString &) { return serversignin::issuedToken(backend, userId); });
}

/// Signs the shared sign-in client in as the user, with session tokens the embedded server issues.
inline void signInToServer(BackendServer &server, const QString &userId)
{
    SignInClient &client = SignInClient::shared();
    useServerTokens(server, userId);
    client.setLoaded(true);
    client.completeSignIn(SignInUser{userId, userId + QStringLiteral("@example.com"), std::nullopt},
                          SignInSession{QStringLiteral("session-") + userId});
}

/// Signs the shared sign-in client out and takes its token source away, so that no token outlives the test.
inline void signOutOfServer()
{
    SignInClient::shared().signOut();
    SignInClient::shared().setTokenSource({});
}
