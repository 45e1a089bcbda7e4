#pragma once

#include "app/backend/ConvexArguments.h"

class Document;

/// One upload of a document: every field the backend stores, the body and the local version, read at one
/// moment so that an edit made while the upload waits can never be sent under an older version.
struct DocumentUpload
{
    ConvexArguments arguments;
    /// The local version the arguments carry.
    qint64 version = 0;

    /// Reads the record and takes the body; no field is read later.
    static DocumentUpload capture(const Document &document, const QString &content);
};
