#pragma once

#include "Models/Document.h"
#include "Models/TranscriptProcessingOption.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>

class AppState;

class QLabel;
class QPushButton;
class TranscriptProcessing;

/// The sheet in which the user decides what happens to a document's transcript: its length, text, date and word
/// count, the three options ("Sort it Out" stands alone and needs the writing agent), "Process Transcript",
/// "Delete Transcript" after a confirmation, and "Later". The processing run belongs to the application state,
/// so closing the sheet does not stop it; a failure is shown here and the sheet stays open.
class TranscriptOptionsSheet : public QDialog
{
    Q_OBJECT

public:
    TranscriptOptionsSheet(AppState &appState, Document &document, QWidget *parent = nullptr);

    QSet<TranscriptProcessingOption> selectedOptions() const { return m_selected; }
    /// Applies the selection rule to the option's row.
    void toggleOption(TranscriptProcessingOption option);
    /// The action of "Process Transcript".
    void startProcessing();

private:
    QWidget *transcriptCard();
    QWidget *optionsCard();
    void updateState();

    AppState &m_appState;
    QPointer<Document> m_document;
    QPointer<TranscriptProcessing> m_processing;
    QSet<TranscriptProcessingOption> m_selected;
    QHash<TranscriptProcessingOption, QPushButton *> m_rows;
    QPushButton *m_process = nullptr;
    QPushButton *m_delete = nullptr;
    QLabel *m_error = nullptr;
};
