/*
 * Turns a typed query into a decision with the help of a language model, and words the answers
 * that follow from it. resolveIntent() sends the query with the tools on offer, and decide() maps
 * the reply to a command, a read tool whose result comes back through continueWithToolResults(), a
 * conversation for streamConversation(), or a plain search. The methods share the service and
 * configuration set by configure(). Without a service, resolveIntent() falls back to search, while
 * the methods that answer or classify throw. With one, most failures end in a substitute answer,
 * but streamConversation() passes them on.
 */
#include "CommandIntent/IntentEngine.h"

#include "CommandIntent/SystemPromptBuilder.h"
#include "CommandIntent/ToolConverter.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"

#include <QElapsedTimer>
#include <QJsonDocument>

namespace {
void log(const QString &text)
{
    Log::line(QStringLiteral("[IntentEngine] ") + text);
}

QString seconds(const QElapsedTimer &clock)
{
    return QString::number(clock.elapsed() / 1000.0, 'f', 2);
}

// left() counts UTF-16 units, so the number of characters is first turned into an offset; cutting
// at the bare number could split an emoji.
QString firstCharacters(const QString &text, qsizetype count)
{
    return text.left(Graphemes::advance(text, 0, count));
}

QJsonObject message(const char *role, const QJsonValue &content)
{
    return {{QStringLiteral("role"), QLatin1String(role)}, {QStringLiteral("content"), content}};
}

QJsonValue userContent(const QString &query, const std::optional<QString> &image)
{
    // Without a picture the content stays a plain string. A picture must already be the base64
    // text of a JPEG, since it only gets a prefix here.
    if (!image)
        return query;
    const QJsonObject textPart{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), query}};
    const QJsonObject url{{QStringLiteral("url"), QStringLiteral("data:image/jpeg;base64,") + *image}};
    const QJsonObject imagePart{{QStringLiteral("type"), QStringLiteral("image_url")},
                                {QStringLiteral("image_url"), url}};
    return QJsonArray{textPart, imagePart};
}

void logReply(const QJsonObject &reply, const QElapsedTimer &clock)
{
    log(QStringLiteral("Response received [took ") + seconds(clock) + QStringLiteral("s]"));
    log(QStringLiteral("Raw response keys: ") + reply.keys().join(QStringLiteral(", ")));
    const QJsonValue content = reply.value(QLatin1String("content"));
    if (content.isString())
        log(QStringLiteral("Content: ") + firstCharacters(content.toString(), 200));
    if (reply.contains(QLatin1String("tool_calls"))) {
        const QJsonValue calls = reply.value(QLatin1String("tool_calls"));
        const QString description = calls.isArray()
                                        ? QString::fromUtf8(QJsonDocument(calls.toArray()).toJson(QJsonDocument::Compact))
                                        : calls.toVariant().toString();
        log(QStringLiteral("Tool calls present: ") + description);
    }
}

IntentResult decide(const LLMIntentResponse &response)
{
    // A tool call wins over text in the same reply, and only the first call counts. Read tools
    // keep the call's id and raw arguments, as their result goes back to the model; the others end
    // in a command to run.
    if (const std::optional<ParsedToolCall> call = response.firstToolCall()) {
        log(QStringLiteral("Tool call: ") + call->functionName);
        if (IntentEngine::isReadTool(call->functionName))
            return Intent::ExecuteAndContinue{call->functionName, call->arguments, call->id, call->argumentsJson};
        return Intent::ExecuteCommand{call->functionName, call->arguments,
                                      response.reasoning.value_or(QStringLiteral("Action understood"))};
    }
    // The text itself is dropped: the conversational intent carries nothing, so the answer needs a
    // request of its own, as streamConversation() makes.
    if (response.textContent)
        return Intent::Conversational{};
    return Intent::FallbackToSearch{};
}

// Rebuilds the model's earlier turn. The chat format wants a tool message to follow an assistant
// message that holds a call with the same id, so toolMessage() is sent right after this one. The
// arguments are JSON text, hence the string "{}" and not an object.
QJsonObject assistantToolCall(const ToolExecutionResult &result)
{
    const QJsonObject function{{QStringLiteral("name"), result.toolName},
                               {QStringLiteral("arguments"), QStringLiteral("{}")}};
    const QJsonObject call{{QStringLiteral("id"), result.toolCallId},
                           {QStringLiteral("type"), QStringLiteral("function")},
                           {QStringLiteral("function"), function}};
    return {{QStringLiteral("role"), QStringLiteral("assistant")},
            {QStringLiteral("content"), QJsonValue::Null},
            {QStringLiteral("tool_calls"), QJsonArray{call}}};
}

QJsonObject toolMessage(const ToolExecutionResult &result)
{
    return {{QStringLiteral("role"), QStringLiteral("tool")},
            {QStringLiteral("tool_call_id"), result.toolCallId},
            {QStringLiteral("content"), result.result}};
}

