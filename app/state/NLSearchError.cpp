/*
 * Builds each search failure from a kind that code can test and a text for display; only
 * searchFailed puts the caller's message into that text.
 */
#include "app/state/NLSearchError.h"

NLSearchError NLSearchError::searchFailed(const QString &message)
{
    return NLSearchError(Kind::searchFailed, QStringLiteral("Search failed: ") + message);
}

NLSearchError NLSearchError::notConfigured()
{
    return NLSearchError(Kind::notConfigured, QStringLiteral("NLSearchService not configured. Call configure() first."));
}

NLSearchError NLSearchError::noResults()
{
    return NLSearchError(Kind::noResults, QStringLiteral("No matching documents found."));
}
