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
    /// Counts a request of the user; the refusal object when the day's limit is
    /// used up.
    std::optional<QJsonObject> takeQuota(const QString &user, const QString &actionType);
    /// Counts a request of the user or throws the "RATE_LIMITED {...}"
    /// BackendError.
    void requireQuota(const QString &user, const QString &actionType);

    /// Sends a chat-completions body (its "model" an application model id, mapped
    /// here) and returns the first choice's message. Throws BackendError.
    QCoro::Task<OpenAI::ChatMessage> complete(QJsonObject body);
    /// As complete(), asking for a JSON object; an endpoint that refuses the JSON
    /// mode (400 or 422) is asked again without it. Returns the parsed object;
    /// throws BackendError when the answer is not one.
    QCoro::Task<QJsonObject> completeJson(QJsonObject body);
    /// Streams a chat-completions body, handing each content piece on until the
    /// handler answers false. Throws BackendError.
    QCoro::Task<void> stream(QJsonObject body, LLMClient::ContentHandler onContent);

    /// Runs a web search on the search endpoint: {"query", "results": the results
    /// as one text}. Throws BackendError.
    QCoro::Task<QJsonObject> webSearch(QString query, int maxResults);

private:
    QJsonObject withEndpointModel(QJsonObject body) const;

    LlmSettings m_settings;
    std::unique_ptr<LLMClient> m_client;
    std::unique_ptr<QNetworkAccessManager> m_search;
    LlmQuota m_quota;
};
