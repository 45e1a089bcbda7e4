/*
 * Answers a chat request over the responder it is given. serveChatStream checks the token, the
 * body, the gateway, the model and size, and last the daily quota; each refusal is one plain
 * response. Only then does the responder move into a Stream shared with the relay coroutine, where
 * each delta of the gateway becomes an event. The status line waits for the first event, so a
 * failure before it can still be answered with an error status, while a later one has to travel as
 * an event.
 */
#include "server/LlmChatStream.h"

#include "server/BackendCore.h"
#include "server/BackendError.h"
#include "server/LlmGateway.h"
#include "server/ToolNameMap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>

#include <memory>

namespace {

using StatusCode = QHttpServerResponder::StatusCode;

const QByteArray plainText = QByteArrayLiteral("text/plain; charset=utf-8");

// The blank line ends the event. Compact JSON escapes line breaks inside strings, so the data
// stays on its single "data:" line.
QByteArray eventOf(const QJsonObject &data)
{
    return "data: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

/// The event of one upstream delta: its content piece and its tool-call parts under the request's own names.
QByteArray deltaEvent(const QJsonObject &upstream, const ToolNameMap &names)
{
    // Only these two fields are passed on: {"role": "assistant", "content": "Hi"} goes out as
    // {"choices":[{"delta":{"content":"Hi"}}]}. A delta with neither still gives an event, with an
    // empty delta.
    QJsonObject delta;
    if (const QString piece = upstream.value(QLatin1String("content")).toString(); !piece.isEmpty())
        delta.insert(QStringLiteral("content"), piece);
    if (const QJsonArray calls = upstream.value(QLatin1String("tool_calls")).toArray(); !calls.isEmpty())
        delta.insert(QStringLiteral("tool_calls"), names.decodeCalls(calls));
    return eventOf({{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("delta"), delta}}}}});
}

/// One streamed answer: the responder, and whether the stream's status line has
/// gone out.
struct Stream
{
    // The socket is asked of the member, since the argument has been moved from by then; this
    // needs responder declared before socket.
    explicit Stream(QHttpServerResponder &&answer) : responder(std::move(answer)), socket(responder.socket()) {}

    QHttpServerResponder responder;
    /// The client's connection; gone when the client left (the stream then
    /// stops).
    QPointer<QTcpSocket> socket;
    // Once set, the status 200 is out and relay can no longer answer with another one.
    bool started = false;

    void start()
    {
        if (started)
            return;
        started = true;
        responder.writeStatusLine(StatusCode::Ok);
        responder.writeHeaders({{"Content-Type", "text/event-stream; charset=utf-8"},
                                {"Cache-Control", "no-cache"},
                                {"Connection", "close"}});
    }
    /// Writes an event; false once the client is gone.
    bool write(const QByteArray &event)
    {
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            return false;
        start();
        responder.writeBody(event);
        return true;
    }
    void close()
    {
        // disconnectFromHost() lets pending data go out first, so the last event is not cut off.
        if (socket)
            socket->disconnectFromHost();
    }
};

// The coroutine runs on after serveChatStream has returned, so it holds its arguments by value.
// The gateway is only referred to and must outlive the stream.
QCoro::Task<void> relay(LlmGateway &gateway, QJsonObject body, LlmCaller caller, ToolNameMap names,
                        std::shared_ptr<Stream> stream)
{
    QString failure;
    // Built before the co_await: GCC 12 destroys a lambda made inside a co_await operand twice.
    LLMClient::DeltaHandler forward = [stream, names = std::move(names)](const QJsonObject &delta) {
        return stream->write(deltaEvent(delta, names));
    };
    try {
        co_await gateway.stream(std::move(body), std::move(caller), std::move(forward));
    } catch (const BackendError &error) {
        failure = error.message();
    }
    if (!failure.isEmpty() && !stream->started) {
        if (stream->socket)
            stream->responder.write(QJsonDocument(QJsonObject{{QStringLiteral("error"), failure}}),
                                    StatusCode::BadGateway);
        co_return;
    }
    // The "event:" line in front of the data line names the event. A reply without a single delta
    // also gets here unstarted, and write() then sends the headers before "[DONE]".
    if (!failure.isEmpty())
        stream->write("event: error\n" + eventOf({{QStringLiteral("error"), failure}}));
    else
        stream->write(QByteArrayLiteral("data: [DONE]\n\n"));
    stream->close();
}

} // namespace

void serveChatStream(BackendCore &core, const QByteArray &authorization, const QByteArray &body,
                     QHttpServerResponder &&responder)
{
    const QByteArray bearer = QByteArrayLiteral("Bearer ");
    // The scheme is matched with its case and its space: "Bearer abc" gives the token "abc", and a
    // header without that prefix is refused without asking the core.
    const std::optional<Identity> caller =
        authorization.startsWith(bearer) ? core.verifySessionToken(QString::fromUtf8(authorization.mid(bearer.size())))
                                         : std::nullopt;
    if (!caller)
        return responder.write(QByteArrayLiteral("Not authenticated"), plainText, StatusCode::Unauthorized);
    const QJsonDocument request = QJsonDocument::fromJson(body);
    const QJsonObject fields = request.object();
    // A missing "tools" is undefined and passes; an explicit null is not, and is refused.
    const QJsonValue tools = fields.value(QLatin1String("tools"));
    if (!request.isObject() || !fields.value(QLatin1String("messages")).isArray() ||
        !(tools.isUndefined() || tools.isArray()))
        return responder.write(QByteArrayLiteral("The body must be a JSON object with a \"messages\" list"
                                                 " (and \"tools\", when sent, a list)"),
                               plainText, StatusCode::BadRequest);
    LlmGateway *gateway = nullptr;
    try {
        gateway = &LlmGateway::requireConfigured(core);
    } catch (const BackendError &error) {
        return responder.write(error.message().toUtf8(), plainText, StatusCode::ServiceUnavailable);
    }
    // Tools and the messages' tool calls go under names endpoints take; streamed tool calls come back under
    // the request's own names.
    const QJsonArray messages = fields.value(QLatin1String("messages")).toArray();
    ToolNameMap names = ToolNameMap::forRequest(messages, tools.toArray());
    // The body is built anew from these fields, so others the client sent, such as "max_tokens",
    // do not reach the endpoint.
    QJsonObject chat{
        {QStringLiteral("model"),
         fields.value(QLatin1String("model")).toString(QStringLiteral("moonshotai/kimi-k2-instruct-0905"))},
        {QStringLiteral("messages"), names.encodeMessages(messages)}};
    if (!tools.toArray().isEmpty())
        chat.insert(QStringLiteral("tools"), names.encodeTools(tools.toArray()));
    QJsonObject upstream;
    try {
        upstream = gateway->upstreamBody(std::move(chat));
    } catch (const BackendError &error) {
        return responder.write(QJsonDocument(QJsonObject{{QStringLiteral("error"), error.message()}}),
                               StatusCode::BadRequest);
    }
    const LlmCaller chatCaller{caller->subject, QStringLiteral("chat")};
    // The quota is taken here because LlmGateway::stream expects it taken; coming last, it is not
    // touched by a request refused above.
    if (const std::optional<QJsonObject> refusal = gateway->takeQuota(chatCaller))
        return responder.write(QJsonDocument(*refusal), StatusCode::TooManyRequests);
    relay(*gateway, upstream, chatCaller, std::move(names), std::make_shared<Stream>(std::move(responder)));
}
