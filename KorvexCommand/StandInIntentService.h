#pragma once

#include "KorvexCommandKit/IntentService.h"
#include "platform/Error.h"

/// Answers every request as a conversation with the language model until the intent engine, which picks
/// tools, takes its place: availability and vision as the engine would tell them, no tool ever chosen.
class StandInIntentService : public IntentService
{
public:
    void configure(std::shared_ptr<KorvexLLMService> service, IntentConfiguration configuration) override;
    bool isLLMAvailable() const override;
    bool supportsVision() const override;
    /// Conversational when a model is usable; fallbackToSearch otherwise.
    QCoro::Task<IntentResult> resolveIntent(QString query, KorvexCommandContext context, std::optional<QString> image,
                                            QList<KorvexCommandDefinition> tools) override;
    QCoro::Task<QString> streamConversation(QString query, KorvexCommandContext context, QString screenDescription,
                                            KorvexLLMService::ChunkHandler onChunk) override;
    /// The tool call and its result sent back to the model, its streamed answer returned.
    QCoro::Task<QString> continueWithToolResults(QString query, KorvexCommandContext context,
                                                 QList<ToolExecutionResult> results,
                                                 QList<KorvexCommandDefinition> tools) override;

private:
    std::shared_ptr<KorvexLLMService> m_service;
    IntentConfiguration m_configuration;
};

/// Why the intent service cannot answer.
class IntentError : public FolivoError
{
public:
    using FolivoError::FolivoError;
};
