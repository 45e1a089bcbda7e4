/*
 * Decodes backend replies into typed structs and writes a tool call back as JSON. Each decoder
 * reads its fields by name through JsonFields, asking for them as required or as optional.
 */
#include "app/llm/GroqResponses.h"

#include "app/backend/JsonFields.h"

FunctionCall FunctionCall::fromJson(const QJsonValue &json)
{
    const JsonFields fields(json, "FunctionCall");
    return {fields.required<QString>("name"), fields.required<QString>("arguments")};
}

ToolCall ToolCall::fromJson(const QJsonValue &json)
{
    const JsonFields fields(json, "ToolCall");
    return {fields.required<QString>("id"), fields.required<QString>("type"),
            fields.required<FunctionCall>("function")};
}

QJsonObject ToolCall::toJson() const
{
    // The arguments go back as the same string, not as a parsed object, so text that is not valid
    // JSON also survives the round trip unchanged.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("type"), type},
            {QStringLiteral("function"),
             QJsonObject{{QStringLiteral("name"), function.name}, {QStringLiteral("arguments"), function.arguments}}}};
}

Groq::ChatResponse Groq::ChatResponse::fromJson(const QJsonValue &json)
{
    const JsonFields fields(json, "ChatResponse");
    return {fields.optional<QString>("content"), fields.optional<QList<ToolCall>>("tool_calls")};
}

ClassifyResponse ClassifyResponse::fromJson(const QJsonValue &json)
{
    const JsonFields fields(json, "ClassifyResponse");
    return {fields.required<QString>("type"), fields.required<double>("confidence")};
}
