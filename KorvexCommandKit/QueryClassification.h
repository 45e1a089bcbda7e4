#pragma once

#include <QString>

#include <optional>

/// How the command bar treats a query.
enum class QueryType { simpleAction, documentQuery, conversational };

/// "simple_action", "document_query", "conversational": the form a type is written in.
QString queryTypeRawValue(QueryType type);
/// The type written as text; none for any other text (the case names included).
std::optional<QueryType> queryTypeFromRawValue(const QString &text);

/// A query's type as a model sees it, with the model's confidence.
struct QueryClassification
{
    QueryType type = QueryType::conversational;
    double confidence = 0;

    bool operator==(const QueryClassification &) const = default;
};

/// The word-list classification: an action word anywhere (inside longer words too) makes a simple action
/// (0.8), else a document word a document query (0.8), else conversational (0.6).
QueryClassification classifyQueryHeuristically(const QString &query);
