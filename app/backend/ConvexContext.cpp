/*
 * Reads and writes the user's context tree through the backend. Each function builds named
 * arguments, awaits one call on the ConvexService and decodes the answer into the response
 * structs. Prefix search alone does more: it filters the decoded nodes again and scores them. No
 * state is kept between calls. Texts are taken by value for the coroutine, but the service is a
 * reference and must live until the task has finished.
 */
#include "app/backend/ConvexContext.h"

#include "app/backend/ConvexService.h"
#include "app/backend/JsonFields.h"

namespace {
// The key differs between backend functions, so the caller names it. The limit becomes a double
// because ConvexValue holds no integer.
ConvexArguments pathArguments(const QString &key, const QString &path, qint64 limit)
{
    return ConvexArguments{{key, path}, {QStringLiteral("limit"), double(limit)}};
}

// Expects lowerText already lower-cased, which search does once for all nodes. An empty text is
// contained in every title, so it matches every node.
bool containsText(const ContextNodeResponse &node, const QString &lowerText)
{
    return node.title.toLower().contains(lowerText) || (node.content && node.content->toLower().contains(lowerText));
}

/// The nodes that contain the text, in their order, scored 1.0, 0.9, 0.8, ... without a floor.
QList<ContextSearchResultResponse> search(const QList<ContextNodeResponse> &nodes, const QString &text)
{
    const QString lowerText = text.toLower();
    QList<ContextSearchResultResponse> results;
    for (const ContextNodeResponse &node : nodes) {
        if (!containsText(node, lowerText))
            continue;
        // Uses the number of hits before this one, so skipped nodes cost nothing: the first hit
        // gets 1.0, the third about 0.8, and from the twelfth on scores are negative.
        const double score = double(results.size()) * -0.1 + 1.0;
        results.append({node.path, node.title, node.content, node.nodeType, node.metadata, score});
    }
    return results;
}
} // namespace

QCoro::Task<QList<ContextNodeResponse>> ConvexContext::listChildren(ConvexService &convex, QString parentPath,
                                                                    qint64 limit)
{
    const auto value = co_await convex.readOnce(QStringLiteral("contextNodes:listChildren"),
                                                pathArguments(QStringLiteral("parentPath"), parentPath, limit));
    co_return decodeList<ContextNodeResponse>(value);
}

// Gives none when the answer holds no node, unlike the list calls, which give a list.
QCoro::Task<std::optional<ContextNodeResponse>> ConvexContext::getByPath(ConvexService &convex, QString path)
{
    const ConvexArguments args{{QStringLiteral("path"), path}};
    const auto value = co_await convex.readOnceWithinLimit(QStringLiteral("contextNodes:getByPath"), args);
    co_return decodeOptional<ContextNodeResponse>(value);
}

QCoro::Task<QList<ContextSearchResultResponse>> ConvexContext::listByPrefix(ConvexService &convex, QString searchText,
                                                                            QString pathPrefix, qint64 limit)
{
    // The backend filters by the text before it applies the limit, or matches beyond the first nodes would be
    // missed; the nodes are searched again here, which scores them.
    ConvexArguments args = pathArguments(QStringLiteral("pathPrefix"), pathPrefix, limit);
    args.insert(QStringLiteral("query"), searchText);
    const auto value = co_await convex.readOnce(QStringLiteral("contextNodes:listByPrefix"), args);
    // Keeps the backend's order, which therefore decides the scores. Nodes whose title and content
    // both lack the text are dropped, so fewer than limit may come back.
    co_return search(decodeList<ContextNodeResponse>(value), searchText);
}

// All five fields are sent on each call, empty texts included. The backend's answer is not read;
// the task only tells when the call is over.
QCoro::Task<void> ConvexContext::upsertNode(ConvexService &convex, QString path, QString parentPath, QString nodeType,
                                            QString title, QString content)
{
    const ConvexArguments args{{QStringLiteral("path"), path},
                               {QStringLiteral("parentPath"), parentPath},
                               {QStringLiteral("nodeType"), nodeType},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("content"), content}};
    co_await convex.mutate(QStringLiteral("contextNodes:upsertNode"), args);
}

QCoro::Task<QList<ContextNodeResponse>> ConvexContext::findRelated(ConvexService &convex, QString path, qint64 limit)
{
    const auto value = co_await convex.readOnce(QStringLiteral("contextSearch:findRelated"),
                                                pathArguments(QStringLiteral("path"), path, limit));
    co_return decodeList<ContextNodeResponse>(value);
}

QCoro::Task<std::optional<ProfileContextResponse>> ConvexContext::getProfileContext(ConvexService &convex)
{
    const auto value = co_await convex.readOnceWithinLimit(QStringLiteral("contextSearch:getProfileContext"));
    co_return decodeOptional<ProfileContextResponse>(value);
}
