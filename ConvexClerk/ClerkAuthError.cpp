/*
 * Turns a failure kind into the message handed to the base error and keeps the kind for callers to
 * branch on.
 */
#include "ConvexClerk/ClerkAuthError.h"

namespace {
QString textOf(ClerkAuthError::Kind kind, const QString &detail)
{
    // There is no default case, so a compiler can warn when a new kind has no text; the return
    // below serves values outside the enumeration.
    switch (kind) {
    case ClerkAuthError::Kind::tokenRetrievalFailed:
        return QStringLiteral("Failed to retrieve Clerk token: ") + detail;
    case ClerkAuthError::Kind::clerkNotLoaded:
        return QStringLiteral("Clerk is not loaded yet. Configure the sign-in client with the accounts server's "
                              "address and load it first.");
    case ClerkAuthError::Kind::noActiveSession:
        return QStringLiteral("No active Clerk session found.");
    case ClerkAuthError::Kind::signInTimeout:
        return QStringLiteral("Timed out waiting for Clerk sign-in completion.");
    }
    return {};
}
} // namespace

ClerkAuthError::ClerkAuthError(Kind kind, const QString &detail) : FolivoError(textOf(kind, detail)), m_kind(kind)
{
}
