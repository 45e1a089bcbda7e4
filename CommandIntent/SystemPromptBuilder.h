#pragma once

#include "KorvexCommandKit/KorvexCommandContext.h"
#include "KorvexCommandKit/KorvexCommandDefinition.h"

#include <QList>
#include <QString>

#include <optional>

/// The system prompts of the command bar's model requests. Sections are joined by a blank line, lines by
/// "\n"; characters are counted as user-perceived characters.
namespace SystemPromptBuilder {
/// "CURRENT CONTEXT:" and what the user was doing; the clipboard line is always there.
QString contextBlock(const KorvexCommandContext &context);
/// "AVAILABLE COMMANDS:" and one line per command, name and description.
QString commandList(const QList<KorvexCommandDefinition> &commands);
/// The prompt of the one tool-calling request: every command id with its description, then the context.
QString directModePrompt(const KorvexCommandContext &context, const QList<KorvexCommandDefinition> &commands);
/// The prompt of the streamed conversational answer; the screen section only for a non-empty description.
QString conversationalPrompt(const KorvexCommandContext &context, const std::optional<QString> &screenDescription);
/// The fixed prompt of the answer written from a read tool's result.
QString synthesisPrompt();
/// A prompt for carrying out one action.
QString actionPrompt(const KorvexCommandContext &context, const QList<KorvexCommandDefinition> &commands);
/// A prompt for questions about the user's documents.
QString documentQueryPrompt(const KorvexCommandContext &context, const QList<KorvexCommandDefinition> &commands);
/// Identity, context, screen, rules, note creation and commands in one prompt.
QString fullSystemPrompt(const KorvexCommandContext &context, const std::optional<QString> &screenDescription,
                         const QList<KorvexCommandDefinition> &commands);
QString fullSystemPrompt(const KorvexCommandContext &context, const QList<KorvexCommandDefinition> &commands);
} // namespace SystemPromptBuilder
