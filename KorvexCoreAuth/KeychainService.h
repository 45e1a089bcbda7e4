#pragma once

#include "KorvexCoreKit/KeychainServiceProtocol.h"

/// The user's keyring (the Secret Service) through QtKeychain: one item per key
/// under the application's own service name. There is no plain-file fallback:
/// without a keyring every operation fails, and what a caller meant to keep
/// lasts only until the application quits.
///
/// The keyring answers asynchronously; each operation waits for its answer in a
/// local event loop, so callers see the synchronous store of
/// KeychainServiceProtocol.
class KeychainService : public KeychainServiceProtocol
{
public:
    /// The service name every item is stored under.
    static inline const QString serviceName = QStringLiteral("Folivo");

    /// The application's instance.
    static KeychainService &shared();

    void save(const QString &key, const QString &value) override;
    QString load(const QString &key) override;
    void remove(const QString &key) override;
};
