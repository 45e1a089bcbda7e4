#pragma once

#include "app/backend/GatewayPointer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class ConvexService;
class QNetworkAccessManager;

/// The application's single gateway to cloud language models: every model
/// request is an action of the backend, run on the backend service's client of
/// the current sign-in mode once that client has a fresh login (at most one a
/// minute), or, for streamed chat, one POST to the backend's HTTP route. The
/// backend's quota refusals become GroqError rateLimited; other failures reach
/// the caller unchanged. Without a backend service every request fails with
/// GroqError notConfigured and sends nothing. Main thread only.
class GroqService : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("app/backend/ConvexService.h")
    Q_PROPERTY(ConvexService *convexService READ convexService WRITE setConvexService NOTIFY convexServiceChanged)

public:
    /// The chat model when the caller names none.
    static inline const QString defaultChatModel = QStringLiteral("moonshotai/kimi-k2-instruct-0905");
    /// The model of requests that carry a picture (the command bar's screen questions).
    static inline const QString visionModel = QStringLiteral("meta-llama/llama-4-scout-17b-16e-instruct");
    /// The model of inline edits and completions.
    static inline const QString fastModel = QStringLiteral("llama-3.1-8b-instant");
    /// The path of the streaming route on the backend's HTTP origin.
    static inline const QString chatStreamPath = QStringLiteral("/api/llm/chat-stream");
    /// The longest text after the cursor that a completion request carries, in
    /// characters.
    static constexpr qsizetype completionTextAfterLength = 200;

    /// One document the model picked for a natural-language search.
    struct AgenticSearchResultResponse
    {
        QString documentId;
        QString reason;
        double confidence = 0;

        /// Strict decoding; throws BackendClientError.
        static AgenticSearchResultResponse fromJson(const QJsonValue &json);
        bool operator==(const AgenticSearchResultResponse &) const = default;
    };

    /// A query's kind as the model sees it ("simple_action", "document_query",
    /// ...) and its confidence.
    struct Classification
    {
        QString type;
        double confidence = 0;
    };

    /// Receives progress texts of a running request, on the main thread.
    using ProgressHandler = std::function<void(const QString &message)>;
    /// Receives the reply text accumulated so far, after each piece of a streamed
    /// chat.
    using ChunkHandler = std::function<void(const QString &accumulated)>;
    /// The bearer token of the streaming route.
    using TokenSource = std::function<QCoro::Task<QString>()>;

    /// A gateway without a backend service.
    explicit GroqService(QObject *parent = nullptr);
    ~GroqService() override;

    /// The backend service; none until the application state sets it.
    ConvexService *convexService() const;
    /// Sets the backend service (owned by the application state).
    void setConvexService(ConvexService *service);

    /// The backend's HTTP origin that serves the streaming route. Unless set, it
    /// is derived from the backend service's deployment URL: ".convex.cloud"
    /// becomes ".convex.site", ws and wss become http and https, and a "/ws" path
    /// is dropped. An in-process backend ("local:") has none unless it is set.
    QUrl siteUrl() const;
    void setSiteUrl(const QUrl &url);
    /// The streaming route's address for a deployment URL and an optional
    /// explicit origin; invalid when there is none.
    static QUrl chatStreamUrl(const QString &deploymentUrl, const QUrl &siteUrl = {});

    /// Where the streaming route's token comes from; none: the backend service's
    /// current sign-in mode, the single-sign-on token in SSO mode (see
    /// setSsoTokenGetter), else the sign-in service's session token made with the
    /// "convex" template.
    void setTokenSource(TokenSource source);
    /// The current single-sign-on token, read in SSO mode from the keyring, which answers in its own time.
    void setSsoTokenGetter(std::function<QCoro::Task<std::optional<QString>>()> getter);

    /// Whether a chat model accepts image parts in user messages.
    static bool modelSupportsVision(const QString &model);

    /// Rewrites the text as the instruction says, with the document's context
    /// when given and not empty.
    QCoro::Task<QString> inlineEdit(QString text, QString instruction, std::optional<QString> documentContext);
    /// A continuation of textBefore; only the first 200 characters of textAfter
    /// are sent; empty optional texts are left out. Virtual so that tests of its
    /// callers can answer it themselves.
    virtual QCoro::Task<QString> generateCompletion(QString textBefore, std::optional<QString> textAfter,
                                                    std::optional<QString> userContext);
    /// One chat turn with optional tools (an empty list is sent too) and the
    /// model (default: defaultChatModel). Returns the assistant message: "role"
    /// "assistant", "content" when the reply has one, "tool_calls" (each {"id",
    /// "type", "function": {"name", "arguments"}}) when the reply has a list.
    QCoro::Task<QJsonObject> chat(QJsonArray messages, std::optional<QJsonArray> tools = std::nullopt,
                                  std::optional<QString> model = std::nullopt);
    /// A chat reply read piece by piece from the streaming route: onChunk gets
    /// the accumulated text after each piece; returns the whole text. Rate-limit
    /// refusals (429) become GroqError rateLimited, other statuses GroqError
    /// apiError; nothing is retried.
    QCoro::Task<QString> streamChat(QJsonArray messages, std::optional<QString> model, ChunkHandler onChunk);
    /// The model's classification of the query.
    QCoro::Task<Classification> classifyQuery(QString query);
    /// Asks the model which documents of the context answer the query, in the
    /// backend's order. Hands onProgress "Searching through documents..." and, on
    /// success, "Found <n> document(s)", each in an event-loop turn of its own
    /// that the search does not wait for (the last can arrive after the search
    /// returned).
    QCoro::Task<QList<AgenticSearchResultResponse>> agenticDocumentSearch(QString query, QString documentContext,
                                                                          ProgressHandler onProgress);

    /// The token of the streaming route, from the token source; GroqError
    /// serviceError noActiveSession when nobody is signed in, noSessionToken when
    /// the session gives none.
    QCoro::Task<QString> fetchSessionToken();

    /// A failure whose description holds "RATE_LIMITED" and, from its first "{"
    /// to its last "}", a readable RateLimitInfo becomes GroqError rateLimited;
    /// any other failure is returned unchanged.
    static std::exception_ptr mapRateLimitError(std::exception_ptr error);

Q_SIGNALS:
    void convexServiceChanged();

private:
    QCoro::Task<QString> defaultSessionToken(GatewayPointer convex);
    QNetworkAccessManager &network();

    GatewayPointer m_convexService;
    QUrl m_siteUrl;
    TokenSource m_tokenSource;
    std::function<QCoro::Task<std::optional<QString>>()> m_ssoTokenGetter;
    QNetworkAccessManager *m_network = nullptr;
};
