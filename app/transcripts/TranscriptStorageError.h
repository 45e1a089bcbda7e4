#pragma once

#include "platform/Error.h"

/// A failure of the transcript store; the message is the text callers show.
class TranscriptStorageError : public FolivoError
{
public:
    enum class Kind { notFound, writeFailed };

    /// "Transcript not found"
    static TranscriptStorageError notFound();
    /// "The transcript could not be saved: " + the reason.
    static TranscriptStorageError writeFailed(const QString &reason);

    /// Which failure it is.
    Kind kind() const { return m_kind; }

private:
    TranscriptStorageError(Kind kind, const QString &message) : FolivoError(message), m_kind(kind) {}

    Kind m_kind;
};
