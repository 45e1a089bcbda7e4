/*
 * Shows one button whose look and action follow the voice note of the current document. refresh()
 * is the centre: it returns the button to a plain state, then picks one case from the recording
 * service and the transcript store, and the service's signals run it again. Plain clicks start or
 * stop a recording, while states with several choices attach a menu. Stopping or retrying passes
 * the service's task to openWhenSaved, which opens the options sheet once the transcript is
 * stored. Handlers that work on the shown document check for it again when they run.
 */
#include "app/transcripts/views/RecordingButton.h"

#include "Models/Document.h"
#include "app/state/AppState.h"
#include "app/transcripts/SpeechRecognitionService.h"
#include "app/transcripts/TranscriptStorage.h"
#include "app/transcripts/TranscriptTexts.h"
#include "app/transcripts/TranscriptionService.h"
#include "app/transcripts/views/TranscriptDeletion.h"
#include "app/transcripts/views/TranscriptEditorSheet.h"
#include "app/transcripts/views/TranscriptIcons.h"
#include "app/transcripts/views/TranscriptOptionsSheet.h"
#include "app/transcripts/views/TranscriptSpinner.h"
#include "app/transcripts/views/TranscriptStyle.h"
#include "app/transcripts/views/TranscriptViewerSheet.h"
#include "platform/Error.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>

#include <qcoro/qcorotask.h>

// The transcription service is dereferenced here, so the application state must already have one
// when a button is made.
RecordingButton::RecordingButton(AppState &appState, QWidget *parent)
    : QToolButton(parent)
    , m_appState(appState)
    , m_service(*appState.transcription())
    , m_menu(new QMenu(this))
    , m_spinner(new TranscriptSpinner(*this))
{
    setAutoRaise(true);
    setObjectName(QStringLiteral("recordingButton"));
    connect(this, &QToolButton::clicked, this, &RecordingButton::onClicked);
    // These signals share one signature, which lets a single loop connect them.
    for (auto signal : {&TranscriptionService::isRecordingChanged, &TranscriptionService::recordingDurationChanged,
                        &TranscriptionService::isTranscribingChanged, &TranscriptionService::hasMicrophoneChanged,
                        &TranscriptionService::keptRecordingsChanged, &TranscriptionService::errorChanged})
        connect(&m_service, signal, this, &RecordingButton::refresh);
    connect(&m_service.recognition(), &SpeechRecognitionService::progressTextChanged, this, &RecordingButton::refresh);
    refresh();
}

void RecordingButton::setDocument(Document *document)
{
    m_document = document;
    refresh();
}

void RecordingButton::refresh()
{
    // The menu is rebuilt while one of its actions may still be running (a state change it caused): the old
    // actions go later.
    for (QAction *action : m_menu->actions()) {
        m_menu->removeAction(action);
        action->deleteLater();
    }
    // Without a menu a press reaches onClicked; the two fill methods attach the menu again when
    // there are choices to offer.
    setMenu(nullptr);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Decided before the early returns below, so the small font also goes away when the recording
    // ends or the document is taken off.
    useCaptionFont(m_service.isRecording() && !m_service.isTranscribing());
    if (!m_service.isTranscribing())
        m_spinner->stop();
    // Undoes the disabling by an earlier pass; the cases below switch the button off again where
    // needed.
    setEnabled(m_document);
    if (!m_document)
        return setIcon(TranscriptIcons::icon(TranscriptIcons::Symbol::microphone, palette()));
    const QUuid id = m_document->id();
    // The one recording of the application is shown, and stopped, from any document: it is saved to its own.
    if (m_service.isTranscribing()) {
        // Nothing can be pressed while transcribing, whichever document is shown, because the
        // service takes one job at a time.
        setEnabled(false);
        m_spinner->start(palette().color(QPalette::ButtonText));
        setToolTip(m_service.recognition().progressText());
        setAccessibleName(tr("Transcribing"));
        return;
    }
    if (m_service.isRecording()) {
        setIcon(TranscriptIcons::icon(TranscriptIcons::Symbol::stop, palette()));
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        setText(elapsedText(m_service.recordingDuration()));
        setToolTip(m_service.recordingDocument() == id ? tr("Stop Recording")
                                                       : tr("Stop Recording (it belongs to another document)"));
        setAccessibleName(tr("Stop Recording"));
        return;
    }
    // A kept recording comes before a stored transcript: when a replacement fails to transcribe,
    // the new recording is offered first and the old transcript's menu returns once it is
    // transcribed or discarded.
    if (m_service.hasKeptRecording(id))
        return fillKeptRecordingMenu();
    if (TranscriptStorage::shared().exists(id)) {
        const std::optional<TranscriptData> transcript = TranscriptStorage::shared().load(id);
        // A file that exists but cannot be loaded counts as unprocessed, so its menu still appears
        // and the transcript can be replaced or deleted.
        return fillTranscriptMenu(transcript && transcript->isProcessed);
    }
    setIcon(TranscriptIcons::icon(TranscriptIcons::Symbol::microphone, palette()));
    setAccessibleName(tr("Record Voice Note"));
    // A missing microphone disables the button only in this last case; stored transcripts and kept
    // recordings stay within reach without one.
    if (!m_service.hasMicrophone()) {
        setEnabled(false);
        setToolTip(tr("No microphone was found."));
    } else {
        setToolTip(tr("Record Voice Note"));
    }
}

