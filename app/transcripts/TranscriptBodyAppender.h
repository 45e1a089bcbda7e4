#pragma once

#include <QString>

class Document;

/// Appends a processed transcript's block to a document's body without losing any of it: through the open
/// editor as one undo step when it shows the document, else into the body file.
class TranscriptBodyAppender
{
public:
    virtual ~TranscriptBodyAppender() = default;

    /// Appends the text under the "## Transcript" heading and announces the change. Throws
    /// TranscriptProcessingError with the reason when the body cannot be read or the user may not edit it; the
    /// body is then unchanged.
    virtual void append(Document &document, const QString &processedText) = 0;
};
