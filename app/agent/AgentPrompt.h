#pragma once

#include <QString>

/// The sidebar agent's own system prompt, used while the backend has no active "folivo_agent" prompt.
const QString &builtInAgentPrompt();
