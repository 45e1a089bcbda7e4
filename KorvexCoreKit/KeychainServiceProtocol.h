#pragma once

#include <QString>

/// Short text values kept in the user's keyring under keys, surviving restarts.
/// Every operation may throw KeychainError.
class KeychainServiceProtocol
{
public:
    virtual ~KeychainServiceProtocol() = default;
    /// Stores value under key, replacing an earlier value.
    virtual void save(const QString &key, const QString &value) = 0;
    /// The value stored under key; throws itemNotFound when there is none.
    virtual QString load(const QString &key) = 0;
    /// Removes the item under key; a key without an item is no error.
    virtual void remove(const QString &key) = 0;
};
