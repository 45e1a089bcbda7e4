/*
 * Starts a transcript with the given instructions and words a recorded error through
 * describeError.
 */
#include "llm-client/Transcript.h"

#include "llm-client/LanguageModelErrors.h"

Transcript::Transcript(std::optional<QString> instructions)
{
    if (instructions)
        entries.append(Instructions{*instructions});
}

QString Transcript::Error::description() const
{
    return describeError(error);
}
