#pragma once

#include "KorvexCoreKit/KeychainServiceProtocol.h"

/// The user's keyring (the Secret Service) through QtKeychain: one item per key
/// under the application's own service name. There is no plain-file fallback:
/// without a keyring every operation fails, and what a caller meant to keep
/// lasts only until the application quits.
///
/// Each operation is one keyring job, started on a later turn of the event
/// loop and awaited: the caller's step ends at the await, and nothing runs
/// inside it while the keyring thinks.
class KeychainService : public KeychainServiceProtocol
{
public:
    /// The service name every item is stored under.
    static inline const QString serviceName = QStringLiteral("Folivo");

    /// The application's instance.
    static KeychainService &shared();

    QCoro::Task<void> save(QString key, QString value) override;
    QCoro::Task<QString> load(QString key) override;
    QCoro::Task<void> remove(QString key) override;
};
