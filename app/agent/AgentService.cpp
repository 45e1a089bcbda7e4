#include "app/agent/AgentService.h"

#include "app/agent/AgentHost.h"
#include "app/agent/SubagentService.h"

struct AgentService::Run
{
    bool cancelled = false;
};

AgentService::AgentService(AgentHost &host, QObject *parent)
    : QObject(parent), m_host(&host), m_hostObject(host.object())
{
}

AgentService::~AgentService() = default;

AgentHost *AgentService::host() const
{
    return m_hostObject ? m_host : nullptr;
}

void AgentService::setActiveDocumentId(const std::optional<QUuid> &id)
{
    if (m_activeDocumentId == id)
        return;
    m_activeDocumentId = id;
    Q_EMIT activeDocumentIdChanged();
}

QCoro::Task<void> AgentService::sendMessage(QString, std::optional<QList<AgentAttachment>>)
{
    co_return;
}

QCoro::Task<QString> AgentService::loadSystemPrompt()
{
    co_return QString();
}

void AgentService::resetWorkingState()
{
}

void AgentService::clearConversation()
{
}

QCoro::Task<QString> AgentService::executeTool(QString name, QJsonObject)
{
    co_return QStringLiteral("Error: Unknown tool ") + name;
}

QString AgentService::formatSubagentResult(const SubagentResult &, SubagentType, const QString &)
{
    return {};
}

QString AgentService::formatDocumentListing(const DocumentSearchService::SearchResult &, const DateFormatter &)
{
    return {};
}

void AgentService::proposeDiff(const DocumentDiff &)
{
}

void AgentService::createCheckpoint(const QUuid &, const QString &, const QString &, const QString &)
{
}

QList<DocumentCheckpoint> AgentService::checkpointsForDocument(const QUuid &) const
{
    return {};
}

void AgentService::restoreCheckpoint(const DocumentCheckpoint &)
{
}

void AgentService::setActiveDocument(const std::optional<QUuid> &id)
{
    setActiveDocumentId(id);
}

void AgentService::syncPendingDiffsToEditor()
{
}

void AgentService::connectInlineDiffManager()
{
}

void AgentService::applyAcceptedDiff(const DocumentDiff &, const QString &)
{
}

void AgentService::removeRejectedDiff(const DocumentDiff &)
{
}

void AgentService::acceptDiff(const DocumentDiff &)
{
}

void AgentService::rejectPendingDiff(const QUuid &)
{
}
