#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

/// Short text values kept in the user's keyring under keys, surviving restarts.
/// The keyring answers in its own time: every operation is awaited, and its
/// caller's event loop goes on meanwhile. Every operation may throw KeychainError.
class KeychainServiceProtocol
{
public:
    virtual ~KeychainServiceProtocol() = default;
    /// Stores value under key, replacing an earlier value.
    virtual QCoro::Task<void> save(QString key, QString value) = 0;
    /// The value stored under key; throws itemNotFound when there is none.
    virtual QCoro::Task<QString> load(QString key) = 0;
    /// Removes the item under key; a key without an item is no error.
    virtual QCoro::Task<void> remove(QString key) = 0;
};
