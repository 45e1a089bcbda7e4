#pragma once

#include <QJsonArray>

/// The fourteen function tools offered to the model with every request of the sidebar agent, in the
/// chat-completions shape ("type" "function", "function" with "name", "description" and "parameters").
QJsonArray agentToolDefinitions();
