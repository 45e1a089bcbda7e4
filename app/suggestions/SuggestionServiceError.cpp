/*
 * Builds the suggestion service's failures through one constructor, which keeps the description
 * both as a QString and as UTF-8 bytes.
 */
#include "app/suggestions/SuggestionServiceError.h"

// The bytes are made from m_description because the parameter has been moved from by then, so
// m_description must stay declared before m_bytes. The pointer what() returns lives as long as
// this object's bytes.
SuggestionServiceError::SuggestionServiceError(Kind kind, QString detail, QString description)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_description(std::move(description))
    , m_bytes(m_description.toUtf8())
{
}

SuggestionServiceError SuggestionServiceError::invalidResponse(const QString &detail)
{
    return {Kind::invalidResponse, detail, QStringLiteral("Invalid response from analysis: ") + detail};
}

SuggestionServiceError SuggestionServiceError::notConfigured()
{
    return {Kind::notConfigured, {}, QStringLiteral("SuggestionService not configured with required dependencies")};
}

SuggestionServiceError SuggestionServiceError::analysisTimeout()
{
    return {Kind::analysisTimeout, {}, QStringLiteral("Analysis request timed out")};
}

SuggestionServiceError SuggestionServiceError::contentTooShort()
{
    return {Kind::contentTooShort, {}, QStringLiteral("Document content too short for analysis")};
}
