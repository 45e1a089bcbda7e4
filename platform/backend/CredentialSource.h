#pragma once

#include "platform/backend/AuthProvider.h"

#include <functional>

/// A credential source with its credential type erased: each login gives the bearer token to send.
struct CredentialSource
{
    std::function<QCoro::Task<QString>()> login;
    std::function<QCoro::Task<QString>()> loginFromCache;
    std::function<QCoro::Task<void>()> logout;
};

/// Wraps a typed provider; the provider must outlive the clients that use it.
template <typename Credentials>
CredentialSource credentialSourceFrom(AuthProvider<Credentials> &provider)
{
    auto *p = &provider;
    return CredentialSource{
        [p]() -> QCoro::Task<QString> { co_return p->extractIdToken(co_await p->login()); },
        [p]() -> QCoro::Task<QString> { co_return p->extractIdToken(co_await p->loginFromCache()); },
        [p]() -> QCoro::Task<void> { co_await p->logout(); },
    };
}
