#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <chrono>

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
    /// names the model for ids not listed. An id with no entry at all is sent as
    /// it stands.
    QHash<QString, QString> modelMap{};
    /// The search endpoint ("https://searx.example/search"); empty:
    /// "llm:webSearch" fails as not configured.
    QUrl searchUrl{};
    /// How long a request to either endpoint may stall before it fails.
    std::chrono::milliseconds timeout{60000};
    /// Writes request and error bodies (the users' text) into the log; off unless
    /// debugging.
    bool debugLogging = false;
    /// Requests each user may make per day (UTC), by kind of request; a kind not
    /// listed is not limited.
    QHash<QString, int> dailyLimits = defaultDailyLimits();

    bool isConfigured() const { return !url.isEmpty(); }
    /// The endpoint's name for a model id.
    QString modelFor(const QString &id) const { return modelMap.value(id, modelMap.value(QStringLiteral("*"), id)); }

    static QHash<QString, int> defaultDailyLimits()
    {
        return {{QStringLiteral("chat"), 1000},          {QStringLiteral("inlineEdit"), 300},
                {QStringLiteral("completion"), 3000},    {QStringLiteral("classify"), 1000},
                {QStringLiteral("documentSearch"), 200}, {QStringLiteral("webSearch"), 300}};
    }
};
