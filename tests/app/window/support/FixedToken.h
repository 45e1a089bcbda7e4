#pragma once

#include "platform/backend/CredentialSource.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// One user's fixed token handed out the ways the sign-in client and the backend client ask for it, for tests whose
// users are signed in from the start.

inline QCoro::Task<QString> tokenTask(QString token)
{
    co_return token;
}

inline QCoro::Task<std::optional<QString>> optionalTokenTask(QString token)
{
    co_return token;
}

inline QCoro::Task<void> nothing()
{
    co_return;
}

/// A backend client's credentials that always give the token and sign out doing nothing.
inline CredentialSource credentialsOf(const QString &token)
{
    return {[token] { return tokenTask(token); }, [token] { return tokenTask(token); }, [] { return nothing(); }};
}
