/*
 * Stores the collaborators of an orchestrator and announces each one only when it really changes,
 * so configuring twice with the same objects emits nothing. Each pointer is stored before its
 * signal, so a slot already reads the new value.
 */
#include "app/agent/OrchestratorService.h"

#include "app/agent/AgentHost.h"
#include "app/llm/GroqService.h"

OrchestratorService::OrchestratorService(QObject *parent) : QObject(parent)
{
}

void OrchestratorService::configure(GroqService *groqService, SubagentService *subagentService, AgentHost *appState)
{
    if (m_groqService != groqService) {
        m_groqService = groqService;
        Q_EMIT groqServiceChanged();
    }
    if (m_subagentService != subagentService) {
        m_subagentService = subagentService;
        Q_EMIT subagentServiceChanged();
    }
    QObject *object = appState ? appState->object() : nullptr;
    // The object is compared as well, because a new host could sit at the address of a destroyed
    // one; m_appStateObject would then be null although m_appState matches.
    if (m_appState != appState || m_appStateObject != object) {
        m_appState = appState;
        m_appStateObject = object;
        Q_EMIT appStateChanged();
    }
}

GroqService *OrchestratorService::groqService() const
{
    return m_groqService;
}

SubagentService *OrchestratorService::subagentService() const
{
    return m_subagentService;
}
