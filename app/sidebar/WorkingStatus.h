#pragma once

#include "app/agent/AgentWorkingState.h"

#include <QColor>
#include <QString>

class QPalette;

/// How the thinking indicator shows a working state: its word, the colour of its dots and of its outline, and
/// whether it pulses.
struct WorkingStatus
{
    QString text;
    QColor dots;
    /// Transparent while idle.
    QColor outline;
    bool pulses = false;

    /// The status of the state in the palette's colours: "Thinking", "Writing", or for a running tool
    /// "Reading", "Editing", "Rewriting" or "Working"; empty while idle.
    static WorkingStatus of(const AgentWorkingState &state, const QPalette &palette);
    /// The word alone.
    static QString textOf(const AgentWorkingState &state);
};