// The retrieved text is appended directly, so the heading with its line break has to stay last.
const char *const simpleSynthesisPrompt = "You are Korvex Command, a helpful AI assistant.\n"
                                          "The user asked a question and you retrieved some data to help answer it.\n"
                                          "\n"
                                          "Based on the data below, provide a helpful, concise response to their "
                                          "question.\n"
                                          "Keep your response brief (2-3 sentences) and conversational.\n"
                                          "If the data is incomplete or empty, say so honestly.\n"
                                          "\n"
                                          "RETRIEVED DATA:\n";
} // namespace

IntentEngine::IntentEngine() : IntentEngine(IntentConfiguration::defaultConfiguration(), Limits{}) {}

IntentEngine::IntentEngine(IntentConfiguration configuration, Limits limits)
    : m_configuration(std::move(configuration)), m_limits(limits)
{
}

void IntentEngine::configure(std::shared_ptr<KorvexLLMService> service, IntentConfiguration configuration)
{
    // Requests already running keep the service they started with, as they hold their own pointer
    // to it.
    m_service = std::move(service);
    m_configuration = std::move(configuration);
}

bool IntentEngine::isLLMAvailable() const
{
    // resolveIntent() depends on this; the other requests check only for a service, so they run
    // even with enableLLMIntent off.
    return m_configuration.enableLLMIntent && m_service && m_service->isAvailable();
}

bool IntentEngine::supportsVision() const
{
    return m_service && m_service->supportsVision();
}

QCoro::Task<QJsonObject> IntentEngine::timedChat(QJsonArray messages, std::optional<QJsonArray> tools,
                                                 std::chrono::milliseconds limit)
{
    // The caller must have checked that a service is set. The lambda owns copies of what it needs,
    // and a function is handed over instead of a task because a task would start as soon as it is
    // made.
    std::shared_ptr<KorvexLLMService> service = m_service;
    std::function<QCoro::Task<QJsonObject>()> call = [service, messages, tools] {
        return service->chat(messages, tools);
    };
    co_return co_await withIntentTimeout<QJsonObject>(limit, std::move(call));
}

