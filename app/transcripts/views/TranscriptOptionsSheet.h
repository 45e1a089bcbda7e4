#pragma once

#include "Models/Document.h"
#include "Models/TranscriptData.h"
#include "Models/TranscriptProcessingOption.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>

class AppState;

class QFrame;
class QLabel;
class QPushButton;
class TranscriptProcessing;
class TranscriptSpinner;

/// The sheet in which the user decides what happens to a document's transcript: its length, text, date and word
/// count, the three options ("Sort it Out" stands alone and needs the writing agent), "Process Transcript" (a
/// spinner and "Processing..." while it runs), "Delete Transcript" after a confirmation, and "Later". The processing
/// run belongs to the application state, so closing the sheet does not stop it; a failure is shown here and the sheet
/// stays open.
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

protected:
    void changeEvent(QEvent *event) override;

private:
    QLayout *header(const std::optional<TranscriptData> &transcript);
    QFrame *card();
    QWidget *transcriptCard(const TranscriptData &transcript);
    QWidget *optionsCard();
    QPushButton *capsule(const QString &text);
    /// The cards' fills and the buttons' colours for the palette's appearance.
    void applyColours();
    void updateState();

    AppState &m_appState;
    QPointer<Document> m_document;
    QPointer<TranscriptProcessing> m_processing;
    QSet<TranscriptProcessingOption> m_selected;
    QHash<TranscriptProcessingOption, QPushButton *> m_rows;
    QPushButton *m_process = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_later = nullptr;
    TranscriptSpinner *m_spinner = nullptr;
    QLabel *m_symbol = nullptr;
    QList<QFrame *> m_cards;
    QLabel *m_error = nullptr;
};
