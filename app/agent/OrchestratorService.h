#pragma once

#include "Models/AgentMessage.h"
#include "app/agent/AgentWorkingState.h"
#include "app/agent/SubagentService.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

class AgentHost;
class GroqService;

/// The state of a conversation that hands work to subagents: its messages, whether it thinks, what it does and
/// which subagents it runs, with its three collaborators held weakly. Nothing reads or changes the conversation
/// yet; the application state builds and configures the one instance. Main thread only.
class OrchestratorService : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("app/llm/GroqService.h")
    Q_PROPERTY(QList<AgentMessage> messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(bool isThinking READ isThinking NOTIFY isThinkingChanged)
    Q_PROPERTY(AgentWorkingState workingState READ workingState NOTIFY workingStateChanged)
    Q_PROPERTY(GroqService *groqService READ groqService NOTIFY groqServiceChanged)
    Q_PROPERTY(SubagentService *subagentService READ subagentService NOTIFY subagentServiceChanged)

public:
    explicit OrchestratorService(QObject *parent = nullptr);

    /// Stores the three collaborators, held weakly; the host's object watches the application state.
    void configure(GroqService *groqService, SubagentService *subagentService, AgentHost *appState);

    const QList<AgentMessage> &messages() const { return m_messages; }
    bool isThinking() const { return m_isThinking; }
    const AgentWorkingState &workingState() const { return m_workingState; }
    GroqService *groqService() const;
    SubagentService *subagentService() const;
    /// The application state while it lives.
    AgentHost *appState() const { return m_appStateObject ? m_appState : nullptr; }
    const QHash<QUuid, SubagentType> &activeSubagents() const { return m_activeSubagents; }

Q_SIGNALS:
    void messagesChanged();
    void isThinkingChanged();
    void workingStateChanged();
    void groqServiceChanged();
    void subagentServiceChanged();
    void appStateChanged();

private:
    QList<AgentMessage> m_messages;
    bool m_isThinking = false;
    AgentWorkingState m_workingState;
    QPointer<GroqService> m_groqService;
    QPointer<SubagentService> m_subagentService;
    AgentHost *m_appState = nullptr;
    QPointer<QObject> m_appStateObject;
    QHash<QUuid, SubagentType> m_activeSubagents;
};
