#pragma once

#include <QObject>

class Document;

/// The changes of every document that show in a list of the library, told on one object: a view of the whole
/// library connects here once instead of to each document's own signals, which are emitted as before. Each is
/// emitted right after the document's own signal, in its thread.
class DocumentChanges : public QObject
{
    Q_OBJECT

public:
    /// The one object of the process; never destroyed.
    static DocumentChanges &shared();

Q_SIGNALS:
    /// The document's title or folder changed.
    void listingChanged(Document *document);
    /// The document's update time changed (each save).
    void updatedAtChanged(Document *document);
    /// The document's bodyHash changed.
    void bodyHashChanged(Document *document);

private:
    DocumentChanges() = default;
};
