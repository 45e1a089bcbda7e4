#pragma once

#include "platform/Error.h"

/// A time limit of the intent engine ran out: "Operation timed out".
class TimeoutError : public FolivoError
{
public:
    TimeoutError() : FolivoError(QStringLiteral("Operation timed out")) {}
};

/// Why the intent engine cannot answer.
class IntentError : public FolivoError
{
public:
    enum class Kind { streamingFailed, llmNotConfigured };

    static IntentError streamingFailed(const QString &message)
    {
        return IntentError(Kind::streamingFailed, QStringLiteral("Streaming failed: ") + message);
    }
    static IntentError llmNotConfigured()
    {
        return IntentError(Kind::llmNotConfigured, QStringLiteral("LLM service is not configured"));
    }

    Kind kind() const { return m_kind; }

private:
    IntentError(Kind kind, QString message) : FolivoError(std::move(message)), m_kind(kind) {}

    Kind m_kind;
};
