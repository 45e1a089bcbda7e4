#include "app/backend/SharingResponses.h"

#include "app/backend/JsonFields.h"

SharedByMeResponse SharedByMeResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "SharedByMeResponse");
    return {f.required<QString>("documentId"), f.required<QString>("title"), f.required<qint64>("collaboratorCount"),
            f.required<double>("updatedAt")};
}

SharedWithMeResponse SharedWithMeResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "SharedWithMeResponse");
    return {f.required<QString>("documentId"), f.required<QString>("title"), f.required<QString>("ownerName"),
            f.required<QString>("permission"), f.required<double>("updatedAt")};
}

PendingInvitationResponse PendingInvitationResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "PendingInvitationResponse");
    return {f.required<QString>("documentId"), f.required<QString>("documentTitle"),
            f.required<QString>("ownerName"), f.required<QString>("permission"), f.required<double>("invitedAt")};
}

CollaboratorListResponse::OwnerInfo CollaboratorListResponse::OwnerInfo::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "CollaboratorListResponse.OwnerInfo");
    return {f.required<QString>("userId"), f.required<QString>("email"), f.optional<QString>("displayName"),
            f.required<bool>("isOwner")};
}

CollaboratorListResponse::CollaboratorInfo CollaboratorListResponse::CollaboratorInfo::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "CollaboratorListResponse.CollaboratorInfo");
    return {f.required<QString>("id"),          f.optional<QString>("userId"),
            f.required<QString>("email"),       f.optional<QString>("displayName"),
            f.required<QString>("permission"),  f.required<QString>("status"),
            f.required<double>("invitedAt"),    f.optional<double>("acceptedAt")};
}

CollaboratorListResponse CollaboratorListResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "CollaboratorListResponse");
    return {f.required<OwnerInfo>("owner"), f.required<QList<CollaboratorInfo>>("collaborators")};
}

PresenceResponse PresenceResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "PresenceResponse");
    return {f.required<QString>("userId"),          f.required<QString>("displayName"),
            f.required<QString>("color"),           f.optional<qint64>("cursorPosition"),
            f.optional<qint64>("selectionStart"),   f.optional<qint64>("selectionEnd"),
            f.optional<bool>("isTyping")};
}
