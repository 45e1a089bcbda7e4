#pragma once

#include "app/llm/RateLimitInfo.h"
#include "platform/Error.h"

#include <optional>

/// A failure of a language-model request; the message is the text callers show.
class GroqError : public FolivoError
{
public:
    enum class Kind { rateLimited, notConfigured };

    /// The gateway has no backend service: "Groq service not configured. Please try again."
    static GroqError notConfigured();
    /// A used-up quota: "Daily limit reached. Resets " + when, relative to now + ".".
    static GroqError rateLimited(const RateLimitInfo &info);

    /// Which failure it is.
    Kind kind() const { return m_kind; }
    /// The quota of a rateLimited failure; none for the others.
    const std::optional<RateLimitInfo> &rateLimitInfo() const { return m_rateLimitInfo; }

private:
    GroqError(Kind kind, const QString &message, std::optional<RateLimitInfo> info);

    Kind m_kind;
    std::optional<RateLimitInfo> m_rateLimitInfo;
};
