#pragma once

#include "app/state/PreparedBodies.h"
#include "platform/Error.h"

#include <QString>

#include <qcoro/qcorotask.h>

class Document;

/// A body file that could not be written; the message is the file system's own.
class DocumentStorageError : public FolivoError
{
public:
    using FolivoError::FolivoError;
};

/// Writes and removes document body files (Document::fileURL: the id's text and ".md" in the Documents
/// folder). A body reported written survives an OS crash. Holds no state; used on the main thread.
class DocumentStorage
{
public:
    /// The application's instance.
    static DocumentStorage &shared();

    /// Writes the body as UTF-8, atomically (a reader sees the old body or the new one) and durably, creating
    /// the Documents folder when missing, and records its hash in the document (Document::bodyHash; the caller
    /// saves the store). Throws DocumentStorageError.
    void write(const QString &content, Document &document) const;
    /// Removes the body file; a missing file or any other failure is ignored.
    void remove(const Document &document) const;

    /// The batch entry that writes the body of the document.
    static BodyWrite bodyWrite(const QString &content, const Document &document);
    /// Prepares many bodies at once on a worker thread (PreparedBodies::prepare). Check on the main thread
    /// that each document may still be replaced, then commit the ones that may.
    QCoro::Task<PreparedBodies> prepare(QList<BodyWrite> writes) const;
    /// Ends a commit made in stretches (PreparedBodies::place): syncs the folders on a worker thread and gives the
    /// ids whose new body is now in place.
    QCoro::Task<QSet<QUuid>> syncPlaced(PreparedBodies bodies) const;
};
