#pragma once

#include "Models/Document.h"
#include "Models/TranscriptData.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

/// The sheet in which the user corrects a document's transcript: read from the transcript file each time it
/// opens, saved back with only the text changed (id, date, length, processed flag and options kept). "Save" is
/// enabled while the text differs from the loaded one; a failed save keeps the sheet open with the text and says
/// why.
class TranscriptEditorSheet : public QDialog
{
    Q_OBJECT

public:
    TranscriptEditorSheet(Document &document, QWidget *parent = nullptr);

    /// True when the edited text differs from the loaded transcript's (from "" without one).
    bool hasChanges() const;
    /// The action of "Save".
    void save();

private:
    void updateState();

    QPointer<Document> m_document;
    std::optional<TranscriptData> m_original;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_words = nullptr;
    QLabel *m_unsaved = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
};
