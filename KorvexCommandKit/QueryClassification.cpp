/*
 * Converts query types to and from their text form and classifies a query by searching it for
 * fixed words. Reading text back goes through queryTypeRawValue, so the spellings exist in one
 * place. The classifier tests action words before document words, and the first list with a hit
 * decides.
 */
#include "KorvexCommandKit/QueryClassification.h"

#include <QStringList>

#include <algorithm>

QString queryTypeRawValue(QueryType type)
{
    switch (type) {
    case QueryType::simpleAction:
        return QStringLiteral("simple_action");
    case QueryType::documentQuery:
        return QStringLiteral("document_query");
    case QueryType::conversational:
        break;
    }
    return QStringLiteral("conversational");
}

std::optional<QueryType> queryTypeFromRawValue(const QString &text)
{
    for (QueryType type : {QueryType::simpleAction, QueryType::documentQuery, QueryType::conversational}) {
        if (queryTypeRawValue(type) == text)
            return type;
    }
    return std::nullopt;
}

QueryClassification classifyQueryHeuristically(const QString &query)
{
    static const QStringList actionWords{QStringLiteral("create"), QStringLiteral("make"),   QStringLiteral("save"),
                                         QStringLiteral("add"),    QStringLiteral("write"),  QStringLiteral("draft"),
                                         QStringLiteral("note:"),  QStringLiteral("remind"), QStringLiteral("new")};
    static const QStringList documentWords{QStringLiteral("what's in"), QStringLiteral("show me"),
                                           QStringLiteral("list my"),   QStringLiteral("search"),
                                           QStringLiteral("find"),      QStringLiteral("read"),
                                           QStringLiteral("my notes"),  QStringLiteral("my documents")};
    // The word lists are lower case, so the query must be lowered for "Find" to match "find".
    const QString lowered = query.toLower();
    const auto holds = [&lowered](const QString &word) { return lowered.contains(word); };
    // "Show me new files" holds both "new" and "show me" and becomes a simple action at 0.8; "read
    // my address" does too, since "address" contains "add".
    if (std::any_of(actionWords.begin(), actionWords.end(), holds))
        return {QueryType::simpleAction, 0.8};
    if (std::any_of(documentWords.begin(), documentWords.end(), holds))
        return {QueryType::documentQuery, 0.8};
    return {QueryType::conversational, 0.6};
}
