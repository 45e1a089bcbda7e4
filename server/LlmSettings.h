#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

/// How the backend reaches a language model and a web search: an
/// OpenAI-compatible chat-completions endpoint (a hosted provider or a local
/// llama.cpp or ollama server) and a SearxNG-style JSON search endpoint. The
/// standalone server reads them from its command line (--llm-url, --llm-key or
/// FOLIVO_LLM_KEY,
/// --llm-model-map, --llm-model, --search-url); the embedding application
/// passes them to BackendServer.
struct LlmSettings
{
    /// The endpoint's root (requests go to its "v1/chat/completions"); empty: the
    /// language-model actions fail as not configured.
    QUrl url{};
    /// The endpoint's bearer key; empty for a local server that takes none. Never
    /// sent to a client nor logged.
    QString apiKey{};
    /// The endpoint's model name for each model id the application sends; "*"
    /// names the model for ids not listed. Without "*", only the listed ids and
    /// the application's own model ids (applicationModels) are taken, the latter
    /// sent as they stand; any other id is refused.
    QHash<QString, QString> modelMap{};
    /// The search endpoint ("https://searx.example/search"); empty:
    /// "llm:webSearch" fails as not configured.
    QUrl searchUrl{};
    /// The speech endpoint's root (recordings go to its "v1/audio/transcriptions"); empty: the language model's.
    QUrl sttUrl{};
    /// The speech endpoint's model name; empty: the transcription route answers 503 "STT_NOT_CONFIGURED: ...".
    /// Only a deliberately named model makes the application send recordings to this server.
    QString sttModel{};
    /// The speech endpoint's bearer key; empty: the language model's. Never sent to a client nor logged.
    QString sttApiKey{};
    /// Seconds of audio each user may have transcribed per day (UTC): 240 minutes.
    qint64 dailyAudioSeconds = 240 * 60;
    /// How long a request to either endpoint may stall before it fails.
    std::chrono::milliseconds timeout{60000};
    /// Writes request and error bodies (the users' text) into the log; off unless
    /// debugging.
    bool debugLogging = false;
    /// Requests each user may make per day (UTC), by kind of request; a kind not
    /// listed is not limited.
    QHash<QString, int> dailyLimits = defaultDailyLimits();
    /// Tokens each user's requests may take per day (UTC), all kinds together;
    /// a request's tokens are estimated as a quarter of the UTF-8 bytes of its
    /// messages and of its answer.
    qint64 dailyTokenBudget = 2'000'000;
    /// The longest answer a request may ask for (its "max_tokens"; a request
    /// that names none asks for this many).
    int maxTokens = 4096;
    /// The most bytes of a request's messages (and tools), as JSON.
    qsizetype maxMessageBytes = 256 * 1024;

    bool isConfigured() const { return !url.isEmpty(); }
    bool isSpeechConfigured() const { return !sttModel.isEmpty() && !speechUrl().isEmpty(); }
    QUrl speechUrl() const { return sttUrl.isEmpty() ? url : sttUrl; }
    QString speechApiKey() const { return sttApiKey.isEmpty() ? apiKey : sttApiKey; }
    /// The endpoint's name for a model id; none for an id the server does not
    /// take.
    std::optional<QString> modelFor(const QString &id) const
    {
        if (const auto mapped = modelMap.constFind(id); mapped != modelMap.cend())
            return *mapped;
        if (const auto fallback = modelMap.constFind(QStringLiteral("*")); fallback != modelMap.cend())
            return *fallback;
        if (applicationModels().contains(id))
            return id;
        return std::nullopt;
    }

    /// The model ids the application itself sends.
    static const QStringList &applicationModels()
    {
        static const QStringList ids{QStringLiteral("moonshotai/kimi-k2-instruct-0905"),
                                     QStringLiteral("llama-3.1-8b-instant"), QStringLiteral("openai/gpt-oss-20b"),
                                     QStringLiteral("meta-llama/llama-4-scout-17b-16e-instruct")};
        return ids;
    }

    static QHash<QString, int> defaultDailyLimits()
    {
        return {{QStringLiteral("chat"), 1000},          {QStringLiteral("inlineEdit"), 300},
                {QStringLiteral("completion"), 3000},    {QStringLiteral("classify"), 1000},
                {QStringLiteral("documentSearch"), 200}, {QStringLiteral("webSearch"), 300}};
    }
};
