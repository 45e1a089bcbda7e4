/*
 * Converts the backend's sharing and presence records from JSON, and the collaborator and presence
 * ones back to JSON. Reading is all or nothing: JsonFields throws at the first field that is
 * missing or mistyped, so no half-filled record comes out. Times stay plain numbers, and texts
 * such as permission are taken whatever they say. Writing uses the same keys and leaves absent
 * optionals out, so the output can be read back by the matching fromJson.
 */
#include "app/backend/SharingResponses.h"

#include "app/backend/JsonFields.h"

namespace {
/// Adds the field when it is present; an absent optional field is left out.
template <typename T>
void insertPresent(QJsonObject &json, const char *key, const std::optional<T> &value)
{
    // Tests whether there is a value, not what it is: a cursor position of 0 or an isTyping of
    // false is still written.
    if (value)
        json.insert(QLatin1String(key), *value);
}
} // namespace

SharedByMeResponse SharedByMeResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "SharedByMeResponse");
    // Values are matched to members by position, so swapping two texts would compile and mix them
    // up. They are read left to right: with both title and updatedAt missing, the error names
    // SharedByMeResponse.title.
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
    // Unlike the owner's, a collaborator's userId may be missing or null; both read as none.
    return {f.required<QString>("id"),          f.optional<QString>("userId"),
            f.required<QString>("email"),       f.optional<QString>("displayName"),
            f.required<QString>("permission"),  f.required<QString>("status"),
            f.required<double>("invitedAt"),    f.optional<double>("acceptedAt")};
}

CollaboratorListResponse CollaboratorListResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "CollaboratorListResponse");
    // Both fields go through the general jsonAs, which calls the nested fromJson. One bad
    // collaborator therefore fails the whole response, and the error names the nested record, as
    // in "CollaboratorListResponse.CollaboratorInfo.email is missing". An empty array is accepted.
    return {f.required<OwnerInfo>("owner"), f.required<QList<CollaboratorInfo>>("collaborators")};
}

PresenceResponse PresenceResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "PresenceResponse");
    // The positions must be whole numbers when present: 12.0 reads as 12, while 12.5 throws
    // instead of being rounded.
    return {f.required<QString>("userId"),          f.required<QString>("displayName"),
            f.required<QString>("color"),           f.optional<qint64>("cursorPosition"),
            f.optional<qint64>("selectionStart"),   f.optional<qint64>("selectionEnd"),
            f.optional<bool>("isTyping")};
}

QJsonObject CollaboratorListResponse::OwnerInfo::toJson() const
{
    QJsonObject json{{QStringLiteral("userId"), userId},
                     {QStringLiteral("email"), email},
                     {QStringLiteral("isOwner"), isOwner}};
    insertPresent(json, "displayName", displayName);
    return json;
}

QJsonObject CollaboratorListResponse::CollaboratorInfo::toJson() const
{
    QJsonObject json{{QStringLiteral("id"), id},
                     {QStringLiteral("email"), email},
                     {QStringLiteral("permission"), permission},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("invitedAt"), invitedAt}};
    // These three are the fields fromJson reads as optional; the ones set above are required there
    // and so are written even when empty.
    insertPresent(json, "userId", userId);
    insertPresent(json, "displayName", displayName);
    insertPresent(json, "acceptedAt", acceptedAt);
    return json;
}

QJsonObject CollaboratorListResponse::toJson() const
{
    QJsonArray people;
    for (const CollaboratorInfo &collaborator : collaborators)
        people.append(collaborator.toJson());
    // With no collaborators the key still gets an empty array, since fromJson refuses a response
    // without it.
    return {{QStringLiteral("owner"), owner.toJson()}, {QStringLiteral("collaborators"), people}};
}

QJsonObject PresenceResponse::toJson() const
{
    QJsonObject json{{QStringLiteral("userId"), userId},
                     {QStringLiteral("displayName"), displayName},
                     {QStringLiteral("color"), color}};
    insertPresent(json, "cursorPosition", cursorPosition);
    insertPresent(json, "selectionStart", selectionStart);
    insertPresent(json, "selectionEnd", selectionEnd);
    insertPresent(json, "isTyping", isTyping);
    return json;
}
