/*
 * Turns the kind of a sign-in failure into the message handed to the base error, and keeps the
 * kind beside it; only serverError uses the caller's text.
 */
#include "KorvexCoreAuth/SSOError.h"

namespace {
QString textOf(SSOError::Kind kind, const QString &serverMessage)
{
    switch (kind) {
    case SSOError::Kind::serverError:
        return serverMessage;
    case SSOError::Kind::noCallback:
        return QStringLiteral("No callback received from SSO provider");
    case SSOError::Kind::invalidCallback:
        return QStringLiteral("Invalid callback URL from SSO provider");
    case SSOError::Kind::stateMismatch:
        return QStringLiteral("Security validation failed (state mismatch)");
    case SSOError::Kind::missingToken:
        return QStringLiteral("No authentication token received");
    case SSOError::Kind::differentUser:
        return QStringLiteral("This sign-in is for another user. Sign out first to switch users.");
    }
    // With no default case above, a new Kind needs its own case: a value matching none would be
    // undefined behaviour here in release builds.
    Q_UNREACHABLE();
}
} // namespace

SSOError::SSOError(Kind kind, const QString &serverMessage) : FolivoError(textOf(kind, serverMessage)), m_kind(kind)
{
}
