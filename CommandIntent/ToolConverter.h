#pragma once

#include "KorvexCommandKit/KorvexCommandDefinition.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

/// Function-calling tool definitions made from the commands the providers register. A command carries no
/// schema: its parameters follow from words in its id, by one table for every provider.
namespace ToolConverter {
/// One tool per command, in order, leaving out the panel-only commands.
QJsonArray tools(const QList<KorvexCommandDefinition> &commands);
/// {"type": "function", "function": {"name", "description", "parameters"}}.
QJsonObject tool(const KorvexCommandDefinition &command);
/// {"type": "object", "properties", "required"}.
QJsonObject parameterSchema(const KorvexCommandDefinition &command);
} // namespace ToolConverter
