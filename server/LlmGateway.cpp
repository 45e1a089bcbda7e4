/*
 * Carries users' chat, JSON and search requests to the configured services and keeps their quotas.
 * A chat body first goes through upstreamBody, which settles model, size and answer length, then
 * one request is taken from the quota, and only then is the client called. A request that fails
 * upstream is given back, and an answered one is charged an estimate of its tokens. complete and
 * completeJson do all these steps themselves, while stream relies on its caller for the first two.
 * Callers see upstream failures as BackendError, with the client's own errors put into words here.
 */
#include "server/LlmGateway.h"

#include "llm-client/LLMClientError.h"
#include "platform/Log.h"
#include "server/BackendCore.h"
#include "server/BackendError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>

const QString LlmGateway::notConfiguredCode = QStringLiteral("LLM_NOT_CONFIGURED");
const QString LlmGateway::rateLimitedCode = QStringLiteral("RATE_LIMITED");

namespace {

const QString searchNotConfigured = QStringLiteral("SEARCH_NOT_CONFIGURED: This backend has no web search "
                                                   "configured (--search-url).");

/// The message of an upstream failure; it names the status or the kind of
/// failure, never a body.
QString upstreamMessage(const LLMClientError &error)
{
    // There is no default case, so a compiler that checks enum switches can point out a code added
    // later.
    switch (error.code()) {
    case LLMClientError::Code::badServerResponse:
        if (error.httpStatus() == 429)
            return QStringLiteral("The language model service is busy (HTTP 429). "
                                  "Please try again shortly.");
        if (error.httpStatus() == 401 || error.httpStatus() == 403)
            return QStringLiteral("The language model service refused the backend's "
                                  "key (HTTP %1).")
                .arg(error.httpStatus());
        // A negative status means that the error came without an HTTP status to name.
        if (error.httpStatus() < 0)
            return QStringLiteral("The language model service reported an error.");
        return QStringLiteral("The language model service failed (HTTP %1).").arg(error.httpStatus());
    case LLMClientError::Code::timedOut:
        return QStringLiteral("The language model service did not answer in time.");
    case LLMClientError::Code::malformedReply:
        return QStringLiteral("The language model service sent a reply that could not be read.");
    // Both leave the switch for the message at the end, the only one to repeat the client's own
    // description.
    case LLMClientError::Code::networkFailure:
    case LLMClientError::Code::cancelled:
        break;
    }
    return QStringLiteral("The language model service cannot be reached: %1").arg(error.description());
}

/// The usual estimate of the tokens of a text: a quarter of its UTF-8 bytes.
qint64 tokensOf(qsizetype bytes)
{
    // Adding 3 rounds up: 0 bytes give 0 tokens, 1 to 4 give 1, and 5 give 2.
    return (qint64(bytes) + 3) / 4;
}

// A JSON document holds an array or an object at its top, so the value is wrapped in an array to
// be measured; the brackets add two bytes.
qint64 tokensOf(const QJsonValue &value)
{
    return tokensOf(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).size());
}

/// A model id as an error repeats it: at most a few dozen characters.
QString shownModel(const QString &id)
{
    return id.size() > 40 ? id.left(40) + QStringLiteral("...") : id;
}

/// The daily limits with the transcriptions' one, counted in seconds of audio.
QHash<QString, int> withAudioLimit(const LlmSettings &settings)
{
    // Works on a copy; an entry already there for this kind is replaced by the number of seconds.
    QHash<QString, int> limits = settings.dailyLimits;
    limits.insert(LlmGateway::transcribeKind, int(settings.dailyAudioSeconds));
    return limits;
}

} // namespace

const QString LlmGateway::transcribeKind = QStringLiteral("transcribe");

// Being a child of the core ties the gateway's life to it and is what lets of() find it. The quota
// is built from m_settings, as the argument has been moved from, so m_settings must be initialised
// before m_quota.
LlmGateway::LlmGateway(LlmSettings settings, BackendCore &core)
    : QObject(&core)
    , m_settings(std::move(settings))
    , m_search(std::make_unique<QNetworkAccessManager>())
    , m_quota(core.database(), withAudioLimit(m_settings), m_settings.dailyTokenBudget)
{
    // Without a configured model the client stays null, which requireConfigured tests for; the web
    // search can work all the same. An empty key selects the local host, which is given no key.
    if (m_settings.isConfigured()) {
        m_client = std::make_unique<LLMClient>(m_settings.apiKey.isEmpty()
                                                   ? LLMHost::local(m_settings.url)
                                                   : LLMHost::external(m_settings.url, m_settings.apiKey));
        m_client->setTimeout(m_settings.timeout);
        m_client->setDebugLogging(m_settings.debugLogging);
    }
}

