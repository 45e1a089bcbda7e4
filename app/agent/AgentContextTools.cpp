// The sidebar agent's context, document-search and web-search tools. Each returns the text the model reads and
// never throws: a failed backend read becomes the tool's error text with the failure's description.

#include "app/agent/AgentHost.h"
#include "app/agent/AgentService.h"
#include "app/agent/ContextToolTexts.h"
#include "app/agent/WebSearchText.h"
#include "app/backend/ConvexContext.h"
#include "app/backend/ConvexServiceError.h"
#include "app/backend/GatewayPointer.h"
#include "app/backend/WithTimeout.h"
#include "platform/DateText.h"
#include "platform/Error.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QTimeZone>

#include <functional>

namespace {
/// How long each backend read of these tools may take.
constexpr std::chrono::milliseconds backendReadLimit{10'000};
// This also stands in for a limit that is missing, not a number or not whole.
constexpr qsizetype defaultSearchLimit = 20;

// Call this only from inside a catch block: std::current_exception() holds nothing elsewhere, and
// the description is read from the exception being handled.
QString failure(const QString &prefix)
{
    return prefix + errorDescription(std::current_exception());
}

// A missing key, a JSON null and a value of another type all give none, so callers treat them
// alike; an empty string is still a value.
std::optional<QString> text(const QJsonObject &arguments, const QString &key)
{
    const QJsonValue value = arguments.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

/// A full date such as 2026-01-20 as midnight UTC; none for any other text.
std::optional<QDateTime> dayArgument(const QJsonObject &arguments, const QString &key)
{
    // The pattern checks only the shape and turns away a date with a time after it. A text such as
    // 2026-02-30 passes here and is stopped by the isValid test below.
    static const QRegularExpression fullDate(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    const std::optional<QString> value = text(arguments, key);
    if (!value || !fullDate.match(*value).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(*value, Qt::ISODate);
    if (!day.isValid())
        return std::nullopt;
    return QDateTime(day, QTime(0, 0), QTimeZone::utc());
}

/// The limit argument when it is a JSON integer; a negative one finds nothing.
qsizetype limitArgument(const QJsonObject &arguments)
{
    const QJsonValue value = arguments.value(QStringLiteral("limit"));
    // toInteger() gives 0 for a number with a fraction, so 7.5 is compared with 0 and falls back
    // to the default, while 5.0 equals 5 and is taken.
    if (!value.isDouble() || value.toDouble() != double(value.toInteger()))
        return defaultSearchLimit;
    return qsizetype(std::max<qint64>(0, value.toInteger()));
}

// The path and the gateway pointer are taken by value, so the coroutine's frame owns them while it
// is suspended. A null gateway throws, and the calling tool's catch turns that into its error
// text.
QCoro::Task<QList<ContextNodeResponse>> childNodes(GatewayPointer convex, QString path)
{
    if (!convex)
        throw ConvexServiceError(ConvexServiceError::Kind::notAuthenticated);
    co_return co_await ConvexContext::listChildren(*convex, path, 100);
}

// Follows the pattern of childNodes: the arguments live in the coroutine's frame, and the null
// test comes before the gateway is dereferenced.
QCoro::Task<QList<ContextSearchResultResponse>> matches(GatewayPointer convex, QString query, QString scope)
{
    if (!convex)
        throw ConvexServiceError(ConvexServiceError::Kind::notAuthenticated);
    co_return co_await ConvexContext::listByPrefix(*convex, query, scope, 10);
}

QCoro::Task<QList<ContextNodeResponse>> relatedNodes(GatewayPointer convex, QString path)
{
    if (!convex)
        throw ConvexServiceError(ConvexServiceError::Kind::notAuthenticated);
    co_return co_await ConvexContext::findRelated(*convex, path, 10);
}
} // namespace

// The host is used only before the first co_await, to take the gateway; nothing after the
// suspension touches it.
QCoro::Task<QString> AgentService::listContextDirectory(QString path, AgentHost &host)
{
    const GatewayPointer convex(&host.convexService());
    // The lambda is a plain function that calls the coroutine, not a coroutine itself. Its
    // captures are copied into childNodes' parameters, so the read does not depend on the closure
    // staying alive once it is suspended.
    std::function<QCoro::Task<QList<ContextNodeResponse>>()> read = [convex, path] { return childNodes(convex, path); };
    try {
        co_return ContextToolTexts::listing(path, co_await withTimeout(backendReadLimit, std::move(read)));
    } catch (...) {
        // A co_await is not allowed inside a catch block, so the error text is built without
        // suspending.
        co_return failure(QStringLiteral("Error listing context: "));
    }
}

QCoro::Task<QString> AgentService::readContextNode(QString path, AgentHost &host)
{
    const GatewayPointer convex(&host.convexService());
    try {
        // getByPath keeps its own time limit.
        co_return ContextToolTexts::node(path, co_await ConvexContext::getByPath(*convex, path));
    } catch (...) {
        co_return failure(QStringLiteral("Error reading context: "));
    }
}

QCoro::Task<QString> AgentService::searchContext(QString query, QString scope, AgentHost &host)
{
    const GatewayPointer convex(&host.convexService());
    // This captures copies for the same reason as in listContextDirectory: withTimeout receives
    // the function by move and calls it itself.
    std::function<QCoro::Task<QList<ContextSearchResultResponse>>()> read = [convex, query, scope] {
        return matches(convex, query, scope);
    };
    try {
        co_return ContextToolTexts::searchResults(query, co_await withTimeout(backendReadLimit, std::move(read)));
    } catch (...) {
        co_return failure(QStringLiteral("Error searching context: "));
    }
}

QCoro::Task<QString> AgentService::findRelatedContext(QString path, AgentHost &host)
{
    const GatewayPointer convex(&host.convexService());
    std::function<QCoro::Task<QList<ContextNodeResponse>>()> read = [convex, path] {
        return relatedNodes(convex, path);
    };
    try {
        co_return ContextToolTexts::related(path, co_await withTimeout(backendReadLimit, std::move(read)));
    } catch (...) {
        co_return failure(QStringLiteral("Error finding related context: "));
    }
}

// Runs without suspending, as the search is local. An argument of the wrong type or a malformed
// date is passed on as none, not reported to the model as an error.
QString AgentService::searchDocuments(const QJsonObject &arguments, AgentHost &host)
{
    // A limit of -3 reaches the host as 0, which allows no hits, so the model then reads the "No
    // documents found" line.
    const QList<DocumentSearchService::SearchResult> hits = host.searchDocuments(
        text(arguments, QStringLiteral("query")), text(arguments, QStringLiteral("folder")),
        text(arguments, QStringLiteral("title_contains")), dayArgument(arguments, QStringLiteral("modified_after")),
        dayArgument(arguments, QStringLiteral("modified_before")), limitArgument(arguments));
    if (hits.isEmpty())
        return QStringLiteral("No documents found matching your criteria.");
    QStringList entries;
    for (const DocumentSearchService::SearchResult &hit : hits)
        entries.append(formatDocumentListing(hit, &DateText::listing));
    return QStringLiteral("Found ") + QString::number(hits.size()) + QStringLiteral(" document(s):\n\n")
           + entries.join(u'\n');
}

// The arguments are taken by value because the coroutine may outlive the caller's object. Only a
// query that is absent or not a string is refused here; an empty one goes on to the search.
QCoro::Task<QString> AgentService::webSearch(QJsonObject arguments, AgentHost &host)
{
    const std::optional<QString> query = text(arguments, QStringLiteral("query"));
    if (!query)
        co_return QStringLiteral("Error: Missing query parameter");
    co_return co_await searchTheWeb(host.convexService(), *query, maxResultsArgument(arguments), backendReadLimit);
}