void RecordingButton::useCaptionFont(bool caption)
{
    // Set only on a change: the elapsed time redraws the button ten times a second.
    if (caption == m_captionFont)
        return;
    m_captionFont = caption;
    // The caption is derived from the parent's font, as the button's own may already be the
    // caption. A default QFont clears the setting, so the button inherits its font again.
    setFont(caption ? TranscriptStyle::caption(parentWidget() ? parentWidget()->font() : QApplication::font())
                    : QFont());
}

void RecordingButton::fillTranscriptMenu(bool processed)
{
    setIcon(TranscriptIcons::icon(processed ? TranscriptIcons::Symbol::processed : TranscriptIcons::Symbol::more,
                                  palette()));
    setToolTip(tr("Transcript"));
    setAccessibleName(tr("Transcript"));
    // The icons are drawn for the menu's palette, whose colours can differ from the button's.
    const QPalette shown = m_menu->palette();
    m_menu->addAction(TranscriptIcons::icon(TranscriptIcons::Symbol::summary, shown), tr("View Transcript"), this,
                      &RecordingButton::openViewer);
    m_menu->addAction(TranscriptIcons::icon(TranscriptIcons::Symbol::pencil, shown), tr("Edit Transcript"), this,
                      [this] {
                          if (m_document)
                              showSheet(new TranscriptEditorSheet(*m_document, this));
                      });
    m_menu->addSeparator();
    // A processed transcript gets no processing entry; a replacement is stored as unprocessed and
    // brings it back.
    if (!processed) {
        m_menu->addAction(TranscriptIcons::icon(TranscriptIcons::Symbol::sparkles, shown), tr("Process Transcript"),
                          this, &RecordingButton::openOptions);
        m_menu->addSeparator();
    }
    // The old transcript stays until the new recording's transcript is saved over it.
    QAction *replace = m_menu->addAction(TranscriptIcons::icon(TranscriptIcons::Symbol::replace, shown),
                                         tr("Replace Transcript"), this, &RecordingButton::startRecording);
    replace->setEnabled(m_service.hasMicrophone() && !m_service.isRecording() && !m_service.isTranscribing());
    m_menu->addAction(TranscriptIcons::icon(TranscriptIcons::Symbol::trash, shown), tr("Delete Transcript"), this,
                      &RecordingButton::confirmDelete);
    setMenu(m_menu);
    setPopupMode(QToolButton::InstantPopup);
}

