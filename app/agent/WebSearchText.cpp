/*
 * Runs a web search for the agent under a time limit and always answers with text.
 * maxResultsArgument turns the model's loosely typed count into an integer, and searchTheWeb
 * passes it on through withTimeout, turning exceptions into an error sentence.
 */
#include "app/agent/WebSearchText.h"

#include "app/backend/ConvexModels.h"
#include "app/backend/ConvexServiceError.h"
#include "app/backend/GatewayPointer.h"
#include "app/backend/WithTimeout.h"
#include "platform/Error.h"

#include <QJsonValue>

#include <cmath>
#include <exception>

namespace {
constexpr qint64 defaultMaxResults = 5;

QCoro::Task<QString> backendSearch(GatewayPointer convex, QString query, qint64 maxResults)
{
    if (!convex)
        throw ConvexServiceError(ConvexServiceError::Kind::notAuthenticated);
    co_return co_await ConvexModels::webSearch(*convex, query, maxResults);
}
} // namespace

qint64 maxResultsArgument(const QJsonObject &arguments)
{
    const QJsonValue value = arguments.value(QStringLiteral("max_results"));
    // A missing count or one sent as text, such as "3", falls back to 5; so does a fraction such
    // as 2.5.
    if (!value.isDouble())
        return defaultMaxResults;
    const double number = value.toDouble();
    // Past 2^53 a double no longer tells integers apart; such a count is no count the backend takes either.
    if (std::trunc(number) != number || std::abs(number) > 9.0e15)
        return defaultMaxResults;
    return qint64(number);
}

QCoro::Task<QString> searchTheWeb(ConvexService &convex, QString query, qint64 maxResults,
                                  std::chrono::milliseconds limit)
{
    const GatewayPointer service(&convex);
    // Captures copies, since the search may outlive this scope's references.
    std::function<QCoro::Task<QString>()> search = [service, query, maxResults] {
        return backendSearch(service, query, maxResults);
    };
    try {
        const QString results = co_await withTimeout<QString>(limit, std::move(search));
        co_return QStringLiteral("Web Search Results for: \"") + query + QStringLiteral("\"\n\n") + results;
    } catch (...) {
        // Also catches what backendSearch throws, which surfaces at the co_await.
        co_return QStringLiteral("Error performing web search: ") + errorDescription(std::current_exception());
    }
}
