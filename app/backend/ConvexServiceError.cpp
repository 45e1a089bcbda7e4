/*
 * Gives each failure kind its message and recognises session refusals by text, so a reworded
 * message here can change that answer.
 */
#include "app/backend/ConvexServiceError.h"

namespace {
QString textOf(ConvexServiceError::Kind kind)
{
    switch (kind) {
    case ConvexServiceError::Kind::timeout:
        return QStringLiteral("Operation timed out");
    case ConvexServiceError::Kind::notAuthenticated:
        return QStringLiteral("Not authenticated");
    case ConvexServiceError::Kind::invalidResponse:
        return QStringLiteral("Invalid response from server");
    case ConvexServiceError::Kind::documentChangedElsewhere:
        return QStringLiteral("Document changed elsewhere");
    case ConvexServiceError::Kind::documentDeletedElsewhere:
        return QStringLiteral("Document deleted elsewhere");
    }
    // Reached only by a value outside the enum, since each kind returns above.
    return {};
}
} // namespace

ConvexServiceError::ConvexServiceError(Kind kind) : FolivoError(textOf(kind)), m_kind(kind)
{
}

// The first text must match whole, the second only as a prefix: "The backend refused the session:
// expired" counts, "Not authenticated yet" does not.
bool ConvexServiceError::isSessionRefusal(const QString &failure)
{
    // The second is the backend client's text (BackendConnection) for a session the backend turned away.
    return failure == textOf(Kind::notAuthenticated)
           || failure.startsWith(QLatin1String("The backend refused the session"));
}
