#pragma once

#include "Models/AgentAttachment.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <optional>

/// Who speaks in a message of the agent conversation.
enum class AgentRole { user, assistant, tool };

/// Every role, in declaration order.
inline QList<AgentRole> allAgentRoles()
{
    return {AgentRole::user, AgentRole::assistant, AgentRole::tool};
}

/// The stored text of a role (its case name).
inline QString rawValue(AgentRole role)
{
    switch (role) {
    case AgentRole::user:
        return QStringLiteral("user");
    case AgentRole::assistant:
        return QStringLiteral("assistant");
    case AgentRole::tool:
        return QStringLiteral("tool");
    }
    return {};
}

/// The role whose raw value is exactly the text; none otherwise.
inline std::optional<AgentRole> agentRoleFromRawValue(const QString &text)
{
    for (AgentRole role : allAgentRoles()) {
        if (rawValue(role) == text)
            return role;
    }
    return std::nullopt;
}

/// Hashes by case.
inline size_t qHash(AgentRole role, size_t seed = 0) noexcept
{
    return qHash(static_cast<int>(role), seed);
}

/// One message of the writing agent's conversation.
struct AgentMessage
{
    QUuid id;
    AgentRole role;
    QString content;
    /// Files attached to a user message.
    std::optional<QList<AgentAttachment>> attachments;
    /// For a tool result: the name of the tool that produced it.
    std::optional<QString> toolName;
    /// For a tool result: the id of the tool call it answers.
    std::optional<QString> toolCallId;
    /// For an assistant message asking for tools: the calls in the language model's dictionary form.
    std::optional<QList<QVariantMap>> toolCalls;
    QDateTime timestamp;

    /// Makes a message from all of its fields.
    AgentMessage(QUuid id, AgentRole role, QString content, std::optional<QList<AgentAttachment>> attachments,
                 std::optional<QString> toolName, std::optional<QString> toolCallId,
                 std::optional<QList<QVariantMap>> toolCalls, QDateTime timestamp)
        : id(id)
        , role(role)
        , content(std::move(content))
        , attachments(std::move(attachments))
        , toolName(std::move(toolName))
        , toolCallId(std::move(toolCallId))
        , toolCalls(std::move(toolCalls))
        , timestamp(std::move(timestamp))
    {
    }
};
