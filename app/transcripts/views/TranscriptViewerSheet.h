#pragma once

#include <QDialog>
#include <QUuid>

/// The read-only sheet of a document's transcript: date, length, the selectable text and its word count, read
/// from the transcript file each time it opens; "No transcript available" without a readable one.
class TranscriptViewerSheet : public QDialog
{
    Q_OBJECT

public:
    explicit TranscriptViewerSheet(const QUuid &documentId, QWidget *parent = nullptr);
};
