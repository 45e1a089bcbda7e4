#pragma once

#include "app/backend/WorkOSCredentials.h"
#include "platform/backend/AuthProvider.h"

#include <functional>
#include <optional>

/// The credential source of the backend client in single-sign-on mode: the current SSO token, or a fresh
/// one from the re-authentication function when a login may ask the user. Failures throw WorkOSAuthError.
class WorkOSAuthProvider : public AuthProvider<WorkOSCredentials>
{
public:
    /// The current SSO token, if any; it is read from the keyring, which answers in its own time.
    using TokenGetter = std::function<QCoro::Task<std::optional<QString>>()>;
    /// Signs in again and gives the fresh SSO token, if any.
    using Reauthenticate = std::function<QCoro::Task<std::optional<QString>>()>;

    WorkOSAuthProvider(TokenGetter tokenGetter, Reauthenticate reauth);

    /// The current token, else the token of a re-authentication.
    QCoro::Task<WorkOSCredentials> login() override;
    /// Does nothing: the SSO session is ended elsewhere.
    QCoro::Task<void> logout() override;
    /// The current token; never re-authenticates.
    QCoro::Task<WorkOSCredentials> loginFromCache() override;
    /// The token the backend client sends.
    QString extractIdToken(const WorkOSCredentials &credentials) const override;

private:
    TokenGetter m_tokenGetter;
    Reauthenticate m_reauth;
};
