#include "app/llm/GroqLLMAdapter.h"

#include "app/llm/GroqService.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <coroutine>

namespace {
/// Continues the awaiting coroutine on the main thread; at once when it already
/// runs there.
struct OnMainThread
{
    bool await_ready() const { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const {}
};
} // namespace

GroqLLMAdapter::GroqLLMAdapter(GroqService &groqService) : m_groqService(groqService)
{
}

QCoro::Task<QJsonObject> GroqLLMAdapter::chat(QJsonArray messages, std::optional<QJsonArray> tools)
{
    co_await OnMainThread();
    co_return co_await m_groqService.chat(std::move(messages), std::move(tools), std::nullopt);
}

QCoro::Task<QString> GroqLLMAdapter::streamChat(QJsonArray messages, ChunkHandler onChunk)
{
    co_await OnMainThread();
    co_return co_await m_groqService.streamChat(std::move(messages), std::nullopt, std::move(onChunk));
}

bool GroqLLMAdapter::isAvailable() const
{
    return true;
}

bool GroqLLMAdapter::supportsVision() const
{
    return GroqService::modelSupportsVision(GroqService::defaultChatModel);
}

QCoro::Task<QueryClassification> GroqLLMAdapter::classifyQuery(QString query)
{
    co_await OnMainThread();
    const GroqService::Classification result = co_await m_groqService.classifyQuery(std::move(query));
    co_return QueryClassification{queryTypeFor(result.type), result.confidence};
}

QueryType GroqLLMAdapter::queryTypeFor(const QString &typeText)
{
    if (typeText == QLatin1String("simple_action"))
        return QueryType::simpleAction;
    if (typeText == QLatin1String("document_query"))
        return QueryType::documentQuery;
    return QueryType::conversational;
}
