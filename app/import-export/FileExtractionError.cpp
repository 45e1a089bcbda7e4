/*
 * Builds the errors thrown when a file cannot become text. Each factory pairs a kind, which
 * callers can branch on, with a finished message; the constructor is private, so kind and wording
 * stay matched.
 */
#include "app/import-export/FileExtractionError.h"

FileExtractionError FileExtractionError::unsupportedFileType(const QString &extension)
{
    return {Kind::unsupportedFileType, QStringLiteral("Unsupported file type: .") + extension};
}

FileExtractionError FileExtractionError::extractionFailed(const QString &message)
{
    return {Kind::extractionFailed, QStringLiteral("Extraction failed: ") + message};
}

FileExtractionError FileExtractionError::summarizationFailed(const QString &message)
{
    return {Kind::summarizationFailed, QStringLiteral("Summarization failed: ") + message};
}

FileExtractionError FileExtractionError::accessDenied()
{
    return {Kind::accessDenied, QStringLiteral("Access to file denied")};
}
