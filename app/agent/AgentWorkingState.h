#pragma once

#include <QMetaType>
#include <QString>

/// What the writing agent is doing, as the sidebar's status line shows it.
struct AgentWorkingState
{
    enum class Kind { idle, thinking, streaming, executingTool };

    Kind kind = Kind::idle;
    /// The tool being run; empty unless kind is executingTool.
    QString toolName;

    static AgentWorkingState idle() { return {}; }
    static AgentWorkingState thinking() { return {Kind::thinking, {}}; }
    static AgentWorkingState streaming() { return {Kind::streaming, {}}; }
    static AgentWorkingState executingTool(const QString &name) { return {Kind::executingTool, name}; }

    friend bool operator==(const AgentWorkingState &, const AgentWorkingState &) = default;
};

Q_DECLARE_METATYPE(AgentWorkingState)
