/*
 * Runs model requests as named backend actions. A request method first requires the backend
 * service, then packs its arguments, passes them to runAction, which logs in and calls the action,
 * and decodes the JSON reply. Failures from either the call or the decoding go through
 * mapRateLimitError, so callers see a quota refusal as one kind of error wherever it arose.
 * Searches also post progress texts through the event loop, independently of the awaited result.
 */
#include "app/llm/GroqService.h"

#include "app/backend/ConvexArguments.h"
#include "app/backend/ConvexService.h"
#include "app/backend/JsonFields.h"
#include "app/llm/GroqError.h"
#include "app/llm/GroqResponses.h"
#include "app/llm/TextCuts.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QMetaObject>
#include <QNetworkAccessManager>

namespace {
const QString inlineEditFunction = QStringLiteral("llm:inlineEdit");
const QString completionFunction = QStringLiteral("llm:completion");
const QString chatFunction = QStringLiteral("llm:chat");
const QString classifyFunction = QStringLiteral("llm:classify");
const QString searchFunction = QStringLiteral("llm:agenticDocumentSearch");

/// Hands the text to the handler in a later turn of the main thread's event
/// loop.
void postProgress(const GroqService::ProgressHandler &onProgress, const QString &message)
{
    // An empty std::function would throw when called, and that would happen later inside the event
    // loop, where the request could not catch it.
    if (!onProgress)
        return;
    // The lambda holds copies of the handler and the text, because the posting coroutine may have
    // finished by the time it runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [onProgress, message] { onProgress(message); }, Qt::QueuedConnection);
}

/// Runs the action on the client of the backend service's current mode, logged
/// in first unless it logged in within the last minute; a failure comes back
/// through the rate-limit mapping.
QCoro::Task<QJsonValue> runAction(GatewayPointer convex, QString name, ConvexArguments args)
{
    try {
        co_await convex->ensureAuthenticated();
        // Tested again because the service can go away while the login is awaited; the check made
        // before the call no longer holds here.
        if (!convex)
            throw GroqError::notConfigured();
        // Picked only after the login, so the action uses the mode that is current then. The
        // shared pointer keeps this client alive until the action ends.
        const std::shared_ptr<BackendClient> client = convex->activeClient();
        // Awaiting here rather than handing the task on keeps a failure of the action inside this
        // try block, where it can be mapped.
        co_return co_await client->action(name, convexEncodableArgs(args));
    } catch (...) {
        std::rethrow_exception(GroqService::mapRateLimitError(std::current_exception()));
    }
}

/// The backend service, or GroqError notConfigured.
GatewayPointer requireService(const GatewayPointer &convex)
{
    if (!convex)
        throw GroqError::notConfigured();
    return convex;
}

void insertIfNotEmpty(ConvexArguments &args, const QString &key, const std::optional<QString> &value)
{
    // Absent and empty texts are treated alike: the key is left out altogether.
    if (value && !value->isEmpty())
        args.insert(key, *value);
}

/// The decoded reply; a reply of another shape fails as the backend client's
/// decoding error does, through the rate-limit mapping like any other failure.
template <typename Decode>
auto decoded(Decode decode) -> decltype(decode())
{
    try {
        // The decoder comes in as a callable so that it runs, and throws, inside this try block;
        // an already decoded argument would have thrown before the function was entered.
        return decode();
    } catch (...) {
        std::rethrow_exception(GroqService::mapRateLimitError(std::current_exception()));
    }
}

QString compactJson(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Rebuilds the message from the decoded reply. A missing part gives no key, while a present but
// empty list of calls still gives an empty "tool_calls" array.
QJsonObject assistantMessage(const Groq::ChatResponse &reply)
{
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}};
    if (reply.content)
        message.insert(QStringLiteral("content"), *reply.content);
    if (reply.toolCalls) {
        QJsonArray calls;
        for (const ToolCall &call : *reply.toolCalls)
            calls.append(call.toJson());
        message.insert(QStringLiteral("tool_calls"), calls);
    }
    return message;
}

