#include "app/agent/AgentHost.h"
#include "app/agent/AgentService.h"

namespace {
const QString notConfigured = QStringLiteral("Error: Service not configured");
} // namespace

QCoro::Task<QString> AgentService::listContextDirectory(QString, AgentHost &)
{
    co_return notConfigured;
}

QCoro::Task<QString> AgentService::readContextNode(QString, AgentHost &)
{
    co_return notConfigured;
}

QCoro::Task<QString> AgentService::searchContext(QString, QString, AgentHost &)
{
    co_return notConfigured;
}

QCoro::Task<QString> AgentService::findRelatedContext(QString, AgentHost &)
{
    co_return notConfigured;
}

QString AgentService::searchDocuments(const QJsonObject &, AgentHost &)
{
    return notConfigured;
}

QCoro::Task<QString> AgentService::webSearch(QJsonObject, AgentHost &)
{
    co_return notConfigured;
}
