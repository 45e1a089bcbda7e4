#pragma once

#include "KorvexCommandKit/KorvexLLMService.h"

class GroqService;

/// The command bar's language-model service, lent by the application's gateway:
/// the command bar then uses the same backend functions, sign-in token and
/// quota errors as the rest of the application. Every operation continues on
/// the main thread, where the gateway runs; failures reach the caller
/// unchanged.
class GroqLLMAdapter : public KorvexLLMService
{
public:
    /// The gateway must outlive the adapter.
    explicit GroqLLMAdapter(GroqService &groqService);

    /// The gateway's chat with the tools as given and its default model.
    QCoro::Task<QJsonObject> chat(QJsonArray messages, std::optional<QJsonArray> tools) override;
    /// The gateway's streamed chat with its default model; onChunk gets the text
    /// accumulated so far.
    QCoro::Task<QString> streamChat(QJsonArray messages, ChunkHandler onChunk) override;
    /// Always true: a request without a signed-in user fails when it is made.
    bool isAvailable() const override;
    /// Whether the gateway's default chat model takes images.
    bool supportsVision() const override;
    /// The gateway's classification, its type text mapped by queryTypeFor.
    QCoro::Task<QueryClassification> classifyQuery(QString query) override;

    /// "simple_action" and "document_query" (exactly, letter case included) name
    /// their types; any other text is conversational.
    static QueryType queryTypeFor(const QString &typeText);

private:
    GroqService &m_groqService;
};