double secondsSince(const QDateTime &start)
{
    // The conversion to double comes before the division, so fractions survive: 1530 ms gives
    // 1.53.
    return double(start.msecsTo(Clock::current().now())) / 1000;
}

QString foundText(qsizetype count)
{
    // Only a count of exactly 1 is singular: "Found 0 documents", "Found 1 document", "Found 2
    // documents".
    return QStringLiteral("Found %1 document%2").arg(count).arg(count == 1 ? "" : "s");
}
} // namespace

GroqService::AgenticSearchResultResponse GroqService::AgenticSearchResultResponse::fromJson(const QJsonValue &json)
{
    const JsonFields fields(json, "AgenticSearchResultResponse");
    return {fields.required<QString>("documentId"), fields.required<QString>("reason"),
            fields.required<double>("confidence")};
}

GroqService::GroqService(QObject *parent) : QObject(parent)
{
}

GroqService::~GroqService() = default;

ConvexService *GroqService::convexService() const
{
    return m_convexService;
}

void GroqService::setConvexService(ConvexService *service)
{
    // Setting the same service again emits nothing, so bindings on the property are not evaluated
    // needlessly.
    if (m_convexService == service)
        return;
    m_convexService = service;
    Q_EMIT convexServiceChanged();
}

QUrl GroqService::siteUrl() const
{
    return m_siteUrl;
}

void GroqService::setSiteUrl(const QUrl &url)
{
    m_siteUrl = url;
}

void GroqService::setTokenSource(TokenSource source)
{
    m_tokenSource = std::move(source);
}

void GroqService::setSsoTokenGetter(std::function<QCoro::Task<std::optional<QString>>()> getter)
{
    m_ssoTokenGetter = std::move(getter);
}

bool GroqService::modelSupportsVision(const QString &model)
{
    // Names must match exactly, including case; a model not listed counts as text-only.
    // visionModel is in the list, defaultChatModel is not.
    static const QStringList visionModels{QStringLiteral("meta-llama/llama-4-scout-17b-16e-instruct"),
                                          QStringLiteral("meta-llama/llama-4-maverick-17b-128e-instruct")};
    return visionModels.contains(model);
}

QNetworkAccessManager &GroqService::network()
{
    // Created on first use and then shared by later requests; as a child of this object it is
    // deleted along with it.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return *m_network;
}

QCoro::Task<QString> GroqService::inlineEdit(QString text, QString instruction, std::optional<QString> documentContext)
{
    // The request keeps its own copy of the pointer, so a setConvexService call during an await
    // does not redirect a request already under way.
    const GatewayPointer convex = requireService(m_convexService);
    ConvexArguments args{{QStringLiteral("text"), text},
                         {QStringLiteral("instruction"), instruction},
                         {QStringLiteral("model"), fastModel}};
    insertIfNotEmpty(args, QStringLiteral("documentContext"), documentContext);
    const QJsonValue reply = co_await runAction(convex, inlineEditFunction, args);
    co_return decoded([&] { return decodeValue<QString>(reply); });
}

QCoro::Task<QString> GroqService::generateCompletion(QString textBefore, std::optional<QString> textAfter,
                                                     std::optional<QString> userContext)
{
    const GatewayPointer convex = requireService(m_convexService);
    ConvexArguments args{{QStringLiteral("textBefore"), textBefore}, {QStringLiteral("model"), fastModel}};
    // Handled apart from insertIfNotEmpty because this text is also cut: of 350 characters after
    // the cursor, the first 200 are sent. textBefore goes out whole.
    if (textAfter && !textAfter->isEmpty())
        args.insert(QStringLiteral("textAfter"), TextCuts::first(*textAfter, completionTextAfterLength));
    insertIfNotEmpty(args, QStringLiteral("userContext"), userContext);
    const QJsonValue reply = co_await runAction(convex, completionFunction, args);
    co_return decoded([&] { return decodeValue<QString>(reply); });
}