LlmGateway::~LlmGateway() = default;

// The empty name matches a child of any name. The result is null as long as no gateway has been
// made for this core.
LlmGateway *LlmGateway::of(BackendCore &core)
{
    return core.findChild<LlmGateway *>(QString(), Qt::FindDirectChildrenOnly);
}

// A gateway without a client is refused like a missing one, so code that got its gateway here can
// use m_client without a check.
LlmGateway &LlmGateway::requireConfigured(BackendCore &core)
{
    LlmGateway *gateway = of(core);
    if (!gateway || !gateway->m_client)
        throw BackendError(notConfiguredCode
                           + QStringLiteral(": This backend has no language model configured (--llm-url)."));
    return *gateway;
}

// Asks only for the search address: a gateway without a language model passes, so m_client may be
// null here.
LlmGateway &LlmGateway::requireSearchConfigured(BackendCore &core)
{
    LlmGateway *gateway = of(core);
    if (!gateway || gateway->m_settings.searchUrl.isEmpty())
        throw BackendError(searchNotConfigured);
    return *gateway;
}

// Takes one request of the caller's kind. An empty result means that it was taken; otherwise the
// object tells the refusal.
std::optional<QJsonObject> LlmGateway::takeQuota(const LlmCaller &caller)
{
    return m_quota.take(caller.user, caller.actionType);
}

// Counts seconds of audio rather than requests, against the limit that withAudioLimit entered
// under the same kind.
std::optional<QJsonObject> LlmGateway::takeAudioQuota(const QString &user, qint64 seconds)
{
    return m_quota.take(user, transcribeKind, seconds);
}

// Undoes takeAudioQuota, so the seconds should be those taken there.
void LlmGateway::giveBackAudioQuota(const QString &user, qint64 seconds)
{
    m_quota.giveBack(user, transcribeKind, seconds);
}

// For callers that report by exception: the message is the code, one space and the refusal as
// compact JSON, so the text after the first space can be parsed.
void LlmGateway::requireQuota(const LlmCaller &caller)
{
    if (const std::optional<QJsonObject> refusal = takeQuota(caller))
        throw BackendError(rateLimitedCode + QLatin1Char(' ')
                           + QString::fromUtf8(QJsonDocument(*refusal).toJson(QJsonDocument::Compact)));
}

// Returns a changed copy of the body or throws. It takes no quota, so calling it before the quota
// is taken keeps a refused request free.
QJsonObject LlmGateway::upstreamBody(QJsonObject body) const
{
    // A model that is missing or not a string is looked up as an empty id.
    const QString id = body.value(QLatin1String("model")).toString();
    const std::optional<QString> model = m_settings.modelFor(id);
    if (!model)
        throw BackendError(QStringLiteral("The model \"%1\" is not available on this server.").arg(shownModel(id)));
    body.insert(QStringLiteral("model"), *model);
    // Measured as UTF-8 bytes of compact JSON, messages and tools together; a list that is absent
    // counts as "[]", two bytes. A sum equal to the limit still passes.
    const qsizetype messageBytes =
        QJsonDocument(body.value(QLatin1String("messages")).toArray()).toJson(QJsonDocument::Compact).size()
        + QJsonDocument(body.value(QLatin1String("tools")).toArray()).toJson(QJsonDocument::Compact).size();
    if (messageBytes > m_settings.maxMessageBytes)
        throw BackendError(QStringLiteral("The request is too long for the language model (at most %1 KiB of "
                                          "messages).")
                               .arg(m_settings.maxMessageBytes / 1024));
    const int asked = body.value(QLatin1String("max_tokens")).toInt(m_settings.maxTokens);
    // With a maxTokens of 1000, a wish for 5000 becomes 1000, one for 0 becomes 1, and a missing
    // or non-integer one becomes 1000. std::clamp needs maxTokens to be at least 1.
    body.insert(QStringLiteral("max_tokens"), std::clamp(asked, 1, m_settings.maxTokens));
    return body;
}

// Charges the messages sent plus the answer's text and tool calls. Each call is rounded up by
// itself: a name of 4 bytes with arguments of 10 makes 14 bytes, thus 4 tokens.
void LlmGateway::spend(const LlmCaller &caller, const QJsonObject &body, const OpenAI::ChatMessage &answer)
{
    qint64 tokens = tokensOf(body.value(QLatin1String("messages")));
    if (answer.content)
        tokens += tokensOf(answer.content->toUtf8().size());
    if (answer.tool_calls) {
        for (const OpenAI::ToolCall &call : *answer.tool_calls)
            tokens += tokensOf(call.function.arguments.toUtf8().size() + call.function.name.toUtf8().size());
    }
    m_quota.spendTokens(caller.user, caller.actionType, tokens);
}