// The parameters are references into the caller's frame, so the task has to be awaited at once and
// not stored. An error thrown while waiting becomes none, which leaves the choice between a second
// try and a search to resolveIntent().
QCoro::Task<std::optional<QJsonObject>> IntentEngine::requestIntent(const QString &query,
                                                                     const KorvexCommandContext &context,
                                                                     const std::optional<QString> &image,
                                                                     const QList<KorvexCommandDefinition> &tools)
{
    const QJsonArray messages{message("system", SystemPromptBuilder::directModePrompt(context, tools)),
                              message("user", userContent(query, image))};
    try {
        co_return co_await timedChat(messages, ToolConverter::tools(tools), m_limits.intent);
    } catch (...) {
        log(QStringLiteral("Direct query error: ") + errorDescription(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<IntentResult> IntentEngine::resolveIntent(QString query, KorvexCommandContext context,
                                                      std::optional<QString> image,
                                                      QList<KorvexCommandDefinition> tools)
{
    if (!isLLMAvailable()) {
        log(QStringLiteral("LLM not available, falling back to search"));
        co_return Intent::FallbackToSearch{};
    }
    if (query.trimmed().isEmpty()) {
        log(QStringLiteral("Empty query, falling back to search"));
        co_return Intent::FallbackToSearch{};
    }
    QElapsedTimer clock;
    clock.start();
    log(QStringLiteral("Query: \"") + query + QStringLiteral("\" (direct mode)"));
    // A text-only model refuses a picture, so none is sent to it; a refused picture is tried once without.
    if (image && !supportsVision())
        image.reset();
    std::optional<QJsonObject> reply = co_await requestIntent(query, context, image, tools);
    // The cause of the failure is not looked at: a failed request with a picture is repeated
    // without it whatever went wrong, and with the full time limit again. A request without a
    // picture is not repeated.
    if (!reply && image)
        reply = co_await requestIntent(query, context, std::nullopt, tools);
    if (!reply)
        co_return Intent::FallbackToSearch{};
    logReply(*reply, clock);
    co_return decide(parseResponse(*reply));
}

QCoro::Task<QString> IntentEngine::streamConversation(QString query, KorvexCommandContext context,
                                                      QString screenDescription,
                                                      KorvexLLMService::ChunkHandler onChunk)
{
    if (!m_service)
        throw IntentError::llmNotConfigured();
    QElapsedTimer clock;
    clock.start();
    log(QStringLiteral("Path C: Conversational (streaming)"));
    const QJsonArray messages{message("system", SystemPromptBuilder::conversationalPrompt(context, screenDescription)),
                              message("user", query)};
    // The local pointer keeps the service alive while it streams, even if configure() replaces it
    // meanwhile. No time limit is set here, unlike in the other requests.
    std::shared_ptr<KorvexLLMService> service = m_service;
    const QString text = co_await service->streamChat(messages, std::move(onChunk));
    log(QStringLiteral("Streaming completed [took ") + seconds(clock) + QStringLiteral("s]"));
    co_return text;
}

QCoro::Task<QString> IntentEngine::continueWithToolResults(QString query, KorvexCommandContext,
                                                           QList<ToolExecutionResult> results,
                                                           QList<KorvexCommandDefinition>)
{
    if (!m_service)
        throw IntentError::llmNotConfigured();
    if (results.isEmpty())
        co_return QStringLiteral("No tool results to process.");
    // One result is answered, in line with decide(), which takes one tool call from a reply.
    const ToolExecutionResult result = results.first();
    QElapsedTimer clock;
    clock.start();
    log(QStringLiteral("Continuing with tool results (agentic loop)"));
    log(QStringLiteral("Tool: ") + result.toolName + QStringLiteral(", ID: ") + result.toolCallId);
    log(QStringLiteral("Result length: ") + QString::number(Graphemes::count(result.result)) + QStringLiteral(" chars"));
    // Services without image support are not sent tool messages; they get the data inside the
    // system prompt instead.
    if (!m_service->supportsVision())
        co_return co_await synthesizeSimply(query, result.result);
    const QJsonArray messages{message("system", SystemPromptBuilder::synthesisPrompt()), message("user", query),
                              assistantToolCall(result), toolMessage(result)};
    std::shared_ptr<KorvexLLMService> service = m_service;
    std::function<QCoro::Task<QString>()> stream = [service, messages] {
        return service->streamChat(messages, [](const QString &) {});
    };
    // Three outcomes are kept apart: none means the request failed and the simpler prompt is
    // tried, an empty text gives a fixed sentence, and anything else is the answer. The second try
    // stands after the handler because co_await is not allowed inside a catch block.
    std::optional<QString> text;
    try {
        text = co_await withIntentTimeout<QString>(m_limits.synthesis, std::move(stream));
        log(QStringLiteral("Synthesis completed [took ") + seconds(clock) + QStringLiteral("s]"));
    } catch (...) {
        log(QStringLiteral("Streaming synthesis failed: ") + errorDescription(std::current_exception()));
    }
    if (!text)
        co_return co_await synthesizeSimply(query, result.result);
    if (text->isEmpty())
        co_return QStringLiteral("I found your documents but couldn't generate a summary.");
    co_return *text;
}

// Puts the data into the prompt itself, so no tool messages are needed. As the last resort it
// answers a failed request with an excerpt of the raw data in place of an error.
QCoro::Task<QString> IntentEngine::synthesizeSimply(QString query, QString resultText)
{
    if (!m_service)
        throw IntentError::llmNotConfigured();
    const QString trimmed = resultText.trimmed();
    // So short a result is answered without the model. "No documents found" has 18 characters and
    // gives the first sentence; "(empty)" has 7 and gives the second. The comparison respects
    // case, and a notice of 20 characters or more goes on to the model.
    if (Graphemes::count(trimmed) < 20) {
        if (trimmed.contains(QLatin1String("not found")) || trimmed.contains(QLatin1String("No documents")))
            co_return QStringLiteral("I couldn't find any documents matching your query. Try creating a note first!");
        co_return QStringLiteral("I found a reference but the document content seems to be empty.");
    }
    const QJsonArray messages{message("system", QString::fromUtf8(simpleSynthesisPrompt) + resultText),
                              message("user", query)};
    std::optional<QJsonObject> reply;
    try {
        reply = co_await timedChat(messages, std::nullopt, m_limits.synthesis);
    } catch (...) {
        log(QStringLiteral("Simple synthesis also failed: ") + errorDescription(std::current_exception()));
    }
    if (!reply)
        co_return QStringLiteral("Here's what I found: ") + firstCharacters(trimmed, 500);
    // A reply without text, such as one with only a tool call, ends in the shorter excerpt below.
    if (const std::optional<QString> text = parseResponse(*reply).textContent)
        co_return *text;
    co_return QStringLiteral("I found some documents but couldn't summarize them. The data retrieved was: ") +
        firstCharacters(trimmed, 200);
}

QCoro::Task<QueryType> IntentEngine::classifyQuery(QString query)
{
    if (!m_service)
        throw IntentError::llmNotConfigured();
    QElapsedTimer clock;
    clock.start();
    log(QStringLiteral("Classifying query: \"") + query + QLatin1Char('"'));
    std::shared_ptr<KorvexLLMService> service = m_service;
    std::function<QCoro::Task<QueryClassification>()> classify = [service, query] {
        return service->classifyQuery(query);
    };
    try {
        const QueryClassification result =
            co_await withIntentTimeout<QueryClassification>(m_limits.classification, std::move(classify));
        log(QStringLiteral("Classification: ") + queryTypeRawValue(result.type) + QStringLiteral(" (confidence: ") +
            QString::number(result.confidence, 'f', 2) + QStringLiteral(") [took ") + seconds(clock) +
            QStringLiteral("s]"));
        // The confidence is only logged; a type with low confidence is returned just the same.
        co_return result.type;
    } catch (...) {
        log(QStringLiteral("Classification failed: ") + errorDescription(std::current_exception()) +
            QStringLiteral(", using heuristics"));
    }
    // Reached only after a failed request, so once a service is set the caller gets a type even
    // when the model gives none.
    co_return heuristicClassification(query);
}
