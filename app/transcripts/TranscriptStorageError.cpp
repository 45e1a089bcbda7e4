/*
 * Builds the store's two failures, each pairing a kind for code to test with a message for people.
 */
#include "app/transcripts/TranscriptStorageError.h"

TranscriptStorageError TranscriptStorageError::notFound()
{
    return {Kind::notFound, QStringLiteral("Transcript not found")};
}

TranscriptStorageError TranscriptStorageError::writeFailed(const QString &reason)
{
    return {Kind::writeFailed, QStringLiteral("The transcript could not be saved: ") + reason};
}
