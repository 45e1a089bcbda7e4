#pragma once

#include "app/llm/RateLimitInfo.h"
#include "platform/Error.h"

#include <optional>

/// A failure of a language-model request; the message is the text callers show.
class GroqError : public FolivoError
{
public:
    enum class Kind { rateLimited, apiError, decodingError, notConfigured, serviceError };

    /// The service's own failures that carry a number (serviceError).
    enum Code {
        /// The messages could not be turned into JSON text.
        serializationFailed = 3,
        /// Nobody is signed in, so the streaming route has no token.
        noActiveSession = -2,
        /// The signed-in session gave no token for the streaming route.
        noSessionToken = -3,
    };

    /// The gateway has no backend service: "Groq service not configured. Please
    /// try again."
    static GroqError notConfigured();
    /// A used-up quota: "Daily limit reached. Resets " + when, relative to now +
    /// ".".
    static GroqError rateLimited(const RateLimitInfo &info);
    /// A refusal of the model route; the message is shown as it stands.
    static GroqError apiError(const QString &message);
    /// A reply that does not read as expected: "Failed to decode response: " +
    /// detail.
    static GroqError decodingError(const QString &detail);
    /// One of the numbered failures of the service itself.
    static GroqError serviceError(Code code, const QString &message);

    /// Which failure it is.
    Kind kind() const { return m_kind; }
    /// The number of a serviceError; 0 for the others.
    int code() const { return m_code; }
    /// The quota of a rateLimited failure; none for the others.
    const std::optional<RateLimitInfo> &rateLimitInfo() const { return m_rateLimitInfo; }

private:
    GroqError(Kind kind, const QString &message, std::optional<RateLimitInfo> info, int code = 0);

    Kind m_kind;
    int m_code;
    std::optional<RateLimitInfo> m_rateLimitInfo;
};
