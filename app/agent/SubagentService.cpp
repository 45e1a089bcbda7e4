#include "app/agent/SubagentService.h"

QList<SubagentType> allSubagentTypes()
{
    return {SubagentType::contextExplorer, SubagentType::writingAgent, SubagentType::quickSummarizer};
}

QString rawValue(SubagentType type)
{
    switch (type) {
    case SubagentType::contextExplorer:
        return QStringLiteral("context_explorer");
    case SubagentType::writingAgent:
        return QStringLiteral("writing_agent");
    case SubagentType::quickSummarizer:
        return QStringLiteral("quick_summarizer");
    }
    return {};
}

std::optional<SubagentType> subagentTypeFromRawValue(const QString &text)
{
    for (SubagentType type : allSubagentTypes()) {
        if (rawValue(type) == text)
            return type;
    }
    return std::nullopt;
}

QString displayName(SubagentType type)
{
    switch (type) {
    case SubagentType::contextExplorer:
        return QStringLiteral("Context Explorer");
    case SubagentType::writingAgent:
        return QStringLiteral("Writing Agent");
    case SubagentType::quickSummarizer:
        return QStringLiteral("Quick Summarizer");
    }
    return {};
}

QString model(SubagentType type)
{
    switch (type) {
    case SubagentType::contextExplorer:
        return QStringLiteral("openai/gpt-oss-20b");
    case SubagentType::writingAgent:
        return QStringLiteral("moonshotai/kimi-k2-instruct-0905");
    case SubagentType::quickSummarizer:
        return QStringLiteral("llama-3.1-8b-instant");
    }
    return {};
}

SubagentService::SubagentService(QObject *parent) : QObject(parent)
{
}

void SubagentService::configure(GroqService *, ConvexService *, AgentHost *)
{
}

QCoro::Task<SubagentResult> SubagentService::spawn(SubagentType type, QString task, std::optional<QString>)
{
    co_return SubagentResult{QUuid::createUuid(), type, task, QStringLiteral("Error: Service not configured"), false,
                             QDateTime::currentDateTimeUtc(), {}};
}

QCoro::Task<std::optional<SubagentResult>> SubagentService::requestMoreDepth(QUuid, QString)
{
    co_return std::nullopt;
}
