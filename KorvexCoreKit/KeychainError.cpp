/*
 * Turns a failure kind into its readable message at construction and hands it to the base class,
 * keeping the kind and status for callers that branch on them.
 */
#include "KorvexCoreKit/KeychainError.h"

namespace {
QString describe(KeychainError::Kind kind, qint32 status)
{
    switch (kind) {
    case KeychainError::Kind::unexpectedStatus:
        return QStringLiteral("The keychain failed (status %1).").arg(status);
    case KeychainError::Kind::itemNotFound:
        return QStringLiteral("The keychain item was not found.");
    case KeychainError::Kind::duplicateItem:
        return QStringLiteral("The keychain item already exists.");
    case KeychainError::Kind::invalidItemFormat:
        return QStringLiteral("The keychain item could not be read.");
    }
    // A kind added without its own case would end here, which is undefined behaviour.
    Q_UNREACHABLE();
}
} // namespace

KeychainError::KeychainError(Kind kind, qint32 status)
    : FolivoError(describe(kind, status))
    , m_kind(kind)
    , m_status(kind == Kind::unexpectedStatus ? status : 0)
{
}
