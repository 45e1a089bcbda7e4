#pragma once

#include "Models/TranscriptData.h"

#include <QUrl>
#include <QUuid>

#include <optional>

/// The one store of a document's voice transcript: the file named by the document id's upper-case text and
/// ".transcript.json" in the Documents folder, beside the body file. Writes replace the file atomically (a
/// temporary file, synced, renamed over it), so a crash leaves the old transcript or the new one, never half of
/// either. Holds no state; main thread only.
class TranscriptStorage
{
public:
    /// The instance every caller uses.
    static TranscriptStorage &shared();

    /// Where the document's transcript is kept, whether or not the file exists.
    QUrl fileURL(const QUuid &documentId) const;
    /// True when a transcript file exists for the document (its content is not examined).
    bool exists(const QUuid &documentId) const;
    /// Writes the transcript for the document, replacing an earlier one. Throws TranscriptStorageError.
    void save(const TranscriptData &transcript, const QUuid &documentId) const;
    /// The stored transcript; none without a readable, decodable file. Never throws.
    std::optional<TranscriptData> load(const QUuid &documentId) const;
    /// Removes the transcript file; a missing or unremovable file is not reported.
    void remove(const QUuid &documentId) const;
    /// Marks the stored transcript processed with the options. Throws TranscriptStorageError: notFound without a
    /// readable transcript (no file is created then), or the failure of the save.
    void markProcessed(const QUuid &documentId, const QSet<TranscriptProcessingOption> &options) const;
};
