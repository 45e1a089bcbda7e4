#pragma once

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>

class ConvexService;

/// The application's single gateway to cloud language models: every model request is an action of the
/// backend, run on the backend service's client of the current sign-in mode. The backend's quota
/// refusals become GroqError rateLimited; other failures reach the caller unchanged. Without a backend
/// service every request fails with GroqError notConfigured and sends nothing. Main thread only.
class GroqService : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("app/backend/ConvexService.h")
    Q_PROPERTY(ConvexService *convexService READ convexService WRITE setConvexService NOTIFY convexServiceChanged)

public:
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

    /// Receives progress texts of a running request, on the main thread.
    using ProgressHandler = std::function<void(const QString &message)>;

    /// A gateway without a backend service.
    explicit GroqService(QObject *parent = nullptr);

    /// The backend service; none until the application state sets it.
    ConvexService *convexService() const;
    /// Sets the backend service (owned by the application state).
    void setConvexService(ConvexService *service);

    /// Asks the model which documents of the context answer the query, in the backend's order. Hands
    /// onProgress "Searching through documents..." and, on success, "Found <n> document(s)", each in an
    /// event-loop turn of its own that the search does not wait for (the last can arrive after the
    /// search returned).
    QCoro::Task<QList<AgenticSearchResultResponse>> agenticDocumentSearch(QString query, QString documentContext,
                                                                          ProgressHandler onProgress);

    /// A failure whose description holds "RATE_LIMITED" and, from its first "{" to its last "}", a
    /// readable RateLimitInfo becomes GroqError rateLimited; any other failure is returned unchanged.
    static std::exception_ptr mapRateLimitError(std::exception_ptr error);

Q_SIGNALS:
    void convexServiceChanged();

private:
    QPointer<ConvexService> m_convexService;
};
