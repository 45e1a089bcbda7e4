/*
 * Decodes the backend's records for a stored image's address and for a system prompt, both by key
 * through JsonFields.
 */
#include "app/backend/ImageAndPromptResponses.h"

#include "app/backend/JsonFields.h"

ImageUrlResponse ImageUrlResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "ImageUrlResponse");
    return {f.required<QString>("url"), f.required<double>("originalWidth"), f.required<double>("originalHeight"),
            f.required<QString>("mimeType")};
}

SystemPromptResponse SystemPromptResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "SystemPromptResponse");
    // The order is that of the struct's members; name and prompt are both strings, so the compiler
    // would not notice a swap.
    return {f.required<QString>("_id"),      f.required<QString>("name"),
            f.required<QString>("prompt"),   f.required<qint64>("version"),
            f.required<bool>("isActive"),    f.optional<QString>("description"),
            f.required<double>("createdAt"), f.required<double>("updatedAt")};
}
