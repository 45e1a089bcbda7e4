#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

/// The function a model asked to call, with its argument object as the JSON
/// text the model wrote.
struct FunctionCall
{
    QString name;
    /// Kept as received, also when it is not valid JSON.
    QString arguments;

    /// Strict decoding; throws BackendClientError.
    static FunctionCall fromJson(const QJsonValue &json);
    bool operator==(const FunctionCall &) const = default;
};

/// One tool call of a chat reply.
struct ToolCall
{
    QString id;
    QString type;
    FunctionCall function;

    /// Strict decoding; throws BackendClientError.
    static ToolCall fromJson(const QJsonValue &json);
    /// The call in the chat-completions shape: {"id", "type", "function":
    /// {"name", "arguments"}}.
    QJsonObject toJson() const;
    bool operator==(const ToolCall &) const = default;
};

namespace Groq {
/// The backend's reply to a chat request; "content" and "tool_calls" may each
/// be absent or null. (In a namespace: the command bar has a `ChatResponse` of
/// its own, and both are linked into the application.)
struct ChatResponse
{
    std::optional<QString> content;
    std::optional<QList<ToolCall>> toolCalls;

    /// Strict decoding; throws BackendClientError.
    static ChatResponse fromJson(const QJsonValue &json);
};
} // namespace Groq

/// The backend's classification of a query: its type text and how sure the
/// model is.
struct ClassifyResponse
{
    QString type;
    double confidence = 0;

    /// Strict decoding; throws BackendClientError.
    static ClassifyResponse fromJson(const QJsonValue &json);
};
