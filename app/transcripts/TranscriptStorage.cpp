/*
 * Keeps a document's transcript in one JSON file whose path is worked out from the document id on
 * every call, so nothing is cached. Writing goes through save, which markProcessed also uses after
 * reading the stored transcript back. Reading goes through load, where a file that will not open
 * gives the same empty result as one that does not parse.
 */
#include "app/transcripts/TranscriptStorage.h"

#include "app/transcripts/TranscriptFile.h"
#include "app/transcripts/TranscriptStorageError.h"
#include "platform/DurableFile.h"
#include "platform/DurableWriteError.h"
#include "platform/Paths.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>

namespace {
QString pathOf(const QUuid &documentId)
{
    return QDir(Paths::documentsDir()).filePath(Uuid::text(documentId) + QStringLiteral(".transcript.json"));
}
} // namespace

TranscriptStorage &TranscriptStorage::shared()
{
    static TranscriptStorage instance;
    return instance;
}

QUrl TranscriptStorage::fileURL(const QUuid &documentId) const
{
    return QUrl::fromLocalFile(pathOf(documentId));
}

bool TranscriptStorage::exists(const QUuid &documentId) const
{
    return QFile::exists(pathOf(documentId));
}

void TranscriptStorage::save(const TranscriptData &transcript, const QUuid &documentId) const
{
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // ends here.
    if (!QDir().mkpath(Paths::documentsDir()))
        throw TranscriptStorageError::writeFailed(QStringLiteral("the Documents folder cannot be created"));
    try {
        DurableFile::write(pathOf(documentId), transcriptFileText(transcript));
    } catch (const DurableWriteError &error) {
        // The low-level error is rewrapped, so callers handle one error type.
        throw TranscriptStorageError::writeFailed(error.reason());
    }
}

std::optional<TranscriptData> TranscriptStorage::load(const QUuid &documentId) const
{
    QFile file(pathOf(documentId));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parseTranscriptFile(file.readAll());
}

void TranscriptStorage::remove(const QUuid &documentId) const
{
    QFile::remove(pathOf(documentId));
}

void TranscriptStorage::markProcessed(const QUuid &documentId, const QSet<TranscriptProcessingOption> &options) const
{
    // This marks whichever transcript is stored now; the caller must know that it is the one it
    // processed.
    std::optional<TranscriptData> transcript = load(documentId);
    if (!transcript)
        throw TranscriptStorageError::notFound();
    transcript->isProcessed = true;
    transcript->processingOptions = options;
    save(*transcript, documentId);
}