QCoro::Task<OpenAI::ChatMessage> LlmGateway::complete(QJsonObject body, LlmCaller caller)
{
    // Comes before the quota, so an unknown model or an overlong request costs the user nothing.
    const QJsonObject upstream = upstreamBody(std::move(body));
    requireQuota(caller);
    OpenAI::ChatCompletionResponse response;
    std::optional<QString> failure;
    try {
        response = co_await m_client->chatCompletion(upstream);
    } catch (const LLMClientError &error) {
        failure = upstreamMessage(error);
    }
    // An answer without choices is treated as a failure, so the request is given back and first()
    // below has an element.
    if (!failure && response.choices.isEmpty())
        failure = QStringLiteral("The language model service sent no answer.");
    if (failure) {
        m_quota.giveBack(caller.user, caller.actionType);
        throw BackendError(*failure);
    }
    spend(caller, upstream, response.choices.first().message);
    co_return response.choices.first().message;
}

QCoro::Task<QJsonObject> LlmGateway::completeJson(QJsonObject body, LlmCaller caller)
{
    const QJsonObject upstream = upstreamBody(std::move(body));
    requireQuota(caller);
    // The JSON mode goes into a copy; upstream stays without it for the second try.
    QJsonObject jsonBody = upstream;
    jsonBody.insert(QStringLiteral("response_format"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}});
    OpenAI::ChatCompletionResponse response;
    // C++ allows no co_await inside a catch block, so the handler only notes the refusal and the
    // second request is made after it.
    bool refusedJsonMode = false;
    std::optional<QString> failure;
    try {
        response = co_await m_client->chatCompletion(jsonBody);
    } catch (const LLMClientError &error) {
        // Endpoints without a JSON mode refuse the request itself; the prompt asks
        // for JSON all the same.
        if (error.httpStatus() != 400 && error.httpStatus() != 422)
            failure = upstreamMessage(error);
        else
            refusedJsonMode = true;
    }
    // The second try runs on the request already taken from the quota; a failure of either ends in
    // the same give-back below.
    if (refusedJsonMode) {
        Log::line(QStringLiteral("[LlmGateway] The endpoint refused the JSON mode; asking without it"));
        try {
            response = co_await m_client->chatCompletion(upstream);
        } catch (const LLMClientError &error) {
            failure = upstreamMessage(error);
        }
    }
    if (failure) {
        m_quota.giveBack(caller.user, caller.actionType);
        throw BackendError(*failure);
    }
    // Charged before the answer is parsed: text that turns out not to be JSON has still cost its
    // tokens.
    if (!response.choices.isEmpty())
        spend(caller, upstream, response.choices.first().message);
    const QString content =
        response.choices.isEmpty() ? QString() : response.choices.first().message.content.value_or(QString());
    // Some models wrap the object in a code fence or a sentence: the object is
    // read from its first "{" to its last "}".
    const qsizetype start = content.indexOf(QLatin1Char('{'));
    // For "Sure: {"a":1} ok" start is 6 and end is 12, so the 7 characters {"a":1} are parsed.
    // With a brace missing, or the last "}" before the first "{", the document stays null and is
    // refused below.
    const qsizetype end = content.lastIndexOf(QLatin1Char('}'));
    QJsonParseError parseError{};
    const QJsonDocument document =
        start < 0 || end < start ? QJsonDocument()
                                 : QJsonDocument::fromJson(content.mid(start, end - start + 1).toUtf8(), &parseError);
    if (!document.isObject() || parseError.error != QJsonParseError::NoError)
        throw BackendError(QStringLiteral("The language model's answer was not the JSON object asked for."));
    co_return document.object();
}

