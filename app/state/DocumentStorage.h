#pragma once

#include "app/state/BodyWriter.h"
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
/// folder). A body reported written survives an OS crash. Holds the background writer of the bodies that saves
/// hand in; a write or removal here comes after the writes of the document handed in before it. Used on the main
/// thread.
class DocumentStorage
{
public:
    /// The application's instance.
    static DocumentStorage &shared();

    /// Writes the body as UTF-8, atomically (a reader sees the old body or the new one) and durably, creating
    /// the Documents folder when missing, and records its hash in the document (Document::bodyHash; the caller
    /// saves the store). Blocks until the writer's texts of the document are written first. Throws
    /// DocumentStorageError.
    void write(const QString &content, Document &document);
    /// Removes the body file, once the writer's texts of the document are written; a missing file or any other
    /// failure is ignored.
    void remove(const Document &document);
    /// The writer that saves hand their texts to, so that no keystroke waits for the disk.
    BodyWriter &writer() { return m_writer; }

    /// The batch entry that writes the body of the document.
    static BodyWrite bodyWrite(const QString &content, const Document &document);
    /// Prepares many bodies at once on a worker thread (PreparedBodies::prepare). Check on the main thread
    /// that each document may still be replaced, then commit the ones that may.
    QCoro::Task<PreparedBodies> prepare(QList<BodyWrite> writes) const;
    /// Ends a commit made in stretches (PreparedBodies::place): syncs the folders on a worker thread and gives the
    /// ids whose new body is now in place.
    QCoro::Task<QSet<QUuid>> syncPlaced(PreparedBodies bodies) const;

private:
    BodyWriter m_writer;
};