QCoro::Task<QJsonObject> GroqService::chat(QJsonArray messages, std::optional<QJsonArray> tools,
                                           std::optional<QString> model)
{
    const GatewayPointer convex = requireService(m_convexService);
    // Only an absent model falls back to the default; an empty name is passed on as given.
    const QString chosenModel = model.value_or(defaultChatModel);
    Log::line(QStringLiteral("[GroqService] Using model: ") + chosenModel);
    // Qt writes JSON text as UTF-8 from valid strings, so the text always reads
    // back.
    ConvexArguments args{{QStringLiteral("messages"), compactJson(messages)}, {QStringLiteral("model"), chosenModel}};
    // The tools travel as JSON text, like the messages: an empty list becomes "[]", and an absent
    // one leaves the key out.
    if (tools)
        args.insert(QStringLiteral("tools"), compactJson(*tools));
    const QJsonValue reply = co_await runAction(convex, chatFunction, args);
    co_return assistantMessage(decoded([&] { return Groq::ChatResponse::fromJson(reply); }));
}

QCoro::Task<GroqService::Classification> GroqService::classifyQuery(QString query)
{
    // Taken before the request starts, so the logged time includes any login as well as the action
    // itself.
    const QDateTime start = Clock::current().now();
    const GatewayPointer convex = requireService(m_convexService);
    const ConvexArguments args{{QStringLiteral("query"), query}};
    const QJsonValue reply = co_await runAction(convex, classifyFunction, args);
    const ClassifyResponse result = decoded([&] { return ClassifyResponse::fromJson(reply); });
    Log::line(QStringLiteral("[GroqService] Classification took %1s").arg(secondsSince(start), 0, 'f', 2));
    // Both values go into one arg call, which fills the places in a single pass; a "%2" inside the
    // type would stay as it is. The shortest format logs 0.9 as "0.9", without rounding digits.
    Log::line(QStringLiteral("[GroqService] Classification result: %1 (confidence: %2)")
                  .arg(result.type, QString::number(result.confidence, 'g', QLocale::FloatingPointShortest)));
    co_return Classification{result.type, result.confidence};
}

QCoro::Task<QList<GroqService::AgenticSearchResultResponse>>
GroqService::agenticDocumentSearch(QString query, QString documentContext, ProgressHandler onProgress)
{
    const QDateTime start = Clock::current().now();
    const GatewayPointer convex = requireService(m_convexService);
    // Posted after the service check, so a search without a backend reports no progress at all.
    postProgress(onProgress, QStringLiteral("Searching through documents..."));

    const ConvexArguments args{{QStringLiteral("query"), query}, {QStringLiteral("documentContext"), documentContext}};
    const QJsonValue reply = co_await runAction(convex, searchFunction, args);
    const QList<AgenticSearchResultResponse> results =
        decoded([&] { return decodeList<AgenticSearchResultResponse>(reply); });

    Log::line(QStringLiteral("[GroqService] Agentic search took %1s").arg(secondsSince(start), 0, 'f', 2));
    Log::line(QStringLiteral("[GroqService] Found %1 matching documents").arg(results.size()));
    // Reached only when the action and the decoding succeeded; after a failure the caller has the
    // exception and no closing progress text.
    postProgress(onProgress, foundText(results.size()));
    co_return results;
}

std::exception_ptr GroqService::mapRateLimitError(std::exception_ptr error)
{
    // The refusal is recognised by its text, since the quota details arrive embedded in the
    // error's description.
    const QString description = errorDescription(error);
    if (!description.contains(QLatin1String("RATE_LIMITED")))
        return error;
    // First opening to last closing brace keeps nested objects whole and drops the text around
    // them.
    const qsizetype open = description.indexOf(u'{');
    const qsizetype close = description.lastIndexOf(u'}');
    // The order test covers text such as "} {", where the cut below would get a negative length.
    if (open == -1 || close == -1 || close < open)
        return error;
    // The added 1 includes the closing brace: braces at 13 and 40 give 28 characters.
    const std::optional<RateLimitInfo> info =
        RateLimitInfo::fromJson(description.sliced(open, close - open + 1).toUtf8());
    // Unreadable details leave the original failure in place, so its description still reaches the
    // caller.
    if (!info)
        return error;
    return std::make_exception_ptr(GroqError::rateLimited(*info));
}
