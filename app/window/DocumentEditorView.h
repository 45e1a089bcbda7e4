#pragma once

#include "app/editor/WordCountBadgeText.h"
#include "app/editor/ZoomIndicatorView.h"
#include "app/window/EditorCounts.h"

#include "Models/TextRange.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class AppState;
class RecordingButton;
class ImageAttachmentModel;
class InlineReviewController;
class LinkAnswers;
class Document;
class EditorCollaboration;
class MarkdownTextEditor;
class ModelSettings;
class PdfExportFlow;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;
class QToolButton;
class ReadOnlyBanner;
class UserDefaults;
class WordCountOverlayView;
class ZoomSettings;
struct Notification;

/// What the editor screen leaves at the application's defaults and tests may change.
struct DocumentEditorOptions
{
    /// The page settings of the counts and the badge's measure; none: the application's defaults.
    UserDefaults *defaults = nullptr;
    /// None: the application's zoom settings.
    ZoomSettings *zoom = nullptr;
    /// The user's global suggestion switch; none: the application's settings.
    ModelSettings *modelSettings = nullptr;
    /// How long the counts of an edited text wait for the next edit.
    std::chrono::milliseconds countDebounce = EditorCounts::defaultDebounce;
    /// How long after a new document is first shown its untitled title is selected.
    std::chrono::milliseconds titleSelectionDelay{100};
    /// How long an edited text waits for the next edit before it is handed to the completion service.
    std::chrono::milliseconds completionDelay{500};
    ZoomIndicatorTiming zoomIndicatorTiming;
    /// How long the error of a failed inline AI edit stays shown.
    std::chrono::milliseconds inlineEditErrorDuration{5000};
};