void RecordingButton::fillKeptRecordingMenu()
{
    setIcon(TranscriptIcons::icon(TranscriptIcons::Symbol::more, palette()));
    // After a failure the service's error explains why the recording is still there; after a
    // restart that error is empty and the general sentence is used.
    const QString reason = m_service.error().isEmpty() ? tr("A recording waits to be transcribed.") : m_service.error();
    setToolTip(reason);
    setAccessibleName(tr("Recording"));
    // The reason is a disabled entry, so it can be read in the menu but not chosen.
    m_menu->addAction(reason)->setEnabled(false);
    m_menu->addSeparator();
    m_menu->addAction(tr("Transcribe Recording"), this, &RecordingButton::transcribeKeptRecording);
    m_menu->addAction(tr("Discard Recording"), this, [this] {
        if (m_document)
            m_service.discardRecording(m_document->id());
    });
    setMenu(m_menu);
    setPopupMode(QToolButton::InstantPopup);
}

void RecordingButton::onClicked()
{
    // When a menu is attached the press belongs to it, and going on would start a recording as
    // well.
    if (menu() || !m_document)
        return;
    if (m_service.isRecording())
        stopRecording();
    else
        startRecording();
}

void RecordingButton::startRecording()
{
    if (!m_document)
        return;
    try {
        m_service.startRecording(m_document->id());
    } catch (const std::exception &) {
        // The failure arrives as an exception, so it is shown here directly. Returning without
        // refresh() matters, since that would overwrite the tooltip at once.
        setToolTip(errorDescription(std::current_exception()));
        return;
    }
    refresh();
}

void RecordingButton::stopRecording()
{
    // Read before the stop, because the service clears its document when the transcription ends.
    // It may differ from the document shown here.
    const QUuid recorded = m_service.recordingDocument();
    openWhenSaved(this, recorded, m_service.stopRecordingAndTranscribe());
}

void RecordingButton::transcribeKeptRecording()
{
    if (!m_document)
        return;
    const QUuid recorded = m_document->id();
    openWhenSaved(this, recorded, m_service.transcribeKeptRecording(recorded));
}

// Both callers drop the returned task, and QCoro lets the coroutine run on to its end. The button
// is therefore passed as a QPointer, which turns null if the button is destroyed during the wait.
QCoro::Task<void> RecordingButton::openWhenSaved(QPointer<RecordingButton> button, QUuid recorded,
                                                 QCoro::Task<TranscriptData> saving)
{
    try {
        const TranscriptData transcript = co_await std::move(saving);
        // Recognition takes a while and the user may have moved on: the options sheet opens only over the
        // recording's own document; another one's transcript waits in that document's menu.
        if (!button || !button->m_document || button->m_document->id() != recorded)
            co_return;
        // The document in memory gets the new transcript first, since the options sheet is built
        // from that document.
        button->m_document->transcript = transcript;
        button->openOptions();
    } catch (const std::exception &) {
        // The service keeps the recording and its error; the button offers it again.
    }
}

void RecordingButton::confirmDelete()
{
    showSheet(TranscriptDeletion::confirmation(
        this, tr("This will permanently delete the transcript. You can record a new one afterwards."), [this] {
            // The confirmation can stay open for a while, so the document is checked when the user
            // agrees and not when the question is asked.
            if (!m_document)
                return;
            TranscriptDeletion::remove(*m_document);
            refresh();
        }));
}

void RecordingButton::openViewer()
{
    if (m_document)
        showSheet(new TranscriptViewerSheet(m_document->id(), this));
}

void RecordingButton::openOptions()
{
    if (!m_document)
        return;
    auto *sheet = new TranscriptOptionsSheet(m_appState, *m_document, this);
    // Processing is not among the signals connected in the constructor, so the closing of the
    // sheet is what brings the new processed mark into the menu.
    connect(sheet, &QDialog::finished, this, &RecordingButton::refresh);
    showSheet(sheet);
}

void RecordingButton::showSheet(QWidget *sheet)
{
    // The sheet deletes itself when closed, so callers create it with new and keep no ownership.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    // open() makes the dialog window-modal and returns at once, so no nested event loop runs
    // inside the menu action.
    if (auto *dialog = qobject_cast<QDialog *>(sheet))
        dialog->open();
    else
        sheet->show();
    refresh();
}
