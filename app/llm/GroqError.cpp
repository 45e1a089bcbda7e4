#include "app/llm/GroqError.h"

GroqError::GroqError(Kind kind, const QString &message, std::optional<RateLimitInfo> info)
    : FolivoError(message), m_kind(kind), m_rateLimitInfo(std::move(info))
{
}

GroqError GroqError::notConfigured()
{
    return GroqError(Kind::notConfigured, QStringLiteral("Groq service not configured. Please try again."),
                     std::nullopt);
}

GroqError GroqError::rateLimited(const RateLimitInfo &info)
{
    return GroqError(Kind::rateLimited,
                     QStringLiteral("Daily limit reached. Resets ") + info.resetDescription() + u'.', info);
}