// Expects a body made by upstreamBody and a request already taken with takeQuota, as
// serveChatStream does; it gives that request back itself when nothing was served.
QCoro::Task<void> LlmGateway::stream(QJsonObject body, LlmCaller caller, LLMClient::DeltaHandler onDelta)
{
    struct Answered
    {
        qint64 bytes = 0;
        bool served = false;
    };
    // Shared because the handler is moved into the client, while the counts are read here once the
    // stream has ended.
    auto answered = std::make_shared<Answered>();
    // Built before the co_await: GCC 12 destroys a lambda made inside a co_await operand twice.
    LLMClient::DeltaHandler counting = [answered, onDelta = std::move(onDelta)](const QJsonObject &delta) {
        // Set before the delta is handed on, so the request counts as served even if onDelta then
        // finds its client gone.
        answered->served = true;
        // Bytes are summed and turned into tokens once at the end: ten pieces of 3 bytes make 30
        // bytes and 8 tokens, where rounding each piece would make 10.
        answered->bytes += delta.value(QLatin1String("content")).toString().toUtf8().size();
        for (const QJsonValue &call : delta.value(QLatin1String("tool_calls")).toArray()) {
            const QJsonObject function = call.toObject().value(QLatin1String("function")).toObject();
            answered->bytes += function.value(QLatin1String("name")).toString().toUtf8().size() +
                               function.value(QLatin1String("arguments")).toString().toUtf8().size();
        }
        // The handler's answer goes back to the client unchanged, so a false from Stream::write
        // reaches it.
        return onDelta(delta);
    };
    std::optional<QString> failure;
    try {
        co_await m_client->streamChatDeltas(body, std::move(counting));
    } catch (const LLMClientError &error) {
        failure = upstreamMessage(error);
    }
    // A stream that failed before its first delta was not served: its request is given back and costs nothing.
    if (failure && !answered->served) {
        m_quota.giveBack(caller.user, caller.actionType);
        throw BackendError(*failure);
    }
    // A stream that broke off after its first delta is charged for what arrived, and only then is
    // its failure thrown.
    m_quota.spendTokens(caller.user, caller.actionType,
                        tokensOf(body.value(QLatin1String("messages"))) + tokensOf(answered->bytes));
    if (failure)
        throw BackendError(*failure);
}

// Wraps search with the quota: each BackendError it throws gives the request back and goes on to
// the caller unchanged. A search that finds nothing is no failure and stays counted.
QCoro::Task<QJsonObject> LlmGateway::webSearch(QString query, int maxResults, LlmCaller caller)
{
    requireQuota(caller);
    try {
        co_return co_await search(std::move(query), maxResults);
    } catch (const BackendError &) {
        m_quota.giveBack(caller.user, caller.actionType);
        throw;
    }
}

QCoro::Task<QJsonObject> LlmGateway::search(QString query, int maxResults)
{
    QUrl url = m_settings.searchUrl;
    // Starts from the parameters the configured address already has, so an address ending in
    // "?language=en" keeps that one and gets "q" and "format" after it.
    QUrlQuery parameters(url);
    parameters.addQueryItem(QStringLiteral("q"), query);
    parameters.addQueryItem(QStringLiteral("format"), QStringLiteral("json"));
    url.setQuery(parameters);
    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_settings.timeout.count()));
    // A redirect is a failure: followed, it could lead the server to an address of its own network.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_search->get(request);
    // Runs on every way out, the throws below included. The reply is deleted later, not at once,
    // since the coroutine may have been resumed from one of its signals.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) {
        r->disconnect();
        r->deleteLater();
    });
    // -1 sets no limit to this wait; the transfer timeout of the request is what ends a reply that
    // stalls.
    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested before the status, because a reply cut by the timeout may have no status either and
    // would pass for an unreachable service.
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        throw BackendError(QStringLiteral("The web search did not answer in time."));
    // Without an HTTP response the attribute is an invalid variant, which toInt() turns into 0.
    if (status == 0)
        throw BackendError(QStringLiteral("The web search cannot be reached: %1").arg(reply->errorString()));
    // Redirects end here too, as they are not followed: a 302 is reported as "HTTP 302".
    if (status < 200 || status > 299)
        throw BackendError(QStringLiteral("The web search failed (HTTP %1).").arg(status));
    const QJsonDocument answer = QJsonDocument::fromJson(reply->readAll());
    if (!answer.isObject() || !answer.object().value(QLatin1String("results")).isArray())
        throw BackendError(QStringLiteral("The web search sent an answer that could not be read."));
    const QJsonArray results = answer.object().value(QLatin1String("results")).toArray();
    QStringList entries;
    for (const QJsonValue &value : results) {
        // A maxResults of 0 or less stops before the first entry and gives the text "No results
        // found.".
        if (entries.size() >= maxResults)
            break;
        const QJsonObject result = value.toObject();
        // The three texts go in with one arg() call, which fills their places in a single pass;
        // with separate calls, a title containing "%3" would have the address put into it.
        entries.append(QStringLiteral("%1. %2\n%3\n%4")
                           .arg(entries.size() + 1)
                           .arg(result.value(QLatin1String("title")).toString(),
                                result.value(QLatin1String("url")).toString(),
                                result.value(QLatin1String("content")).toString().trimmed()));
    }
    co_return QJsonObject{{QStringLiteral("query"), query},
                          {QStringLiteral("results"), entries.isEmpty() ? QStringLiteral("No results found.")
                                                                        : entries.join(QStringLiteral("\n\n"))}};
}
