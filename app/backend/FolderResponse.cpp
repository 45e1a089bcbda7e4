/*
 * Decodes one folder record from the backend's JSON, reading each field by key.
 */
#include "app/backend/FolderResponse.h"

#include "app/backend/JsonFields.h"

FolderResponse FolderResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "FolderResponse");
    // Filled by position, so a member added to or moved in the struct needs the same change here.
    return {f.required<QString>("_id"),           f.optional<QString>("swiftDataId"),
            f.required<QString>("userId"),        f.required<QString>("name"),
            f.required<QString>("color"),         f.optional<QString>("parentFolderId"),
            f.required<qint64>("sortOrder"),      f.optional<double>("deletedAt"),
            f.required<double>("createdAt"),      f.required<double>("updatedAt")};
}
