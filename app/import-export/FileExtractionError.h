#pragma once

#include "platform/Error.h"

/// A failure to turn an attached file into text; the message is the text shown to the user.
class FileExtractionError : public FolivoError
{
public:
    enum class Kind { unsupportedFileType, extractionFailed, summarizationFailed, accessDenied };

    /// "Unsupported file type: ." + the extension as written in the file name.
    static FileExtractionError unsupportedFileType(const QString &extension);
    /// "Extraction failed: " + message.
    static FileExtractionError extractionFailed(const QString &message);
    /// "Summarization failed: " + message.
    static FileExtractionError summarizationFailed(const QString &message);
    /// "Access to file denied".
    static FileExtractionError accessDenied();

    Kind kind() const { return m_kind; }

private:
    FileExtractionError(Kind kind, const QString &message) : FolivoError(message), m_kind(kind) {}

    Kind m_kind;
};
