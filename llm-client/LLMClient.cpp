#include "llm-client/LLMClient.h"

#include "llm-client/JsonCoding.h"
#include "llm-client/LLMClientError.h"
#include "llm-client/LlmLog.h"
#include "llm-client/SseParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <coroutine>
#include <memory>

namespace {

/// Resumes the awaiting coroutine when the reply has finished or, unless only
/// its end counts, has more to read.
class ReplyProgress
{
public:
    enum class Until { moreToRead, finished };
    explicit ReplyProgress(QNetworkReply *reply, Until until = Until::moreToRead) : m_reply(reply), m_until(until) {}

    bool await_ready() const
    {
        return m_reply->isFinished() || (m_until == Until::moreToRead && m_reply->bytesAvailable() > 0);
    }
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto connections = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
        const auto resume = [handle, connections] {
            QObject::disconnect(connections->first);
            QObject::disconnect(connections->second);
            handle.resume();
        };
        if (m_until == Until::moreToRead)
            connections->first = QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, resume);
        connections->second = QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume);
    }
    void await_resume() const {}

private:
    QNetworkReply *m_reply;
    Until m_until;
};

/// Ends a reply that is dropped: its signals are cut first, so that no awaiting
/// coroutine is resumed by it.
struct DeleteLater
{
    void operator()(QNetworkReply *reply) const
    {
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
};
using ReplyGuard = std::unique_ptr<QNetworkReply, DeleteLater>;

int statusOf(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : -1;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

bool isValidUtf8(const QByteArray &bytes)
{
    // The decoder reports an error only after it has decoded, which happens when its result becomes a
    // string; stateless, a sequence cut off at the end is an error rather than kept for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

LLMClientError malformed(const QString &what)
{
    return LLMClientError(LLMClientError::Code::malformedReply,
                          QStringLiteral("The server's reply could not be read: %1").arg(what));
}

/// The delta of one chat-completions chunk ("choices"[0]."delta"), empty when it has none.
QJsonObject deltaOfChunk(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument chunk = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !chunk.isObject())
        throw malformed(QStringLiteral("a streamed event is not a JSON object"));
    const QJsonObject object = chunk.object();
    if (object.contains(QLatin1String("error")))
        throw LLMClientError(LLMClientError::Code::badServerResponse,
                             QStringLiteral("The server reported an error in its stream."));
    const QJsonArray choices = object.value(QLatin1String("choices")).toArray();
    if (choices.isEmpty())
        return {};
    return choices.first().toObject().value(QLatin1String("delta")).toObject();
}

/// Whether a delta carries anything for the caller: a content piece or tool-call parts.
bool carriesReply(const QJsonObject &delta)
{
    return !delta.value(QLatin1String("content")).toString().isEmpty() ||
           !delta.value(QLatin1String("tool_calls")).toArray().isEmpty();
}

/// Throws the time-out error when the reply ended because nothing moved for the
/// time limit. A transfer time-out ends a reply as cancelled; the client itself
/// cancels a reply only through it.
void throwIfStalled(QNetworkReply *reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError)
        throw LLMClientError(LLMClientError::Code::timedOut, QStringLiteral("The request timed out."));
}

} // namespace

LLMClient::LLMClient(LLMHost host) : m_host(std::move(host)), m_network(std::make_unique<QNetworkAccessManager>())
{
}

LLMClient::~LLMClient() = default;

QUrl LLMClient::completionsUrl() const
{
    QUrl url = m_host.baseURL();
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("v1/chat/completions"));
    return url;
}

