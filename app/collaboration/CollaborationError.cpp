/*
 * Turns a failure kind into the fixed text of its message, handed to the FolivoError base on
 * construction.
 */
#include "app/collaboration/CollaborationError.h"

namespace {
QString textOf(CollaborationError::Kind kind)
{
    switch (kind) {
    case CollaborationError::Kind::notConfigured:
        return QStringLiteral("Collaboration service not configured");
    case CollaborationError::Kind::notAuthenticated:
        return QStringLiteral("You must be signed in to collaborate");
    case CollaborationError::Kind::permissionDenied:
        return QStringLiteral("You don't have permission for this action");
    case CollaborationError::Kind::documentNotFound:
        return QStringLiteral("Document not found");
    case CollaborationError::Kind::alreadyInvited:
        return QStringLiteral("This user has already been invited");
    }
    // Reached only for a value outside the five enumerators, since the switch has no default; the
    // message is then an empty string.
    return {};
}
} // namespace

CollaborationError::CollaborationError(Kind kind) : FolivoError(textOf(kind)), m_kind(kind)
{
}
