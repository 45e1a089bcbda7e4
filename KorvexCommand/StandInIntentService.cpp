/*
 * Passes requests to a configured language model as plain chat messages. configure sets the
 * service and settings the other methods depend on; before it, no model is available,
 * resolveIntent falls back to search, and the two chat methods throw IntentError. resolveIntent
 * only decides between conversation and search, streamConversation produces the answer, and
 * continueWithToolResults replays finished tool calls for a further answer. Both chat methods
 * start from the same system prompt followed by the user's query.
 */
#include "KorvexCommand/StandInIntentService.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {
QJsonObject message(const char *role, const QString &content)
{
    return {{QStringLiteral("role"), QLatin1String(role)}, {QStringLiteral("content"), content}};
}

QString systemPrompt(const KorvexCommandContext &context, const QString &screenDescription)
{
    QString prompt = QStringLiteral("You are Folivo's command bar assistant. Answer briefly and helpfully.");
    // Each optional part adds its label and value only when set. A value that is set but empty
    // still adds its label.
    if (context.activeAppName)
        prompt += QStringLiteral("\nThe user is working in: ") + *context.activeAppName;
    if (context.selectedText)
        prompt += QStringLiteral("\nContext:\n") + *context.selectedText;
    if (context.clipboardText)
        prompt += QStringLiteral("\nClipboard:\n") + *context.clipboardText;
    // A plain string has no unset state, so empty means no description; continueWithToolResults
    // passes an empty one to leave this part out.
    if (!screenDescription.isEmpty())
        prompt += QStringLiteral("\nThe screen shows: ") + screenDescription;
    return prompt;
}
} // namespace

void StandInIntentService::configure(std::shared_ptr<KorvexLLMService> service, IntentConfiguration configuration)
{
    m_service = std::move(service);
    m_configuration = std::move(configuration);
}

bool StandInIntentService::isLLMAvailable() const
{
    // The null check must come before the call through m_service, which is empty until configure
    // supplies a service.
    return m_configuration.enableLLMIntent && m_service && m_service->isAvailable();
}

bool StandInIntentService::supportsVision() const
{
    // Does not consult enableLLMIntent, so vision can be reported while isLLMAvailable is false.
    return m_service && m_service->supportsVision();
}

QCoro::Task<IntentResult> StandInIntentService::resolveIntent(QString query, KorvexCommandContext,
                                                              std::optional<QString>, QList<KorvexCommandDefinition>)
{
    // A query of nothing but whitespace goes to search even when a model is available.
    if (!isLLMAvailable() || query.trimmed().isEmpty())
        co_return Intent::FallbackToSearch{};
    co_return Intent::Conversational{};
}

QCoro::Task<QString> StandInIntentService::streamConversation(QString query, KorvexCommandContext context,
                                                              QString screenDescription,
                                                              KorvexLLMService::ChunkHandler onChunk)
{
    // Thrown inside a coroutine, so the caller meets it on co_await.
    if (!m_service)
        throw IntentError(QStringLiteral("No language model is set."));
    const QJsonArray messages{message("system", systemPrompt(context, screenDescription)), message("user", query)};
    co_return co_await m_service->streamChat(messages, std::move(onChunk));
}

QCoro::Task<QString> StandInIntentService::continueWithToolResults(QString query, KorvexCommandContext context,
                                                                   QList<ToolExecutionResult> results,
                                                                   QList<KorvexCommandDefinition>)
{
    if (!m_service)
        throw IntentError(QStringLiteral("No language model is set."));
    // Answers without calling the model.
    if (results.isEmpty())
        co_return QStringLiteral("No tool results to process.");
    QJsonArray messages{message("system", systemPrompt(context, QString())), message("user", query)};
    // Each result becomes two messages, the assistant's call and then the tool's reply. The reply
    // must follow its call and carry the same id, which is how the model pairs them. Two results
    // make six messages, counting the system and user ones.
    for (const ToolExecutionResult &result : results) {
        // "arguments" is a text holding JSON, not a nested object; here it is an empty object.
        const QJsonObject function{{QStringLiteral("name"), result.toolName},
                                   {QStringLiteral("arguments"), QStringLiteral("{}")}};
        const QJsonObject call{{QStringLiteral("id"), result.toolCallId},
                               {QStringLiteral("type"), QStringLiteral("function")},
                               {QStringLiteral("function"), function}};
        messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                    {QStringLiteral("content"), QJsonValue::Null},
                                    {QStringLiteral("tool_calls"), QJsonArray{call}}});
        messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("tool")},
                                    {QStringLiteral("tool_call_id"), result.toolCallId},
                                    {QStringLiteral("content"), result.result}});
    }
    // The empty chunk handler means no pieces are passed on; the answer arrives only as the return
    // value.
    co_return co_await m_service->streamChat(messages, {});
}
