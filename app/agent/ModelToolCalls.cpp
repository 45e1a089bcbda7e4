/*
 * Splits a model's reply into the message to store and the calls to carry out, and builds the
 * messages that answer them. ModelReply::read keeps the stored calls and the parsed ones identical
 * in number and order, so answering each parsed call leaves no stored call open. Argument text is
 * parsed only when argumentObject is asked for it.
 */
#include "app/agent/ModelToolCalls.h"

#include <QJsonArray>
#include <QJsonDocument>

std::optional<QJsonObject> ModelToolCall::argumentObject() const
{
    if (!arguments)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(arguments->toUtf8(), &error);
    // "{}" gives an empty object, while "[1]" is valid JSON and still gives none.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString ModelReply::content() const
{
    // A null or non-text content, as in a reply that only calls tools, reads as empty.
    return message.value(QStringLiteral("content")).toString();
}

ModelReply ModelReply::read(const QJsonObject &reply)
{
    ModelReply read{reply, {}};
    // The list is taken out first and put back only if a call survives, so an empty one never
    // stays in the message.
    read.message.remove(QStringLiteral("tool_calls"));
    QJsonArray kept;
    for (const QJsonValue &value : reply.value(QStringLiteral("tool_calls")).toArray()) {
        const QJsonObject call = value.toObject();
        const QJsonValue id = call.value(QStringLiteral("id"));
        // An entry that is no object became an empty object above and is dropped here too. Of
        // three calls whose second has no id, the first and third remain in both lists.
        if (!id.isString())
            continue;
        kept.append(call);
        const QJsonObject function = call.value(QStringLiteral("function")).toObject();
        const QJsonValue name = function.value(QStringLiteral("name"));
        const QJsonValue arguments = function.value(QStringLiteral("arguments"));
        read.calls.append({id.toString(), name.isString() ? name.toString() : QString(),
                           arguments.isString() ? std::optional<QString>(arguments.toString()) : std::nullopt});
    }
    if (!kept.isEmpty())
        read.message.insert(QStringLiteral("tool_calls"), kept);
    return read;
}

QJsonObject toolResultMessage(const ModelToolCall &call, const QString &content)
{
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("tool")},
                        {QStringLiteral("tool_call_id"), call.id},
                        {QStringLiteral("content"), content}};
    if (!call.name.isEmpty())
        message.insert(QStringLiteral("name"), call.name);
    return message;
}
