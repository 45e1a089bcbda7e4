/*
 * Maps the agent's working state to the word, colours and pulse flag that an indicator draws. The
 * full status takes its word from the same function that gives the word alone, so the two agree.
 * Nothing is stored, and a new palette needs a new call.
 */
#include "app/sidebar/WorkingStatus.h"

#include "app/suggestions/CardStyle.h"

#include <QPalette>

QString WorkingStatus::textOf(const AgentWorkingState &state)
{
    switch (state.kind) {
    case AgentWorkingState::Kind::idle:
        return {};
    case AgentWorkingState::Kind::thinking:
        return QStringLiteral("Thinking");
    case AgentWorkingState::Kind::streaming:
        return QStringLiteral("Writing");
    case AgentWorkingState::Kind::executingTool:
        if (state.toolName == QStringLiteral("read_document"))
            return QStringLiteral("Reading");
        if (state.toolName == QStringLiteral("apply_edit"))
            return QStringLiteral("Editing");
        if (state.toolName == QStringLiteral("replace_entire_document"))
            return QStringLiteral("Rewriting");
        // Any other tool name gets the general word.
        return QStringLiteral("Working");
    }
    return {};
}

WorkingStatus WorkingStatus::of(const AgentWorkingState &state, const QPalette &palette)
{
    const QColor primary = palette.color(QPalette::WindowText);
    switch (state.kind) {
    case AgentWorkingState::Kind::idle:
        // The indicator tests the outline's alpha and draws no glow for this one.
        return {textOf(state), palette.color(QPalette::PlaceholderText), Qt::transparent, false};
    case AgentWorkingState::Kind::thinking:
    case AgentWorkingState::Kind::streaming:
        return {textOf(state), primary, primary, true};
    case AgentWorkingState::Kind::executingTool:
        // A running tool has a fixed colour, whatever the palette.
        return {textOf(state), CardStyle::orange, CardStyle::orange, true};
    }
    return {};
}
