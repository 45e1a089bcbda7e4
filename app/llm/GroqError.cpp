/*
 * Builds the errors of language-model requests through named factories, each of which fixes the
 * kind and passes on only the details that belong to it.
 */
#include "app/llm/GroqError.h"

GroqError::GroqError(Kind kind, const QString &message, std::optional<RateLimitInfo> info, int code)
    : FolivoError(message)
    , m_kind(kind)
    , m_code(code)
    , m_rateLimitInfo(std::move(info))
{
}

GroqError GroqError::notConfigured()
{
    return GroqError(Kind::notConfigured, QStringLiteral("Groq service not configured. Please try again."),
                     std::nullopt);
}

GroqError GroqError::rateLimited(const RateLimitInfo &info)
{
    // The reset time is put into words when the error is made, so the text does not follow the
    // clock afterwards.
    return GroqError(Kind::rateLimited, QStringLiteral("Daily limit reached. Resets ") + info.resetDescription() + u'.',
                     info);
}

GroqError GroqError::apiError(const QString &message)
{
    return GroqError(Kind::apiError, message, std::nullopt);
}

GroqError GroqError::decodingError(const QString &detail)
{
    return GroqError(Kind::decodingError, QStringLiteral("Failed to decode response: ") + detail, std::nullopt);
}

GroqError GroqError::serviceError(Code code, const QString &message)
{
    return GroqError(Kind::serviceError, message, std::nullopt, code);
}
