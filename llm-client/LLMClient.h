#pragma once

#include "llm-client/LLMHost.h"
#include "llm-client/OpenAITypes.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

/// Sends chat-completions requests to one host over HTTP: POST to the host's
/// "v1/chat/completions" with a JSON body, a bearer key for an external host.
/// One call is one exchange: no retry and no caching. Lines about requests go
/// to LlmLog; bodies (user text) only with debug logging on, the key never.
class LLMClient
{
public:
    /// How long an exchange may stall (nothing sent or received) before it fails.
    static constexpr std::chrono::milliseconds defaultTimeout{60000};

    explicit LLMClient(LLMHost host);
    ~LLMClient();
    LLMClient(const LLMClient &) = delete;
    LLMClient &operator=(const LLMClient &) = delete;

    const LLMHost &host() const { return m_host; }

    /// The time an exchange may stall; tests use short ones.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    std::chrono::milliseconds timeout() const { return m_timeout; }
    /// Writes request and error bodies into the log lines; off by default, since
    /// they hold the user's text.
    void setDebugLogging(bool on) { m_debugLogging = on; }

    /// The request URL: the base URL with "v1/chat/completions" appended after
    /// exactly one "/".
    QUrl completionsUrl() const;

    /// Sends the request and reads the reply. Throws LLMClientError (server
    /// errors, transport failures, time-outs, unreadable replies) or
    /// Coding::CodingError when the request cannot be written.
    QCoro::Task<OpenAI::ChatCompletionResponse> chatCompletion(OpenAI::ChatCompletionRequest request);
    /// The same for a request body built by the caller, for messages the records
    /// do not model (image parts).
    QCoro::Task<OpenAI::ChatCompletionResponse> chatCompletion(QJsonObject body);

    /// Called with each piece of text the model streams; answering false stops
    /// the stream.
    using ContentHandler = std::function<bool(const QString &piece)>;
    /// Sends the body with "stream": true and hands each piece of the streamed
    /// reply's content to onContent until the server sends "[DONE]". Throws
    /// LLMClientError also for a stream that ends before "[DONE]" and for an
    /// event that is not a chat-completions chunk.
    QCoro::Task<void> streamChatCompletion(QJsonObject body, ContentHandler onContent);
    /// Called with each change of the streamed reply ("choices"[0]."delta") that carries a content piece or
    /// "tool_calls" parts; answering false stops the stream.
    using DeltaHandler = std::function<bool(const QJsonObject &delta)>;
    /// As streamChatCompletion(), handing on whole deltas, so that streamed tool calls reach the caller too.
    QCoro::Task<void> streamChatDeltas(QJsonObject body, DeltaHandler onDelta);

private:
    QNetworkRequest makeRequest() const;
    /// The text with every occurrence of the host's key masked, for log lines.
    QString withoutKey(QString text) const;
    QNetworkReply *post(const QByteArray &body);
    /// Throws the error of a reply that failed or answered outside 200-299, after
    /// logging it.
    void throwIfFailed(QNetworkReply *reply, const QByteArray &errorBody) const;
    QCoro::Task<OpenAI::ChatCompletionResponse> exchange(QByteArray body);

    LLMHost m_host;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    bool m_debugLogging = false;
};
