#pragma once

#include "platform/Error.h"

/// A failure of the natural-language document search; the message is the text callers show.
class NLSearchError : public FolivoError
{
public:
    enum class Kind { searchFailed, notConfigured, noResults };

    /// "Search failed: " + the message.
    static NLSearchError searchFailed(const QString &message);
    /// "NLSearchService not configured. Call configure() first."
    static NLSearchError notConfigured();
    /// "No matching documents found."
    static NLSearchError noResults();

    /// Which failure it is.
    Kind kind() const { return m_kind; }

private:
    NLSearchError(Kind kind, const QString &message) : FolivoError(message), m_kind(kind) {}

    Kind m_kind;
};
