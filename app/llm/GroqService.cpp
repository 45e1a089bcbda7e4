#include "app/llm/GroqService.h"

#include "app/backend/ConvexArguments.h"
#include "app/backend/ConvexService.h"
#include "app/backend/JsonFields.h"
#include "app/llm/GroqError.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {
const QString searchFunction = QStringLiteral("llm:agenticDocumentSearch");

/// Hands the text to the handler in a later turn of the main thread's event loop.
void postProgress(const GroqService::ProgressHandler &onProgress, const QString &message)
{
    if (!onProgress)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [onProgress, message] { onProgress(message); }, Qt::QueuedConnection);
}

/// Runs the action on the logged-in client of the backend service's current mode.
QCoro::Task<QJsonValue> runAction(QPointer<ConvexService> convex, QString name, ConvexArguments args)
{
    co_await convex->ensureAuthenticated();
    if (!convex)
        throw GroqError::notConfigured();
    const std::shared_ptr<BackendClient> client = convex->activeClient();
    co_return co_await client->action(name, convexEncodableArgs(args));
}

QString foundText(qsizetype count)
{
    return QStringLiteral("Found %1 document%2").arg(count).arg(count == 1 ? "" : "s");
}
} // namespace

GroqService::AgenticSearchResultResponse GroqService::AgenticSearchResultResponse::fromJson(const QJsonValue &json)
{
    const JsonFields fields(json, "AgenticSearchResultResponse");
    return {fields.required<QString>("documentId"), fields.required<QString>("reason"),
            fields.required<double>("confidence")};
}

GroqService::GroqService(QObject *parent) : QObject(parent)
{
}

ConvexService *GroqService::convexService() const
{
    return m_convexService;
}

void GroqService::setConvexService(ConvexService *service)
{
    if (m_convexService == service)
        return;
    m_convexService = service;
    Q_EMIT convexServiceChanged();
}

QCoro::Task<QList<GroqService::AgenticSearchResultResponse>>
GroqService::agenticDocumentSearch(QString query, QString documentContext, ProgressHandler onProgress)
{
    const QDateTime start = Clock::current().now();
    const QPointer<ConvexService> convex = m_convexService;
    if (!convex)
        throw GroqError::notConfigured();
    postProgress(onProgress, QStringLiteral("Searching through documents..."));

    const ConvexArguments args{{QStringLiteral("query"), query}, {QStringLiteral("documentContext"), documentContext}};
    QList<AgenticSearchResultResponse> results;
    try {
        const QJsonValue reply = co_await runAction(convex, searchFunction, args);
        results = decodeList<AgenticSearchResultResponse>(reply);
    } catch (...) {
        std::rethrow_exception(mapRateLimitError(std::current_exception()));
    }

    const double seconds = double(start.msecsTo(Clock::current().now())) / 1000;
    Log::line(QStringLiteral("[GroqService] Agentic search took %1s").arg(seconds, 0, 'f', 2));
    Log::line(QStringLiteral("[GroqService] Found %1 matching documents").arg(results.size()));
    postProgress(onProgress, foundText(results.size()));
    co_return results;
}

std::exception_ptr GroqService::mapRateLimitError(std::exception_ptr error)
{
    const QString description = errorDescription(error);
    if (!description.contains(QLatin1String("RATE_LIMITED")))
        return error;
    const qsizetype open = description.indexOf(u'{');
    const qsizetype close = description.lastIndexOf(u'}');
    if (open == -1 || close == -1 || close < open)
        return error;
    const std::optional<RateLimitInfo> info = RateLimitInfo::fromJson(description.sliced(open, close - open + 1).toUtf8());
    if (!info)
        return error;
    return std::make_exception_ptr(GroqError::rateLimited(*info));
}
