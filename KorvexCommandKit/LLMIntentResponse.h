#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

/// One tool call read from a model reply.
struct ParsedToolCall
{
    /// As the model gave it; a fresh unique id when the reply had none.
    QString id;
    /// A command id or one of the intent engine's own tools.
    QString functionName;
    /// Each argument in its textual form.
    QMap<QString, QString> arguments;
    /// The argument text exactly as the model sent it.
    QString argumentsJson;
};

/// A parsed model reply.
struct LLMIntentResponse
{
    QList<ParsedToolCall> toolCalls;
    /// None when the reply had no text or an empty one.
    std::optional<QString> textContent;
    /// The "reasoning" argument, taken out of the calls' arguments.
    std::optional<QString> reasoning;

    bool hasToolCalls() const { return !toolCalls.isEmpty(); }
    std::optional<ParsedToolCall> firstToolCall() const
    {
        return toolCalls.isEmpty() ? std::nullopt : std::optional(toolCalls.first());
    }
};
