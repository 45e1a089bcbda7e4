#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

/// One tool call of a model reply that carries an id, so it must be answered with a tool message.
struct ModelToolCall
{
    QString id;
    /// Empty when the call names no tool.
    QString name;
    /// The arguments as the model wrote them; none when absent or not text.
    std::optional<QString> arguments;
    /// True when the call names a tool; a call that does not is answered with invalidArgumentsResult.
    bool isWellFormed() const { return !name.isEmpty(); }
    /// The arguments read as a JSON object; none when they are absent, not JSON or not an object.
    std::optional<QJsonObject> argumentObject() const;
};

/// A model reply as it goes back into the conversation, and its calls. Calls without a text id cannot be answered
/// (a tool message names its call by id) and are dropped from the stored reply; a reply left without calls, or one
/// with an empty list, stores none and counts as a reply without tool calls.
struct ModelReply
{
    QJsonObject message;
    QList<ModelToolCall> calls;
    bool hasToolCalls() const { return !calls.isEmpty(); }
    /// The reply's text; empty when there is none.
    QString content() const;

    static ModelReply read(const QJsonObject &reply);
};

/// What a call that cannot run answers, so that every call with an id has its tool message.
inline const QString invalidToolCallResult = QStringLiteral("Error: Invalid tool call arguments");

/// The tool message that answers the call.
QJsonObject toolResultMessage(const ModelToolCall &call, const QString &content);
