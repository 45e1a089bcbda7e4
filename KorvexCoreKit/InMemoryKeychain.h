#pragma once

#include "KorvexCoreKit/KeychainServiceProtocol.h"

#include <QByteArray>
#include <QHash>

/// A keychain store that keeps its items in memory, for tests and for a session
/// that must not outlive the process. Items hold bytes, as a keyring does, so
/// an item that is not UTF-8 text can be planted. Its operations finish at once.
class InMemoryKeychain : public KeychainServiceProtocol
{
public:
    QCoro::Task<void> save(QString key, QString value) override;
    QCoro::Task<QString> load(QString key) override;
    QCoro::Task<void> remove(QString key) override;

    /// Stores value under key at once.
    void put(const QString &key, const QString &value) { m_items.insert(key, value.toUtf8()); }
    /// The value under key at once; throws as load does.
    QString text(const QString &key) const;
    /// Removes the item under key at once.
    void erase(const QString &key) { m_items.remove(key); }
    /// Stores raw bytes under key, as another program might have written them.
    void saveBytes(const QString &key, const QByteArray &bytes) { m_items.insert(key, bytes); }
    /// Whether key has an item.
    bool contains(const QString &key) const { return m_items.contains(key); }

private:
    QHash<QString, QByteArray> m_items;
};