/// The screen that shows and edits one document: its title, its markdown text in the editor, and over the
/// editor the read-only banner, the zoom indicator and the word-count badge.
///
/// Every edit of the text takes one road: the title is taken from a level-one heading on the first
/// non-blank line, the text is saved through the sync manager (which writes the body file and uploads it
/// after a pause), the counts are recomputed after a pause in typing, and, after a pause too, the text around
/// the caret goes to the completion service, whose suggestion the editor shows as ghost text (Tab takes it). Loading a
/// text (opening a document, switching to another, reloading after the document was updated elsewhere) changes neither
/// the document nor its file. A body file that cannot be read is never written over: the document is shown empty and
/// read-only with a message instead.
class DocumentEditorView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    /// Posted, with the document as object and its id text under "documentId", when a document's body was
    /// replaced from elsewhere.
    static inline const QString documentDidUpdateExternallyNotification = QStringLiteral("DocumentDidUpdateExternally");
    /// Shown over the editor when the document's body file cannot be read.
    /// Shown over a shared document's text while the backend has not taken the user's last changes.
    static inline const QString notSentYetMessage = QStringLiteral("Not sent yet");
    static inline const QString unreadableBodyMessage =
        QStringLiteral("This document's text could not be read. It is shown read-only so that its file stays "
                       "as it is.");

    /// The state and the defaults the options name must outlive the screen.
    explicit DocumentEditorView(AppState &appState, QWidget *parent = nullptr, DocumentEditorOptions options = {});
    ~DocumentEditorView() override;

    Document *document() const;
    /// Shows the document: the first one loads it as the screen appears, another replaces the shown one with
    /// fresh state, null leaves the screen empty.
    void setDocument(Document *document);

    /// The document's whole markdown text as the screen holds it.
    QString text() const { return m_text; }
    /// The selection in the text; none until the editor reports one.
    std::optional<TextRange> selectedRange() const { return m_selectedRange; }
    const WordCounts &counts() const { return m_counts->counts(); }
    /// True while the document is shared with the user, who may not edit it (or not while the backend is out of
    /// reach).
    bool isReadOnly() const;
    /// True while the shown document's body file could not be read.
    bool isBodyUnreadable() const { return m_bodyUnreadable; }
    /// Whether the text and the title take input: a readable document the user may edit.
    bool isEditable() const;
    /// Whether writing suggestions run for the shown document: on in the settings and not off for the document.
    bool suggestionsActive() const;
    MarkdownTextEditor *editor() const { return m_editor; }
    /// The AI edits of the shown document: inline diffs, their review card and toolbar, the inline edit prompt.
    InlineReviewController *inlineReview() const { return m_inlineReview; }
    /// Notes and citations that replace a link, and the top strip's word on them.
    LinkAnswers *linkAnswers() const { return m_linkAnswers; }
    /// Live collaboration on the shown document while it is shared.
    EditorCollaboration *collaboration() const { return m_collaboration; }
    /// The pictures dropped on this screen whose upload has not succeeded, by image id.
    const QHash<QString, QImage> &pendingImages() const { return m_pendingImages; }

    /// Shows a dropped or chosen picture at once, writes its image block at the caret (at the end without a
    /// selection) and uploads it; when the upload is done the block gets its storage id.
    void handleImageDrop(const QByteArray &bytes, const QSizeF &size);
    /// Answers the editor's request for the picture of an image block: from the pictures still uploading, or
    /// through the image storage.
    void handleLoadImage(const QString &imageId);
    /// Opens the PDF export sheet for the shown document; nothing without one.
    void showPDFExportSettings();
    /// The export of the shown document as a PDF.
    PdfExportFlow *pdfExport() const { return m_pdfExport; }

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// True while the backend is out of reach and the shown document is someone else's that the user may edit.
    bool isOfflineGuest() const;
    void buildLayout();
    void connectEditor();
    void connectLinkAnswers();
    void observeSettings();

    void appear(Document *document);
    void changeDocument(Document *document);
    void disappear();
    /// Starts fresh state for the document and follows its title and suggestion switch.
    void watchDocument(Document *document);
    /// Whether a read of the body file is the document's load or a reload of its text changed elsewhere.
    enum class BodyRead { load, reload };
    /// Reads the body file into the text without saving anything; an unreadable file makes the screen
    /// read-only. A load withdraws the ghost text and marks the text as the loaded one.
    void loadBody(BodyRead read = BodyRead::load);
    /// A new document, shown for the first time, gets its untitled title selected and the keyboard.
    void selectNewTitle();
    void selectUntitledTitleLater();

    void onEditorTextChanged(const QString &text);
    void onEditorSelectionChanged(const TextRange &range);
    void handleTextChange(const QString &text);
    void takeTitleFrom(const QString &text);
    void save();
    void handleExternalUpdate(const Notification &notification);
    bool namesShownDocument(const Notification &notification) const;
    void onTitleEdited(const QString &title);
    void showTitle();
    void toggleSuggestions();
    QCoro::Task<void> uploadDroppedImage(QByteArray bytes, ImageAttachmentModel block);
    QCoro::Task<void> loadStoredImage(QString imageId);

    void connectSuggestions();
    /// Monitors the shown document while suggestions are active for it, else stops the monitoring.
    void monitorSuggestions();
    /// Hands the editor the open suggestions (none while suggestions are off) and shows the analysis state.
    void showSuggestions();
    void updateSuggestionStatus();
    void analyzeWriting();
    void tellSuggestionsOfChange(const QString &text);

    void connectCompletion();
    /// Restarts the wait before the text goes to the completion service; a text just loaded is not sent.
    void scheduleCompletion();
    /// Hands the completion service the text before and after the caret and the document's context.
    void requestCompletion();
    void clearCompletion();

    void updateEditability();
    /// Shows what keeps the shown text from being safe on disk or in the backend (a failed write, a failed store
    /// save, a refusal of the backend), else the last notice of a kept copy; hidden when there is none.
    void updateSyncNotice();
    void updateZoomIndicator();
    void layoutOverlays();

    AppState &m_appState;
    UserDefaults &m_defaults;
    ZoomSettings &m_zoom;
    ModelSettings &m_modelSettings;
    std::chrono::milliseconds m_titleSelectionDelay;
    ZoomIndicatorTiming m_zoomIndicatorTiming;

    QPointer<Document> m_document;
    /// Owns what belongs to the shown document alone (its connections, the delayed title selection); replaced
    /// on every change of document, which drops them.
    std::unique_ptr<QObject> m_documentScope;
    QString m_text;
    /// The text as last loaded from the body file; no completion is sought for it.
    QString m_lastLoadedText;
    std::optional<TextRange> m_selectedRange;
    QHash<QString, QImage> m_pendingImages;
    bool m_bodyUnreadable = false;
    EditorCounts *m_counts;
    QTimer *m_completionWait;

    QLineEdit *m_titleField;
    /// Beside the title: the analysis under way, the number of open suggestions on an orange capsule, and a mark
    /// whose tooltip tells why the last suggestion request failed.
    QProgressBar *m_suggestionProgress;
    QLabel *m_suggestionCount;
    QLabel *m_suggestionError;
    RecordingButton *m_recordingButton = nullptr;
    MarkdownTextEditor *m_editor;
    QWidget *m_topStrip;
    ReadOnlyBanner *m_banner;
    QLabel *m_unreadableNotice;
    QLabel *m_syncNotice;
    /// The last notice of a copy kept or a file moved aside; cleared when another document is shown.
    QString m_lastNotice;
    WordCountOverlayView *m_badge;
    QPointer<ZoomIndicatorView> m_zoomIndicator;
    InlineReviewController *m_inlineReview = nullptr;
    QToolButton *m_exportButton;
    PdfExportFlow *m_pdfExport;
    LinkAnswers *m_linkAnswers = nullptr;
    /// The link answers' notice in the top strip.
    QWidget *m_linkNotice = nullptr;
    EditorCollaboration *m_collaboration = nullptr;
};
