/*
 * Gives services that implement only chat a streaming and a classifying answer; content that is
 * missing or not a string becomes empty text.
 */
#include "KorvexCommandKit/KorvexLLMService.h"

QCoro::Task<QString> KorvexLLMService::streamChat(QJsonArray messages, ChunkHandler onChunk)
{
    const QJsonObject reply = co_await chat(std::move(messages), std::nullopt);
    const QString text = reply.value(QLatin1String("content")).toString();
    if (onChunk)
        onChunk(text);
    co_return text;
}

QCoro::Task<QueryClassification> KorvexLLMService::classifyQuery(QString query)
{
    co_return classifyQueryHeuristically(query);
}
