#pragma once

#include "llm-client/LLMClient.h"
#include "server/LlmQuota.h"
#include "server/LlmSettings.h"

#include <QJsonObject>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

class BackendCore;
class QNetworkAccessManager;

/// Who a language-model request is for, and its kind ("chat", "inlineEdit", ...): what it is counted against.
struct LlmCaller
{
    QString user;
    QString actionType;
};

/// The backend's way to a language model and a web search: it holds the
/// settings and the chat-completions client, counts each user's requests
/// against the daily limits, and turns every upstream failure (an error status,
/// a time-out, an unreadable reply, a cut stream) into a BackendError with a
/// clear message. It lives as a child of the core, where the "llm:*" actions
/// and the streaming route find it.
class LlmGateway : public QObject
{
    Q_OBJECT
public:
    /// Prefix of the error of every language-model action on a backend without an
    /// endpoint; clients show their own "not configured" text for it.
    static const QString notConfiguredCode;
    /// Prefix of the error of a request over the user's daily limit, followed by
    /// the refusal as JSON.
    static const QString rateLimitedCode;

    LlmGateway(LlmSettings settings, BackendCore &core);
    ~LlmGateway() override;

    /// The gateway of a core; none when it was made without one (then nothing is
    /// configured).
    static LlmGateway *of(BackendCore &core);

    const LlmSettings &settings() const { return m_settings; }

    /// Throws BackendError unless a language-model endpoint is configured (on a
    /// core without a gateway too).
    static LlmGateway &requireConfigured(BackendCore &core);
    /// Throws BackendError unless a search endpoint is configured.
    static LlmGateway &requireSearchConfigured(BackendCore &core);
    /// The body as it goes to the endpoint: the endpoint's model for the application's model id, "max_tokens"
    /// set and at most settings().maxTokens. Throws BackendError for a model id the server does not take and for
    /// messages over settings().maxMessageBytes.
    QJsonObject upstreamBody(QJsonObject body) const;
    /// Counts a request of the caller; the refusal object when the day's limit of its kind or the user's token
    /// budget is used up.
    std::optional<QJsonObject> takeQuota(const LlmCaller &caller);
    /// The kind under which transcriptions are counted, in seconds of audio.
    static const QString transcribeKind;
    /// Counts seconds of audio of the user against settings().dailyAudioSeconds; the refusal object over it.
    std::optional<QJsonObject> takeAudioQuota(const QString &user, qint64 seconds);
    /// Gives back seconds counted by takeAudioQuota() whose transcription failed.
    void giveBackAudioQuota(const QString &user, qint64 seconds);

    /// Sends a chat-completions body (its "model" an application model id) for the caller, counted against the
    /// caller's limits (a failed request is given back, a successful one spends its tokens), and returns the
    /// first choice's message. Throws BackendError ("RATE_LIMITED {...}" over a limit).
    QCoro::Task<OpenAI::ChatMessage> complete(QJsonObject body, LlmCaller caller);
    /// As complete(), asking for a JSON object; an endpoint that refuses the JSON
    /// mode (400 or 422) is asked again without it. Returns the parsed object;
    /// throws BackendError when the answer is not one.
    QCoro::Task<QJsonObject> completeJson(QJsonObject body, LlmCaller caller);
    /// Streams a body from upstreamBody(), whose request takeQuota() counted, handing each delta (content piece or
    /// tool-call parts) on until the handler answers false. A failed stream gives its request back; the deltas
    /// spend their tokens. Throws BackendError.
    QCoro::Task<void> stream(QJsonObject body, LlmCaller caller, LLMClient::DeltaHandler onDelta);

    /// Runs a web search on the search endpoint for the caller, counted against the day's limit (a failed search
    /// is given back): {"query", "results": the results as one text}. Throws BackendError.
    QCoro::Task<QJsonObject> webSearch(QString query, int maxResults, LlmCaller caller);

private:
    QCoro::Task<QJsonObject> search(QString query, int maxResults);
    /// Counts a request of the caller or throws the "RATE_LIMITED {...}" BackendError.
    void requireQuota(const LlmCaller &caller);
    /// Spends the tokens of a request and its answer.
    void spend(const LlmCaller &caller, const QJsonObject &body, const OpenAI::ChatMessage &answer);

    LlmSettings m_settings;
    std::unique_ptr<LLMClient> m_client;
    std::unique_ptr<QNetworkAccessManager> m_search;
    LlmQuota m_quota;
};
