#include "app/backend/DocumentResponses.h"

#include "app/backend/JsonFields.h"

DocumentResponse DocumentResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "DocumentResponse");
    return {f.required<QString>("_id"),        f.optional<QString>("swiftDataId"),
            f.required<QString>("userId"),     f.required<QString>("title"),
            f.required<QString>("content"),    f.required<QString>("folderPath"),
            f.optional<QString>("folderId"),   f.required<qint64>("version"),
            f.optional<QString>("context"),    f.optional<double>("deletedAt"),
            f.required<double>("createdAt"),   f.required<double>("updatedAt"),
            f.optional<bool>("suggestionsDisabled")};
}

DocumentContentUpdate DocumentContentUpdate::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "DocumentContentUpdate");
    return {f.required<QString>("content"), f.required<qint64>("version"), f.required<double>("updatedAt")};
}

SharedDocumentContentResponse SharedDocumentContentResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "SharedDocumentContentResponse");
    return {f.optional<QString>("id"),         f.required<QString>("title"),
            f.required<QString>("content"),    f.optional<QString>("folderPath"),
            f.optional<QString>("context"),    f.required<qint64>("version"),
            f.required<double>("createdAt"),   f.required<double>("updatedAt"),
            f.required<QString>("ownerId")};
}

SharedDocumentContent SharedDocumentContent::from(const SharedDocumentContentResponse &response,
                                                  const QString &requestedId)
{
    return {response.id.value_or(requestedId),
            response.title,
            response.content,
            response.folderPath.value_or(QStringLiteral("/")),
            response.context,
            response.version,
            backendDate(response.createdAt),
            backendDate(response.updatedAt),
            response.ownerId};
}
