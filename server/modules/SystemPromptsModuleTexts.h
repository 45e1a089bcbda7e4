#pragma once

#include <QList>
#include <QString>

/// One system prompt that the backend ships and seeds into system_prompts on first start (and whenever a
/// newer version of it ships).
struct BuiltInSystemPrompt
{
    QString name;
    int version;
    QString description;
    QString prompt;
};

/// The prompts the application asks for by name: "folivo_agent" (the sidebar writing agent),
/// "autonomous_agent" (the transcript agent) and the subagent types "context_explorer", "writing_agent" and
/// "quick_summarizer".
const QList<BuiltInSystemPrompt> &builtInSystemPrompts();
