/*
 * Decodes JSON values into the user structs: each decoder wraps the value in JsonFields under its
 * type's name and fills the struct by position, so the reads must keep the order of the members in
 * the header.
 */
#include "app/backend/UserResponses.h"

#include "app/backend/JsonFields.h"

ModelSettingsResponse ModelSettingsResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "ModelSettingsResponse");
    return {f.optional<QString>("inlineEditModel"), f.optional<QString>("agentModel"),
            f.optional<bool>("suggestionsEnabled")};
}

MemoryResponse MemoryResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "MemoryResponse");
    // Braced values are read left to right, _id first. Swapping two of one type, such as createdAt
    // and updatedAt, still compiles.
    return {f.required<QString>("_id"),          f.required<QString>("userId"),
            f.required<QString>("content"),      f.required<QString>("type"),
            f.optional<double>("confidence"),    f.optional<QString>("sourceDocumentId"),
            f.optional<double>("deletedAt"),     f.required<double>("createdAt"),
            f.required<double>("updatedAt")};
}

UserSummaryResponse UserSummaryResponse::fromJson(const QJsonValue &json)
{
    const JsonFields f(json, "UserSummaryResponse");
    return {f.optional<QString>("summary"), f.optional<double>("summaryUpdatedAt"), f.optional<QString>("memoryHash")};
}
