#pragma once

#include "Models/Document.h"
#include "Models/TranscriptData.h"

#include <QPointer>
#include <QToolButton>

#include <qcoro/qcorotask.h>

class AppState;

class QMenu;
class TranscriptSpinner;
class TranscriptionService;

/// The editor screen's control for a document's voice note: a microphone button, a stop button with the
/// elapsed time, a spinner while the recording is turned into text (its tooltip says where and how far), or
/// a menu for the transcript, or for a recording kept after a failure ("Transcribe Recording", "Discard
/// Recording", with the failure's text). Without an audio input it is disabled with the tooltip "No microphone
/// was found." until one appears.
class RecordingButton : public QToolButton
{
    Q_OBJECT

public:
    RecordingButton(AppState &appState, QWidget *parent = nullptr);

    /// The document the button records for and whose transcript it offers; none: disabled.
    void setDocument(Document *document);
    Document *document() const { return m_document; }

    /// The menu of the transcript or kept recording; empty while none is offered.
    QMenu *transcriptMenu() const { return m_menu; }

    /// The sheet last opened by the button, for tests; none when closed.
    QWidget *openSheet() const { return m_sheet; }

private:
    void refresh();
    /// The elapsed time is in the caption font; the other states use the inherited one.
    void useCaptionFont(bool caption);
    void fillTranscriptMenu(bool processed);
    void fillKeptRecordingMenu();
    void onClicked();
    void startRecording();
    void stopRecording();
    void transcribeKeptRecording();
    /// Waits for the recording's transcript, then opens its options when its document is still the one shown.
    static QCoro::Task<void> openWhenSaved(QPointer<RecordingButton> button, QUuid recorded,
                                           QCoro::Task<TranscriptData> saving);
    void confirmDelete();
    void openViewer();
    void openOptions();
    void showSheet(QWidget *sheet);

    AppState &m_appState;
    TranscriptionService &m_service;
    QPointer<Document> m_document;
    QMenu *m_menu;
    TranscriptSpinner *m_spinner;
    bool m_captionFont = false;
    QPointer<QWidget> m_sheet;
};
