#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// One parameter of a function tool: its JSON type and, when it has one, the description the model reads.
struct ToolParameter
{
    QString name;
    QString type;
    std::optional<QString> description;
};

/// The chat-completions function-tool definition {"type": "function", "function": {"name", "description",
/// "parameters": {"type": "object", "properties", "required"}}} with the parameters in their order.
QJsonObject functionTool(const QString &name, const QString &description, const QList<ToolParameter> &parameters,
                         const QStringList &required);
