/*
 * Passes the command bar's requests on to the gateway. Each coroutine first moves to the main
 * thread, then calls the gateway and hands back its result; the chat calls choose the model from
 * the message contents in between. Exceptions are not caught here, so they travel through the
 * co_await to the caller.
 */
#include "app/llm/GroqLLMAdapter.h"

#include "app/llm/GroqService.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <coroutine>

namespace {
/// Continues the awaiting coroutine on the main thread; at once when it already
/// runs there.
struct OnMainThread
{
    // When true, the coroutine goes on without being suspended, so a call from the main thread
    // needs no trip through the event loop.
    bool await_ready() const { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
    void await_suspend(std::coroutine_handle<> waiting) const
    {
        // The queued call resumes the coroutine from the main thread's event loop, so nothing
        // continues until that loop runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const {}
};
} // namespace

GroqLLMAdapter::GroqLLMAdapter(GroqService &groqService, const UserDefaults &defaults)
    : m_groqService(groqService)
    , m_defaults(defaults)
{
}

QCoro::Task<QJsonObject> GroqLLMAdapter::chat(QJsonArray messages, std::optional<QJsonArray> tools)
{
    co_await OnMainThread();
    // The model is chosen before the messages are moved into the gateway call, which may leave the
    // array empty.
    const std::optional<QString> model = modelFor(messages);
    co_return co_await m_groqService.chat(std::move(messages), std::move(tools), model);
}

QCoro::Task<QString> GroqLLMAdapter::streamChat(QJsonArray messages, ChunkHandler onChunk)
{
    co_await OnMainThread();
    const std::optional<QString> model = modelFor(messages);
    co_return co_await m_groqService.streamChat(std::move(messages), model, std::move(onChunk));
}

bool GroqLLMAdapter::isAvailable() const
{
    return true;
}

bool GroqLLMAdapter::supportsVision() const
{
    return m_defaults.boolValue(visionSetting, true);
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

std::optional<QString> GroqLLMAdapter::modelFor(const QJsonArray &messages)
{
    for (const QJsonValue &message : messages) {
        // Content that is plain text turns into an empty array here and is passed over. One
        // picture in an early message is enough to choose the vision model for the whole
        // conversation.
        for (const QJsonValue &part : message[QLatin1String("content")].toArray()) {
            if (part[QLatin1String("type")] == QLatin1String("image_url"))
                return GroqService::visionModel;
        }
    }
    return std::nullopt;
}