QNetworkRequest LLMClient::makeRequest() const
{
    QNetworkRequest request(completionsUrl());
    request.setTransferTimeout(int(m_timeout.count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // A redirect is answered as the failure it is: followed, it would carry the key to wherever it points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (m_host.kind() == LLMHost::Kind::external)
        request.setRawHeader(QByteArrayLiteral("Authorization"),
                             "Bearer " + m_host.apiKey().value_or(QString()).toUtf8());
    return request;
}

QString LLMClient::withoutKey(QString text) const
{
    // A server may quote the key back in its error text.
    if (const std::optional<QString> &key = m_host.apiKey(); key && !key->isEmpty())
        text.replace(*key, QStringLiteral("[key]"));
    return text;
}

QNetworkReply *LLMClient::post(const QByteArray &body)
{
    if (m_debugLogging && isValidUtf8(body))
        LlmLog::line(QStringLiteral("llm-client Request: ") + withoutKey(QString::fromUtf8(body)));
    else
        LlmLog::line(QStringLiteral("llm-client Request: %1 bytes to %2")
                         .arg(body.size())
                         .arg(completionsUrl().toString(QUrl::RemoveUserInfo)));
    return m_network->post(makeRequest(), body);
}

void LLMClient::throwIfFailed(QNetworkReply *reply, const QByteArray &errorBody) const
{
    const int status = statusOf(reply);
    // Errors below 100 are the connection's (refused, closed, timed out),
    // whatever status came before them.
    if (reply->error() != QNetworkReply::NoError && reply->error() < 100) {
        throwIfStalled(reply);
        throw LLMClientError(LLMClientError::Code::networkFailure,
                             QStringLiteral("Could not reach the server: %1").arg(reply->errorString()));
    }
    if (isSuccess(status))
        return;
    if (!m_debugLogging)
        LlmLog::line(QStringLiteral("llm-client Error Response (%1): (body not logged)").arg(status));
    else if (isValidUtf8(errorBody))
        LlmLog::line(QStringLiteral("llm-client Error Response (%1): ").arg(status) +
                     withoutKey(QString::fromUtf8(errorBody)));
    else
        LlmLog::line(QStringLiteral("llm-client Error Response (%1): (no error body)").arg(status));
    throw LLMClientError(LLMClientError::Code::badServerResponse,
                         QStringLiteral("Server returned an error: %1. See console log for details.").arg(status),
                         status);
}

QCoro::Task<OpenAI::ChatCompletionResponse> LLMClient::chatCompletion(OpenAI::ChatCompletionRequest request)
{
    QByteArray body = Coding::toJson(request, QJsonDocument::Indented);
    co_return co_await exchange(std::move(body));
}

QCoro::Task<OpenAI::ChatCompletionResponse> LLMClient::chatCompletion(QJsonObject body)
{
    co_return co_await exchange(QJsonDocument(body).toJson(QJsonDocument::Indented));
}

QCoro::Task<OpenAI::ChatCompletionResponse> LLMClient::exchange(QByteArray body)
{
    const ReplyGuard reply(post(body));
    co_await ReplyProgress(reply.get(), ReplyProgress::Until::finished);
    const QByteArray answer = reply->readAll();
    throwIfFailed(reply.get(), answer);
    try {
        co_return Coding::fromJson<OpenAI::ChatCompletionResponse>(answer);
    } catch (const Coding::CodingError &error) {
        throw malformed(error.message());
    }
}

QCoro::Task<void> LLMClient::streamChatCompletion(QJsonObject body, ContentHandler onContent)
{
    // Built before the co_await: GCC 12 destroys a lambda made inside a co_await operand twice.
    DeltaHandler contentOnly = [onContent = std::move(onContent)](const QJsonObject &delta) {
        const QString piece = delta.value(QLatin1String("content")).toString();
        return piece.isEmpty() || onContent(piece);
    };
    co_await streamChatDeltas(std::move(body), std::move(contentOnly));
}

QCoro::Task<void> LLMClient::streamChatDeltas(QJsonObject body, DeltaHandler onDelta)
{
    body.insert(QStringLiteral("stream"), true);
    const ReplyGuard reply(post(QJsonDocument(body).toJson(QJsonDocument::Compact)));
    SseParser parser;
    QList<SseEvent> events;
    bool checkedStatus = false;
    while (true) {
        co_await ReplyProgress(reply.get());
        if (!checkedStatus && (reply->isFinished() || statusOf(reply.get()) >= 0)) {
            checkedStatus = true;
            if (!isSuccess(statusOf(reply.get()))) {
                co_await ReplyProgress(reply.get(), ReplyProgress::Until::finished);
                throwIfFailed(reply.get(), reply->readAll());
            }
        }
        parser.feed(reply->readAll(), events);
        for (const SseEvent &event : std::as_const(events)) {
            if (event.data == "[DONE]") {
                reply->abort();
                co_return;
            }
            const QJsonObject delta = deltaOfChunk(event.data);
            if (carriesReply(delta) && !onDelta(delta)) {
                reply->abort();
                co_return;
            }
        }
        events.clear();
        if (reply->isFinished() && reply->bytesAvailable() == 0) {
            throwIfStalled(reply.get());
            throw LLMClientError(LLMClientError::Code::networkFailure,
                                 QStringLiteral("The server's stream ended before it was complete."));
        }
    }
}
