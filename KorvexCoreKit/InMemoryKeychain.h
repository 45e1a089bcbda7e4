#pragma once

#include "KorvexCoreKit/KeychainServiceProtocol.h"

#include <QByteArray>
#include <QHash>

/// A keychain store that keeps its items in memory, for tests and for a session
/// that must not outlive the process. Items hold bytes, as a keyring does, so
/// an item that is not UTF-8 text can be planted.
class InMemoryKeychain : public KeychainServiceProtocol
{
public:
    void save(const QString &key, const QString &value) override;
    QString load(const QString &key) override;
    void remove(const QString &key) override;

    /// Stores raw bytes under key, as another program might have written them.
    void saveBytes(const QString &key, const QByteArray &bytes) { m_items.insert(key, bytes); }
    /// Whether key has an item.
    bool contains(const QString &key) const { return m_items.contains(key); }

private:
    QHash<QString, QByteArray> m_items;
};
