#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

/// The credential source of a backend client: where its session token comes from. login may wait for the
/// user; loginFromCache never asks the user; extractIdToken gives the bearer token of the credentials.
template <typename Credentials>
class AuthProvider
{
public:
    virtual ~AuthProvider() = default;
    virtual QCoro::Task<Credentials> login() = 0;
    virtual QCoro::Task<void> logout() = 0;
    virtual QCoro::Task<Credentials> loginFromCache() = 0;
    virtual QString extractIdToken(const Credentials &credentials) const = 0;
};
