#pragma once

#include "CommandIntent/IntentTimeout.h"
#include "KorvexCommandKit/IntentService.h"
#include "KorvexCommandKit/LLMIntentResponse.h"

#include <chrono>

/// Decides what one natural-language request means with one tool-calling model request, and writes the
/// answers that need no command: a streamed conversation and a summary of a read tool's result. Keeps no
/// state between requests but the service and the settings.
class IntentEngine : public IntentService
{
public:
    /// The time limits of the model requests; tests shorten them.
    struct Limits
    {
        std::chrono::milliseconds intent{20000};
        std::chrono::milliseconds synthesis{10000};
        std::chrono::milliseconds classification{5000};
    };

    /// The default configuration and limits, no service.
    IntentEngine();
    IntentEngine(IntentConfiguration configuration, Limits limits);

    void configure(std::shared_ptr<KorvexLLMService> service, IntentConfiguration configuration) override;
    bool isLLMAvailable() const override;
    bool supportsVision() const override;
    QCoro::Task<IntentResult> resolveIntent(QString query, KorvexCommandContext context, std::optional<QString> image,
                                            QList<KorvexCommandDefinition> tools) override;
    /// Fails with IntentError llmNotConfigured without a service; the service's own error passes through.
    QCoro::Task<QString> streamConversation(QString query, KorvexCommandContext context, QString screenDescription,
                                            KorvexLLMService::ChunkHandler onChunk) override;
    /// The first result sent back as the answer to its tool call; never fails but without a service.
    QCoro::Task<QString> continueWithToolResults(QString query, KorvexCommandContext context,
                                                 QList<ToolExecutionResult> results,
                                                 QList<KorvexCommandDefinition> tools) override;
    /// One request without tools over the result text; short results are answered without a request.
    QCoro::Task<QString> synthesizeSimply(QString query, QString resultText);
    /// The model's classification within its limit, else the word lists.
    QCoro::Task<QueryType> classifyQuery(QString query);

    static QueryType heuristicClassification(const QString &query);
    /// Tool calls, text and the reasoning argument of a chat reply.
    static LLMIntentResponse parseResponse(const QJsonObject &reply);
    /// Whether the command reads data whose result goes back to the model.
    static bool isReadTool(const QString &name);

private:
    QCoro::Task<QJsonObject> timedChat(QJsonArray messages, std::optional<QJsonArray> tools,
                                       std::chrono::milliseconds limit);
    QCoro::Task<std::optional<QJsonObject>> requestIntent(const QString &query, const KorvexCommandContext &context,
                                                          const std::optional<QString> &image,
                                                          const QList<KorvexCommandDefinition> &tools);

    std::shared_ptr<KorvexLLMService> m_service;
    IntentConfiguration m_configuration;
    Limits m_limits;
};
