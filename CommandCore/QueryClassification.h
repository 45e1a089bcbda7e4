#pragma once

/// How the command bar treats a query.
enum class QueryType { simpleAction, documentQuery, conversational };

/// A query's type as a model sees it, with the model's confidence.
struct QueryClassification
{
    QueryType type = QueryType::conversational;
    double confidence = 0;

    bool operator==(const QueryClassification &) const = default;
};
