// Personal context, image storage, system prompts and web search.

#include "app/backend/ConvexService.h"
#include "app/backend/JsonFields.h"

namespace {
/// The web-search action's answer; only its results reach the caller.
struct WebSearchResponse
{
    QString query;
    QString results;

    static WebSearchResponse fromJson(const QJsonValue &json)
    {
        // Both fields are asked for as required, query too, although webSearch passes on only
        // results. The braces fill the struct by position, so the reads must keep the order in
        // which the fields are declared.
        const JsonFields f(json, "WebSearchResponse");
        return {f.required<QString>("query"), f.required<QString>("results")};
    }
};

// The caller gives the path's argument name because the backend functions differ in it:
// parentPath, pathPrefix or path. Building the list in a plain function also keeps it out of the
// callers' co_await operands.
ConvexArguments pathArguments(const QString &key, const QString &path, qint64 limit)
{
    return ConvexArguments{{key, path}, {QStringLiteral("limit"), double(limit)}};
}

// Only the node's side is lower-cased here, so lowerText must arrive in lower case or matches are
// missed. A node without content is judged by its title alone, and an empty text matches every
// node.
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
        // Counts the matches kept so far, not the node's place in the list: when the first and
        // third of three nodes match, they score 1.0 and 0.9. The eleventh match scores 0.0 and
        // later ones fall below zero.
        const double score = double(results.size()) * -0.1 + 1.0;
        results.append({node.path, node.title, node.content, node.nodeType, node.metadata, score});
    }
    return results;
}
} // namespace

QCoro::Task<QList<ContextNodeResponse>> ConvexService::listChildren(QString parentPath, qint64 limit)
{
    const auto value = co_await readOnce(QStringLiteral("contextNodes:listChildren"),
                                         pathArguments(QStringLiteral("parentPath"), parentPath, limit));
    co_return decodeList<ContextNodeResponse>(value);
}

QCoro::Task<std::optional<ContextNodeResponse>> ConvexService::getByPath(QString path)
{
    const ConvexArguments args{{QStringLiteral("path"), path}};
    // The limit covers the login as well as the read, so a slow login leaves less time for the
    // node itself.
    const auto value = co_await readOnceWithinLimit(QStringLiteral("contextNodes:getByPath"), args);
    co_return decodeOptional<ContextNodeResponse>(value);
}

// The strings are taken by value because searchText is needed again after the co_await, when the
// caller's own string may be gone.
QCoro::Task<QList<ContextSearchResultResponse>> ConvexService::listByPrefix(QString searchText, QString pathPrefix,
                                                                            qint64 limit)
{
    // The backend filters by the text before it applies the limit, or matches beyond the first nodes would be
    // missed; the nodes are searched again here, which scores them.
    ConvexArguments args = pathArguments(QStringLiteral("pathPrefix"), pathPrefix, limit);
    args.insert(QStringLiteral("query"), searchText);
    const auto value = co_await readOnce(QStringLiteral("contextNodes:listByPrefix"), args);
    co_return search(decodeList<ContextNodeResponse>(value), searchText);
}

QCoro::Task<void> ConvexService::upsertNode(QString path, QString parentPath, QString nodeType, QString title,
                                           QString content)
{
    const ConvexArguments args{{QStringLiteral("path"), path},
                               {QStringLiteral("parentPath"), parentPath},
                               {QStringLiteral("nodeType"), nodeType},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("content"), content}};
    co_await mutate(QStringLiteral("contextNodes:upsertNode"), args);
}

QCoro::Task<QList<ContextNodeResponse>> ConvexService::findRelated(QString path, qint64 limit)
{
    const auto value = co_await readOnce(QStringLiteral("contextSearch:findRelated"),
                                         pathArguments(QStringLiteral("path"), path, limit));
    co_return decodeList<ContextNodeResponse>(value);
}

QCoro::Task<std::optional<ProfileContextResponse>> ConvexService::getProfileContext()
{
    const auto value = co_await readOnceWithinLimit(QStringLiteral("contextSearch:getProfileContext"));
    co_return decodeOptional<ProfileContextResponse>(value);
}

QCoro::Task<QString> ConvexService::generateUploadUrl()
{
    // With std::nullopt the mutation goes out without an argument object, which differs from
    // sending an empty one.
    co_return decodeValue<QString>(co_await mutateWithResult(QStringLiteral("images:generateUploadUrl"), std::nullopt));
}

QCoro::Task<std::optional<ImageUrlResponse>> ConvexService::getImageUrl(QString imageId)
{
    const ConvexArguments args{{QStringLiteral("imageId"), imageId}};
    // This read has no time limit of its own: it waits for the login and then for the
    // subscription's first value.
    const auto value = co_await readOnce(QStringLiteral("images:getImageUrl"), args);
    co_return decodeOptional<ImageUrlResponse>(value);
}

QCoro::Task<std::optional<SystemPromptResponse>> ConvexService::getActivePrompt(QString name)
{
    const ConvexArguments args{{QStringLiteral("name"), name}};
    const auto value = co_await readOnceWithinLimit(QStringLiteral("systemPrompts:getActivePrompt"), args);
    co_return decodeOptional<SystemPromptResponse>(value);
}

QCoro::Task<QString> ConvexService::webSearch(QString query, qint64 maxResults)
{
    const ConvexArguments args{{QStringLiteral("query"), query}, {QStringLiteral("maxResults"), double(maxResults)}};
    // An action's answer comes back as a plain value instead of an optional one, so it goes to
    // fromJson without a check for absence.
    const QJsonValue value = co_await runAction(QStringLiteral("llm:webSearch"), args);
    co_return WebSearchResponse::fromJson(value).results;
}
