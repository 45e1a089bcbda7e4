/*
 * Decodes the backend's context records from JSON through JsonFields, giving each its record name.
 * The results are filled by position, so the order of the reads must follow the field order in the
 * header.
 */
#include "app/backend/ContextResponses.h"

#include "app/backend/JsonFields.h"

ContextNodeMetadataResponse ContextNodeMetadataResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "ContextNodeMetadataResponse");
    return {f.optional<QString>("sourceType"), f.optional<QString>("sourceId"), f.optional<double>("confidence"),
            f.optional<QStringList>("tags")};
}

// Besides the content, metadata and parent path, every field is required. The two times stay plain
// numbers and are not turned into dates.
ContextNodeResponse ContextNodeResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "ContextNodeResponse");
    return {f.required<QString>("_id"),
            f.required<QString>("userId"),
            f.required<QString>("path"),
            f.required<QString>("nodeType"),
            f.required<QString>("title"),
            f.optional<QString>("content"),
            f.optional<ContextNodeMetadataResponse>("metadata"),
            f.optional<QString>("parentPath"),
            f.required<double>("createdAt"),
            f.required<double>("updatedAt")};
}

// Every field is optional, so an object without any of them still decodes.
ProfileContextResponse ProfileContextResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "ProfileContextResponse");
    return {f.optional<QString>("summary"), f.optional<QStringList>("writingTopics"),
            f.optional<QStringList>("browsingInterests"), f.optional<QStringList>("activeProjects"),
            f.optional<QString>("profileNode")};
}
