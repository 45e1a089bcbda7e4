/*
 * Shows one document at a time in a Markdown editor with a title field, and carries edits from
 * there to storage, suggestions and completion. m_text is the shared state: loading sets it before
 * the editor gets it, and an editor report that differs from it counts as an edit, which then runs
 * through title, save, counts, suggestions and completion in turn. setDocument switches documents;
 * connections and delayed work bound to one document hang on m_documentScope and end with it.
 * Notices, banner, badge and zoom indicator lie over the editor and are placed by hand in
 * layoutOverlays.
 */
#include "app/window/DocumentEditorView.h"

#include "app/backend/ImageStorageService.h"
#include "app/collaboration/CollaborationService.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/editor/WordCountOverlayView.h"
#include "app/export-views/PdfExportFlow.h"
#include "app/llm/CompletionService.h"
#include "app/state/AppState.h"
#include "app/state/DocumentBody.h"
#include "app/state/ModelSettings.h"
#include "app/state/WordCountService.h"
#include "app/state/ZoomSettings.h"
#include "app/suggestions/services/SuggestionService.h"
#include "app/transcripts/TranscriptTexts.h"
#include "app/transcripts/views/DocumentBodyAppender.h"
#include "app/transcripts/views/RecordingButton.h"
#include "app/window/EditRoad.h"
#include "app/window/EditorCollaboration.h"
#include "app/window/InlineReviewController.h"
#include "app/editor/FolivoTextView.h"
#include "app/window/LinkAnswers.h"
#include "app/window/ReadOnlyBanner.h"

#include "Models/Document.h"
#include "Models/ImageAttachmentModel.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString documentIdKey = QStringLiteral("documentId");
const int noticePadding = 8;
/// Space between the word-count badge and the pending changes toolbar below it.
const int badgeGapAboveToolbar = 8;
} // namespace

DocumentEditorView::DocumentEditorView(AppState &appState, QWidget *parent, DocumentEditorOptions options)
    : QWidget(parent)
    , m_appState(appState)
    , m_defaults(options.defaults ? *options.defaults : UserDefaults::standard())
    , m_zoom(options.zoom ? *options.zoom : ZoomSettings::shared())
    , m_modelSettings(options.modelSettings ? *options.modelSettings : ModelSettings::shared())
    , m_titleSelectionDelay(options.titleSelectionDelay)
    , m_zoomIndicatorTiming(options.zoomIndicatorTiming)
    , m_counts(new EditorCounts(m_defaults, options.countDebounce, this))
    , m_completionWait(new QTimer(this))
    , m_titleField(new QLineEdit(this))
    , m_suggestionProgress(new QProgressBar(this))
    , m_suggestionCount(new QLabel(this))
    , m_suggestionError(new QLabel(this))
    , m_editor(new MarkdownTextEditor(this))
    , m_topStrip(new QWidget(this))
    , m_banner(new ReadOnlyBanner(m_topStrip))
    , m_unreadableNotice(new QLabel(unreadableBodyMessage, m_topStrip))
    , m_syncNotice(new QLabel(m_topStrip))
    , m_badge(new WordCountOverlayView(m_defaults, this))
    , m_exportButton(new QToolButton(this))
    , m_pdfExport(new PdfExportFlow(appState.imageStorageService(), this, nullptr, this))
{
    // The order matters: buildLayout makes the strip's layout that connectLinkAnswers adds to, and
    // observeSettings may already reach layoutOverlays through the zoom indicator, before
    // m_inlineReview and m_collaboration are made. That is why layoutOverlays tests both for null.
    buildLayout();
    connectEditor();
    observeSettings();
    // Starting a running single-shot timer begins its interval again, so a completion is requested
    // only after a pause in the edits, not once for every key.
    m_completionWait->setSingleShot(true);
    m_completionWait->setInterval(options.completionDelay);
    connectCompletion();
    m_inlineReview = new InlineReviewController(appState, *this, options.inlineEditErrorDuration);
    connect(m_inlineReview, &InlineReviewController::bottomInsetChanged, this, &DocumentEditorView::layoutOverlays);
    connectLinkAnswers();
    connectSuggestions();
    m_collaboration = new EditorCollaboration(appState, *this);
    updateEditability();
}

// This body runs before the members are destroyed and before QWidget deletes the child widgets, so
// the collaboration can still reach the editor and the document while it leaves.
DocumentEditorView::~DocumentEditorView()
{
    delete m_collaboration; // leaves the shown document while the screen is whole
}

Document *DocumentEditorView::document() const
{
    return m_document;
}

void DocumentEditorView::buildLayout()
{
    m_titleField->setFrame(false);
    m_titleField->setPlaceholderText(tr("Title"));
    QFont titleFont = m_titleField->font();
    titleFont.setBold(true);
    m_titleField->setFont(titleFont);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, noticePadding, 0);
    titleRow->setSpacing(noticePadding);
    titleRow->addWidget(m_titleField, 1);
    m_recordingButton = new RecordingButton(m_appState, this);
    titleRow->addWidget(m_recordingButton);
    // A processed transcript for the shown document is appended here, as one undo step.
    DocumentBodyAppender::of(m_appState).addEditorRoad(this, [this](Document &document, const QString &processed) {
        // Refuses any document but the shown one, and a shown one that cannot be edited, before
        // the text is touched; false reports that nothing was inserted here.
        if (&document != m_document || !isEditable())
            return false;
        const QString current = m_editor->textView()->documentText();
        // Relies on bodyWithTranscriptBlock returning the current text with the block after it.
        // With a current text of 5 characters, mid(5) leaves just the added part, which is
        // inserted at position 5 in place of an empty range, so the existing text is not
        // rewritten.
        const QString appended = bodyWithTranscriptBlock(current, processed).mid(current.size());
        return m_editor->textView()->replaceRange({current.size(), 0}, QString(), appended, tr("Add Transcript"));
    });
    // The analysis state: an indeterminate bar while a request runs, else the number of open suggestions.
    m_suggestionProgress->setObjectName(QStringLiteral("suggestionProgress"));
    // An equal minimum and maximum make a QProgressBar show a busy animation instead of a share of
    // the work done.
    m_suggestionProgress->setRange(0, 0);
    m_suggestionProgress->setTextVisible(false);
    m_suggestionProgress->setFixedSize(32, 6);
    m_suggestionProgress->setAccessibleName(tr("Analyzing writing"));
    m_suggestionCount->setObjectName(QStringLiteral("suggestionCount"));
    QFont countFont = m_suggestionCount->font();
    countFont.setBold(true);
    // The badge font follows the label's own size: 10 points become 8.5.
    countFont.setPointSizeF(countFont.pointSizeF() * 0.85);
    m_suggestionCount->setFont(countFont);
    m_suggestionCount->setStyleSheet(
        QStringLiteral("color: white; background: #FF9500; border-radius: 8px; padding: 3px 6px;"));
    m_suggestionError->setObjectName(QStringLiteral("suggestionError"));
    m_suggestionError->setText(QStringLiteral("\u26A0"));
    m_suggestionError->setStyleSheet(QStringLiteral("color: #FF9500;"));
    titleRow->addWidget(m_suggestionProgress);
    titleRow->addWidget(m_suggestionCount);
    titleRow->addWidget(m_suggestionError);
    // The toolbar group ends with the PDF export.
    m_exportButton->setIcon(QIcon(QStringLiteral(":/folivo/export-pdf.svg")));
    m_exportButton->setAutoRaise(true);
    m_exportButton->setToolTip(tr("Export as PDF…"));
    m_exportButton->setAccessibleName(tr("Export as PDF"));
    connect(m_exportButton, &QToolButton::clicked, this, &DocumentEditorView::showPDFExportSettings);
    titleRow->addWidget(m_exportButton);
    column->addLayout(titleRow);
    column->addWidget(m_editor, 1);

    // The overlays lie over the editor, in this order from below: the top strip, the zoom indicator, the badge.
    m_unreadableNotice->setWordWrap(true);
    m_unreadableNotice->setContentsMargins(noticePadding, noticePadding, noticePadding, noticePadding);
    m_unreadableNotice->setAutoFillBackground(true);
    m_unreadableNotice->setBackgroundRole(QPalette::ToolTipBase);
    m_unreadableNotice->setForegroundRole(QPalette::ToolTipText);
    m_syncNotice->setWordWrap(true);
    m_syncNotice->setContentsMargins(noticePadding, noticePadding, noticePadding, noticePadding);
    m_syncNotice->setAutoFillBackground(true);
    m_syncNotice->setBackgroundRole(QPalette::ToolTipBase);
    m_syncNotice->setForegroundRole(QPalette::ToolTipText);
    m_syncNotice->setObjectName(QStringLiteral("syncNotice"));
    m_syncNotice->hide();
    auto *strip = new QVBoxLayout(m_topStrip);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    strip->addWidget(m_banner);
    strip->addWidget(m_unreadableNotice);
    strip->addWidget(m_syncNotice);
    m_topStrip->raise();
    m_badge->raise();
    // The overlays are in no layout, so nothing moves them when the editor is resized or moved.
    // The filter catches those events and calls layoutOverlays.
    m_editor->installEventFilter(this);
}

void DocumentEditorView::connectLinkAnswers()
{
    m_linkAnswers = new LinkAnswers(*m_editor, m_appState.linkService(), this);
    // The callback runs updateEditability because the strip's visibility depends on this notice
    // too; without it the strip could stay hidden around a notice that wants to be seen.
    m_linkNotice = linkAnswersNotice(*m_linkAnswers, m_topStrip, [this] { updateEditability(); });
    m_topStrip->layout()->addWidget(m_linkNotice);
    connect(m_editor, &MarkdownTextEditor::takeNotesOnLinkRequested, m_linkAnswers, &LinkAnswers::handleTakeNotesOnLink);
    connect(m_editor, &MarkdownTextEditor::citeLinkRequested, m_linkAnswers, &LinkAnswers::handleCiteLink);
    connect(m_editor->textView(), &FolivoTextView::linkMenuOpened, m_linkAnswers, &LinkAnswers::refreshLanguageModel);
    const auto offerLinkItems = [this] { m_editor->textView()->setLinkItems(m_linkAnswers->linkItems()); };
    connect(m_linkAnswers, &LinkAnswers::linkItemsChanged, this, offerLinkItems);
    // The signal covers later changes only, so the items that exist already are handed over once
    // here.
    offerLinkItems();
}

void DocumentEditorView::connectEditor()
{
    connect(m_editor, &MarkdownTextEditor::textChanged, this, &DocumentEditorView::onEditorTextChanged);
    connect(m_editor, &MarkdownTextEditor::selectedRangeChanged, this, &DocumentEditorView::onEditorSelectionChanged);
    connect(m_editor, &MarkdownTextEditor::toggleSuggestionsRequested, this, &DocumentEditorView::toggleSuggestions);
    // The blocks the editor reports after an insertion are the document's in-memory lists.
    connect(m_editor, &MarkdownTextEditor::tablesChanged, this, [this](const QList<TableAttachmentModel> &tables) {
        // The editor can report blocks while no document is shown, for instance when its text is
        // cleared, so each of these handlers tests for one first.
        if (m_document)
            m_document->tables = tables;
    });
    connect(m_editor, &MarkdownTextEditor::chartsChanged, this, [this](const QList<ChartAttachmentModel> &charts) {
        if (m_document)
            m_document->charts = charts;
    });
    connect(m_editor, &MarkdownTextEditor::equationsChanged, this,
            [this](const QList<EquationAttachmentModel> &equations) {
                if (m_document)
                    m_document->equations = equations;
            });
    connect(m_editor, &MarkdownTextEditor::imageDropped, this, &DocumentEditorView::handleImageDrop);
    connect(m_editor, &MarkdownTextEditor::loadImageRequested, this, &DocumentEditorView::handleLoadImage);
    connect(m_editor, &MarkdownTextEditor::zoomInRequested, &m_zoom, &ZoomSettings::zoomIn);
    connect(m_editor, &MarkdownTextEditor::zoomOutRequested, &m_zoom, &ZoomSettings::zoomOut);
    connect(m_editor, &MarkdownTextEditor::resetZoomRequested, &m_zoom, &ZoomSettings::resetZoom);
    connect(m_titleField, &QLineEdit::textEdited, this, &DocumentEditorView::onTitleEdited);
    // New counts can change the width of the badge, and its left edge is worked out from that
    // width, so it must be placed again after each change.
    connect(m_counts, &EditorCounts::countsChanged, this, [this] {
        m_badge->setCounts(m_counts->counts());
        layoutOverlays();
    });
}

void DocumentEditorView::observeSettings()
{
    // A zoom step restyles the editor's text in place; the text itself stays as it is.
    m_editor->setZoom(m_zoom.zoomLevel());
    // Connected after the first setZoom, so the editor starts at the stored level and follows it
    // from then on. An indicator that is already up gets the new percentage instead of being made
    // anew.
    connect(&m_zoom, &ZoomSettings::zoomLevelChanged, this, [this] {
        m_editor->setZoom(m_zoom.zoomLevel());
        if (m_zoomIndicator)
            m_zoomIndicator->setPercentage(ZoomIndicatorView::percentageOf(m_zoom.zoomLevel()));
    });
    connect(&m_zoom, &ZoomSettings::showIndicatorChanged, this, &DocumentEditorView::updateZoomIndicator);
    updateZoomIndicator();

    m_editor->setGlobalSuggestionsEnabled(m_modelSettings.suggestionsEnabled());
    connect(&m_modelSettings, &ModelSettings::suggestionsEnabledChanged, this, [this] {
        m_editor->setGlobalSuggestionsEnabled(m_modelSettings.suggestionsEnabled());
        monitorSuggestions();
    });

    // The collaboration service may be null. Then no document counts as shared in isReadOnly, and
    // there is nothing to observe here.
    if (CollaborationService *collaboration = m_appState.collaboration()) {
        connect(collaboration, &CollaborationService::sharedByMeChanged, this, &DocumentEditorView::updateEditability);
        connect(collaboration, &CollaborationService::sharedWithMeChanged, this,
                &DocumentEditorView::updateEditability);
        connect(collaboration, &CollaborationService::isOfflineChanged, this, &DocumentEditorView::updateSyncNotice);
        connect(collaboration, &CollaborationService::hasUnsentChangesChanged, this,
                &DocumentEditorView::updateSyncNotice);
    }

    connect(&m_appState.sync(), &SyncManager::unwrittenBodiesChanged, this, &DocumentEditorView::updateSyncNotice);
    connect(&m_appState.sync(), &SyncManager::sessionRefusalChanged, this, &DocumentEditorView::updateSyncNotice);
    connect(&m_appState, &AppState::storeErrorChanged, this, &DocumentEditorView::updateSyncNotice);
    // The notice is kept in m_lastNotice and not just shown, since updateSyncNotice builds the
    // label afresh on every call. It stays until another notice replaces it or watchDocument
    // clears it.
    connect(&m_appState, &AppState::userNotice, this, [this](const QString &notice) {
        m_lastNotice = notice;
        updateSyncNotice();
    });
    connect(&m_appState, &AppState::conflictCopyMade, this,
            [this](const QString &, const QString &, const QString &notice) {
                m_lastNotice = notice;
                updateSyncNotice();
            });

    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.observe(documentDidUpdateExternallyNotification, this,
                   [this](const Notification &notification) { handleExternalUpdate(notification); });
    // A changed counting setting makes the shown numbers out of date although the text is the
    // same, so the whole text is counted again at once.
    center.observe(WordCountService::settingsChangedNotification, this, [this](const Notification &) {
        if (m_document)
            m_counts->countDocument(m_text);
    });
}

// Showing a document.

void DocumentEditorView::setDocument(Document *document)
{
    // Showing the same document again, or none when none is shown, does nothing, so the text, the
    // selection and a waiting completion are kept.
    if (document == m_document)
        return;
    // Leaving a document measures its text for the writing profile.
    if (m_document)
        m_appState.extractFromDocument(m_document, m_text);
    if (!document)
        disappear();
    else if (!m_document)
        appear(document);
    else
        changeDocument(document);
    m_recordingButton->setDocument(document);
}

// The steps build on each other: watchDocument sets m_document, which loadBody reads; loadBody
// fills m_text, which monitorSuggestions sends on and selectNewTitle searches.
void DocumentEditorView::appear(Document *document)
{
    watchDocument(document);
    loadBody();
    m_inlineReview->documentShown();
    m_collaboration->documentShown(document);
    monitorSuggestions();
    selectNewTitle();
}

// Goes straight from one document to the next without disappear in between: watchDocument replaces
// the scope, and the editor is not emptied first, so the text changes once and not twice.
void DocumentEditorView::changeDocument(Document *document)
{
    // A document made while another was open is new all the same: its title is selected for the first words.
    watchDocument(document);
    loadBody();
    m_inlineReview->documentShown();
    m_collaboration->documentShown(document);
    monitorSuggestions();
    selectNewTitle();
}

// Also called by save when the record has left the store. The review and the collaboration are
// told first, while m_document still points to the document they are leaving.
void DocumentEditorView::disappear()
{
    m_inlineReview->documentGone();
    m_collaboration->documentGone();
    clearCompletion();
    m_appState.suggestions()->stopMonitoring();
    // Ends the connections to the document's signals and a title selection still waiting for its
    // delay.
    m_documentScope.reset();
    m_document = nullptr;
    // With m_document null, suggestionsActive is false, so this empties the editor's list and
    // hides the status widgets.
    showSuggestions();
    m_counts->reset({});
    m_selectedRange.reset();
    m_bodyUnreadable = false;
    showTitle();
    updateEditability();
    // A text that is already empty needs no assignment, and listeners get no textChanged for it.
    if (m_text.isEmpty())
        return;
    // Cleared before the editor is told, so that the editor's own report finds nothing different
    // and is not taken for an edit that deletes everything.
    m_text.clear();
    m_editor->setText(m_text);
    Q_EMIT textChanged(m_text);
}

void DocumentEditorView::watchDocument(Document *document)
{
    m_document = document;
    // Assigning a new scope destroys the previous one, and Qt drops the connections made with it
    // as context. Signals of the document shown before can therefore no longer reach these
    // lambdas, which read m_document as it is now.
    m_documentScope = std::make_unique<QObject>();
    m_counts->reset(document->id());
    m_linkAnswers->documentChanged();
    // No selection until the editor reports one: drops and completions meanwhile take the end of the text.
    m_selectedRange.reset();
    m_editor->setSelectedRange(m_selectedRange);

    connect(document, &Document::titleChanged, m_documentScope.get(), [this] { showTitle(); });
    showTitle();
    m_editor->setSuggestionsDisabled(document->suggestionsDisabled());
    connect(document, &Document::suggestionsDisabledChanged, m_documentScope.get(), [this] {
        m_editor->setSuggestionsDisabled(m_document->suggestionsDisabled());
        monitorSuggestions();
    });
    connect(document, &Document::syncRefusalChanged, m_documentScope.get(), [this] { updateSyncNotice(); });
    // A notice kept from the previous document must not appear over this one, so it is cleared
    // before the label is built.
    m_lastNotice.clear();
    updateSyncNotice();
}

// Reads the body file of m_document, which must be set, and shows it. A load also drops the ghost
// text and records the text as the loaded one; a reload leaves both alone. When the file cannot be
// read, the text becomes empty and the screen read-only.
void DocumentEditorView::loadBody(BodyRead read)
{
    if (read == BodyRead::load)
        clearCompletion();
    const std::optional<QString> body = readDocumentBody(*m_document);
    if (!body)
        Log::line(QStringLiteral("[DocumentEditorView] Could not read the body file of ") + Uuid::text(m_document->id())
                  + QStringLiteral("; showing it read-only"));
    // Set before the text is assigned below: handleTextChange looks at this flag, and the empty
    // text shown for an unreadable file must not be saved over it.
    m_bodyUnreadable = !body;
    updateEditability();
    const QString text = body ? EditRoad::withLineFeeds(*body) : QString();
    // The counts start afresh with every load, also when the text is the one already shown.
    m_counts->countDocument(text);
    // scheduleCompletion compares with this text. A reload leaves it untouched, so a text changed
    // elsewhere differs from it and gets a completion, while a freshly opened one does not.
    if (read == BodyRead::load)
        m_lastLoadedText = text;
    if (text == m_text)
        return;
    // m_text is assigned before setText, so that the report coming back from the editor equals it
    // and onEditorTextChanged returns.
    m_text = text;
    m_editor->setText(m_text);
    Q_EMIT textChanged(m_text);
}

void DocumentEditorView::selectNewTitle()
{
    if (!m_document->pendingTitleSelection)
        return;
    // Cleared before the range is looked for, so the request is used up by the first showing, even
    // when the text has no untitled title to select.
    m_document->pendingTitleSelection = false;
    selectUntitledTitleLater();
}

void DocumentEditorView::selectUntitledTitleLater()
{
    // The range is worked out now but used after the delay, on the text the editor holds by then.
    const std::optional<TextRange> range = EditRoad::untitledTitleRange(m_text);
    if (!range)
        return;
    // Bound to the document's scope: a change of document before the delay drops the selection.
    QTimer::singleShot(m_titleSelectionDelay, m_documentScope.get(), [this, range] {
        m_editor->setSelectedRange(range);
        m_editor->textView()->setFocus();
    });
}

// The road of an edit.

void DocumentEditorView::onEditorTextChanged(const QString &text)
{
    // The screen's own assignments come back from the editor unchanged and are no edit.
    if (!m_document || text == m_text)
        return;
    // m_text is updated before the signal and before handleTextChange, since save, the suggestions
    // and the completion read the member and not the argument.
    m_text = text;
    Q_EMIT textChanged(m_text);
    handleTextChange(m_text);
}

void DocumentEditorView::onEditorSelectionChanged(const TextRange &range)
{
    if (range == m_selectedRange)
        return;
    // The stored range is where dropped images are inserted and where requestCompletion splits the
    // text. As the editor reports the text first, the range belongs to the m_text held now.
    m_selectedRange = range;
    m_counts->countSelection(EditRoad::selectedText(m_text, m_selectedRange));
    m_collaboration->selectionChanged(range);
}

void DocumentEditorView::handleTextChange(const QString &text)
{
    // A text the screen puts in itself (someone else's, the shared document's first fetch) is no typing.
    const bool typed = !m_collaboration->isApplyingOwnText();
    // The title comes before the save, because save hands the title over together with the text;
    // the other way round, a shared document would be sent with its old title.
    takeTitleFrom(text);
    // Whatever changed the text, an unread body file is never replaced by it.
    if (!m_bodyUnreadable)
        save();
    if (typed)
        m_collaboration->userDidType();
    // Typing only schedules a count, unlike loading, which counts at once; a long text is then not
    // counted on every key.
    m_counts->countDocumentAfterPause(text);
    tellSuggestionsOfChange(text);
    if (typed)
        scheduleCompletion();
}

void DocumentEditorView::takeTitleFrom(const QString &text)
{
    // Without a title in the text the present one stays. The comparison keeps an edit further down
    // from setting the same title again each time.
    const std::optional<QString> title = EditRoad::titleFromText(text);
    if (title && *title != m_document->title())
        m_document->setTitle(*title);
}

// Stores m_text and the title by one of two ways, the collaboration or the sync manager, never
// both. The caller must have a document and must have made sure that its body was readable.
void DocumentEditorView::save()
{
    if (!m_document->modelContext()) {
        // Removed from the store (deleted here or elsewhere): typing must not make a body file without a record.
        disappear();
        return;
    }
    // The copy in memory is updated on either way, so the document holds the newest text before
    // anything is written or sent.
    m_document->content = m_text;
    // A shared text goes to its replica in the collaboration service, not the upload: the replica sends it to the
    // others and has the body file keep it on this computer.
    if (m_collaboration->takesEdits()) {
        m_collaboration->send(m_text, m_document->title());
        return;
    }
    m_appState.sync().save(m_document, m_text);
}

void DocumentEditorView::handleExternalUpdate(const Notification &notification)
{
    if (!m_document || !namesShownDocument(notification))
        return;
    // Kept to tell a real change from a notification that leaves the text as it was; only a real
    // change reaches the suggestions and the completion.
    const QString previous = m_text;
    loadBody(BodyRead::reload);
    // A text changed elsewhere is no loaded text: it is offered a completion like an edit.
    if (m_text != previous) {
        tellSuggestionsOfChange(m_text);
        scheduleCompletion();
    }
}

// The id in the notification decides first, then the sending object, and with neither the answer
// is yes. A notification that carries another document's id is refused even if its object is the
// shown document.
bool DocumentEditorView::namesShownDocument(const Notification &notification) const
{
    const QString namedId = notification.userInfo.value(documentIdKey).toString();
    if (!namedId.isEmpty())
        return Uuid::parse(namedId) == m_document->id();
    if (notification.object)
        return notification.object == m_document;
    // A poster that names no document: reloading reads the file and changes nothing else.
    return true;
}

// The title and the suggestion switch.

void DocumentEditorView::onTitleEdited(const QString &title)
{
    if (!m_document || !isEditable())
        return;
    m_document->setTitle(title);
    // The whole document goes through save again, because a shared one sends its title along with
    // the text.
    save();
}

void DocumentEditorView::showTitle()
{
    const QString title = m_document ? m_document->title() : QString();
    // QLineEdit::setText moves the cursor to the end. While the user types in the field, the title
    // that comes back equals the field's text, so it is left alone and the cursor stays in place.
    if (m_titleField->text() != title)
        m_titleField->setText(title);
    setWindowTitle(title);
}

void DocumentEditorView::toggleSuggestions()
{
    if (!m_document || !isEditable())
        return;
    // Only the flag is changed here; the connection made in watchDocument passes it to the editor
    // and starts or stops the monitoring.
    m_document->setSuggestionsDisabled(!m_document->suggestionsDisabled());
    save();
}

// Writing suggestions.

void DocumentEditorView::connectSuggestions()
{
    SuggestionService *suggestions = m_appState.suggestions();
    connect(suggestions, &SuggestionService::suggestionsChanged, this, &DocumentEditorView::showSuggestions);
    connect(suggestions, &SuggestionService::isAnalyzingChanged, this, &DocumentEditorView::updateSuggestionStatus);
    connect(suggestions, &SuggestionService::lastErrorChanged, this, &DocumentEditorView::updateSuggestionStatus);
    // The text view has already replaced the passage of an accepted suggestion; the service stores the verdict.
    connect(m_editor, &MarkdownTextEditor::suggestionAccepted, suggestions,
            [suggestions](const Suggestion &suggestion) { suggestions->acceptSuggestion(suggestion); });
    connect(m_editor, &MarkdownTextEditor::suggestionDeclined, suggestions,
            [suggestions](const Suggestion &suggestion) { suggestions->declineSuggestion(suggestion); });
    NotificationCenter::defaultCenter().observe(FolivoTextView::analysisNotification, this,
                                                [this](const Notification &) { analyzeWriting(); });
    // Brings the editor and the status widgets in line with what the service holds already, since
    // the signals above tell only of later changes.
    showSuggestions();
}

// Needs a shown document, the global setting switched on and the document's own switch not set;
// each of them alone can turn suggestions off.
bool DocumentEditorView::suggestionsActive() const
{
    return m_document && m_modelSettings.suggestionsEnabled() && !m_document->suggestionsDisabled();
}

// Starts with m_text as it is now, so after a change of document it must run after loadBody, or
// the new id would be monitored with the old text.
void DocumentEditorView::monitorSuggestions()
{
    if (!m_document)
        return;
    // Off means off: a document with suggestions off sends nothing to the model, not even under an old id.
    if (suggestionsActive())
        m_appState.suggestions()->startMonitoring(m_document->id(), m_text);
    else
        m_appState.suggestions()->stopMonitoring();
    showSuggestions();
}

void DocumentEditorView::showSuggestions()
{
    m_editor->setSuggestions(suggestionsActive() ? m_appState.suggestions()->suggestions() : QList<Suggestion>());
    updateSuggestionStatus();
}

// The bar and the number exclude each other: with 3 open suggestions only the bar shows during a
// request, and "3" once it ends. The warning sign depends on the last error alone and can stand
// beside either, but all three are hidden while suggestions are off.
void DocumentEditorView::updateSuggestionStatus()
{
    const SuggestionService *suggestions = m_appState.suggestions();
    const bool active = suggestionsActive();
    const bool analyzing = active && suggestions->isAnalyzing();
    const qsizetype count = suggestions->suggestions().size();
    m_suggestionProgress->setVisible(analyzing);
    m_suggestionCount->setText(QLocale().toString(count));
    m_suggestionCount->setVisible(active && !analyzing && count > 0);
    const QString error = suggestions->lastError().value_or(QString());
    m_suggestionError->setToolTip(error);
    m_suggestionError->setAccessibleName(error);
    m_suggestionError->setVisible(active && !error.isEmpty());
}

void DocumentEditorView::analyzeWriting()
{
    if (!suggestionsActive())
        return;
    m_appState.suggestions()->analyzeDocument(m_document->id(), m_text);
}

void DocumentEditorView::tellSuggestionsOfChange(const QString &text)
{
    if (!suggestionsActive())
        return;
    // The caret as the text view holds it now: the editor reports its selection only after the text.
    const qsizetype caret = std::clamp<qsizetype>(m_editor->textView()->selection().location, 0, text.size());
    // The clamp keeps the caret within the text passed on: for 10 characters, a location of 14
    // becomes 10.
    m_appState.suggestions()->contentDidChange(text, caret);
}

// Ghost-text completion.

void DocumentEditorView::connectCompletion()
{
    // The wait outlives a change of document: it then asks for the text shown after the change.
    connect(m_completionWait, &QTimer::timeout, this, &DocumentEditorView::requestCompletion);
    CompletionService *completion = m_appState.completion();
    // No suggestion becomes an empty string, which takes away ghost text that is still shown.
    connect(completion, &CompletionService::currentSuggestionChanged, this,
            [this, completion] { m_editor->setGhostText(completion->currentSuggestion().value_or(QString())); });
    connect(m_editor, &MarkdownTextEditor::ghostTextAccepted, this, [completion] {
        if (completion->currentSuggestion())
            completion->clearSuggestion();
    });
    NotificationCenter::defaultCenter().observe(MarkdownTextEditor::dismissGhostTextNotification, this,
                                                [this](const Notification &) { clearCompletion(); });
}

void DocumentEditorView::scheduleCompletion()
{
    // A text equal to the loaded one starts no wait, so opening a document asks the model for
    // nothing. Otherwise each call starts the wait afresh.
    if (m_text != m_lastLoadedText)
        m_completionWait->start();
}

void DocumentEditorView::requestCompletion()
{
    // The timer is not stopped when the document goes, so it can fire with none shown.
    if (!m_document)
        return;
    // Splits the text at the caret, or at its end without a selection. For "Hello world" and caret
    // 5, before is "Hello" and after is " world"; with the caret at 11, before is the whole text
    // and after is nullopt, not an empty string.
    const qsizetype caret = m_selectedRange ? qsizetype(m_selectedRange->location) : m_text.size();
    const QString before = caret >= m_text.size() ? m_text : m_text.first(caret);
    const std::optional<QString> after =
        caret < m_text.size() ? std::optional<QString>(m_text.sliced(caret)) : std::nullopt;
    m_appState.completion()->textDidChange(before, after, m_document->context());
}

void DocumentEditorView::clearCompletion()
{
    m_appState.completion()->clearSuggestion();
}

// Read-only state and overlays.

bool DocumentEditorView::isReadOnly() const
{
    const CollaborationService *collaboration = m_appState.collaboration();
    if (!m_document || !collaboration)
        return false;
    const QString id = Uuid::text(m_document->id());
    // A document that is not shared is never read-only here. A shared one is when the user may not
    // edit it, or when a guest who may is offline; its offline owner with the right to edit goes
    // on writing.
    return collaboration->isShared(id) && (!collaboration->canEdit(id) || isOfflineGuest());
}

bool DocumentEditorView::isOfflineGuest() const
{
    const CollaborationService *collaboration = m_appState.collaboration();
    if (!m_document || !collaboration)
        return false;
    // Offline only the owner edits a shared document: others' edits could not be merged in time.
    const QString id = Uuid::text(m_document->id());
    // canEdit is part of the test so that updateSyncNotice promises renewed editing only to those
    // who could edit before the connection was lost.
    return collaboration->isOffline() && collaboration->isShared(id) && !collaboration->isOwner(id)
           && collaboration->canEdit(id);
}

bool DocumentEditorView::isEditable() const
{
    // Without a document this is false although isReadOnly is false too: the fields are locked,
    // but no banner is shown.
    return m_document && !m_bodyUnreadable && !isReadOnly();
}

void DocumentEditorView::updateEditability()
{
    const bool editable = isEditable();
    m_editor->textView()->setReadOnly(!editable);
    m_titleField->setReadOnly(!editable);
    const bool readOnly = isReadOnly();
    m_banner->setVisible(readOnly);
    m_unreadableNotice->setVisible(m_bodyUnreadable);
    // isHidden is asked, not isVisible: a child of a hidden strip is never visible, so with
    // isVisible a notice could not bring back a strip that is hidden. isHidden tells only whether
    // the notice itself was hidden.
    m_topStrip->setVisible(readOnly || m_bodyUnreadable || !m_syncNotice->isHidden()
                           || (m_linkNotice && !m_linkNotice->isHidden()));
    layoutOverlays();
}

// Picks one notice, the first that applies: text not written to disk, library not saved, the
// document refused, the sign-in refused, an offline guest, changes not yet sent. m_lastNotice
// shows only when none of these does, and returns once they are over.
void DocumentEditorView::updateSyncNotice()
{
    QString notice = m_lastNotice;
    if (m_document) {
        const QString unwritten = m_appState.sync().unwrittenBodies().value(m_document->id());
        if (!unwritten.isEmpty())
            notice = tr("Your changes could not be saved to disk (%1). They are kept here and saved again shortly.")
                         .arg(unwritten);
        else if (!m_appState.storeError().isEmpty())
            notice = tr("The library could not be saved (%1). It is saved again shortly.").arg(m_appState.storeError());
        else if (!m_document->syncRefusal().isEmpty())
            notice = m_document->syncRefusal();
        else if (!m_appState.sync().sessionRefusal().isEmpty())
            notice = tr("Your changes are not reaching the server: it does not accept this computer's sign-in (%1). "
                        "They are kept here and sent once it does; check this computer's date and time, or sign in "
                        "again.")
                         .arg(m_appState.sync().sessionRefusal());
        else if (isOfflineGuest())
            notice = tr("The connection to the server is lost: you can edit this shared document again once it is "
                        "back.");
        else if (!m_collaboration->sharedDocumentId().isEmpty() && m_appState.collaboration()->hasUnsentChanges())
            notice = notSentYetMessage;
    }
    m_syncNotice->setText(notice);
    m_syncNotice->setVisible(!notice.isEmpty());
    // Not only for the strip: a change of the offline state is connected to this method alone, so
    // this call is what locks the text of an offline guest and unlocks it again.
    updateEditability();
}

void DocumentEditorView::updateZoomIndicator()
{
    if (!m_zoom.showIndicator()) {
        delete m_zoomIndicator;
        return;
    }
    // An indicator already on screen is kept; its percentage is updated by the zoom level's own
    // connection.
    if (m_zoomIndicator)
        return;
    m_zoomIndicator =
        new ZoomIndicatorView(ZoomIndicatorView::percentageOf(m_zoom.zoomLevel()), this, m_zoomIndicatorTiming);
    connect(m_zoomIndicator, &ZoomIndicatorView::dismissed, this, [this] { m_zoom.setShowIndicator(false); });
    // A new child widget lies above its siblings, so it has to be moved below the badge to keep
    // the order of the overlays.
    m_zoomIndicator->stackUnder(m_badge);
    layoutOverlays();
    m_zoomIndicator->show();
}

void DocumentEditorView::layoutOverlays()
{
    // The overlays and the editor are children of the same widget, so the editor's geometry can be
    // used for them without mapping coordinates.
    const QRect area = m_editor->geometry();
    m_topStrip->setGeometry(area.left(), area.top(), area.width(), m_topStrip->sizeHint().height());
    // The strip lies over the editor's top edge; while it shows, the text starts below it.
    m_editor->textView()->setTopInset(m_topStrip->isHidden() ? 0 : m_topStrip->height());
    if (m_zoomIndicator) {
        QRect box(QPoint(), m_zoomIndicator->sizeHint());
        box.moveCenter(area.center());
        m_zoomIndicator->setGeometry(box);
    }
    // The badge sits in the bottom trailing corner, above the pending changes toolbar while that is shown.
    const int inset = m_inlineReview ? m_inlineReview->bottomInset() : 0;
    // QRect::bottom() is one less than top plus height, hence the + 1. For an area with top 30 and
    // height 600 it gives 630; a toolbar inset of 40 takes off 48, so the badge ends at 582.
    // Without an inset the gap is left out as well.
    const int bottom = area.bottom() + 1 - (inset > 0 ? inset + badgeGapAboveToolbar : 0);
    const QSize badge = m_badge->sizeHint();
    m_badge->setGeometry(area.right() + 1 - badge.width(), bottom - badge.height(), badge.width(), badge.height());
    // The presence bar sits below the banner and notices.
    if (m_collaboration)
        m_collaboration->layout(area.adjusted(0, m_topStrip->isHidden() ? 0 : m_topStrip->height(), 0, 0));
}

bool DocumentEditorView::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the event goes on to the base class, so the editor still handles its own
    // resize or move.
    if (watched == m_editor && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        layoutOverlays();
    return QWidget::eventFilter(watched, event);
}

// Images.

void DocumentEditorView::handleImageDrop(const QByteArray &bytes, const QSizeF &size)
{
    QImage picture;
    if (!m_document || !picture.loadFromData(bytes)) {
        Log::line(QStringLiteral("[DocumentEditorView] Failed to create NSImage from dropped data"));
        return;
    }
    const ImageAttachmentModel block(QUuid::createUuid(), QStringLiteral("pending"), size, size, QPointF(0, 0), 8,
                                     QString(), QDateTime::currentDateTimeUtc());
    // The picture is stored under the block's id before the block is inserted, so a request to
    // load it is answered from memory by handleLoadImage while the upload runs.
    m_pendingImages.insert(Uuid::text(block.id), picture);
    m_editor->setPendingImages(m_pendingImages);
    // Without a reported selection the image goes to the end of the text.
    const qint64 location = m_selectedRange ? m_selectedRange->location : m_text.size();
    m_editor->insertImageBlock(block, location);
    uploadDroppedImage(bytes, block);
}

// Takes its arguments by value, since the coroutine goes on after handleImageDrop has returned and
// its references may be gone.
QCoro::Task<void> DocumentEditorView::uploadDroppedImage(QByteArray bytes, ImageAttachmentModel block)
{
    const QPointer<DocumentEditorView> self(this);
    // Becomes null as soon as another document is shown or none, because the scope is destroyed
    // then; this is how the code after the upload knows whether the block's document is still
    // there.
    const QPointer<QObject> scope(m_documentScope.get());
    const QString imageId = Uuid::text(block.id);
    // Read before the first co_await: during the upload m_document can change, and the image
    // belongs to the document it was dropped in.
    const QString documentId = Uuid::text(m_document->id());
    QString storageId;
    try {
        storageId = co_await m_appState.imageStorageService().uploadImage(
            std::move(bytes), documentId, imageId, QStringLiteral("image/png"), block.size.width(),
            block.size.height());
    } catch (const std::exception &error) {
        // After a failure the picture stays in m_pendingImages, so this view can go on showing it,
        // and the block keeps its "pending" storage id.
        Log::line(QStringLiteral("[DocumentEditorView] Failed to upload image: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    // The view may have been destroyed during the upload, so no member may be used before this
    // test.
    if (!self)
        co_return;
    self->m_pendingImages.remove(imageId);
    self->m_editor->setPendingImages(self->m_pendingImages);
    // The image is registered under its id whatever the block says; the block keeps the id the upload gave
    // only while its document is still shown.
    if (scope)
        self->m_editor->setImageStorageId(block.id, storageId);
}

void DocumentEditorView::showPDFExportSettings()
{
    if (m_document)
        m_pdfExport->openSheet(m_document->title(), [this] { return m_text; });
}

void DocumentEditorView::handleLoadImage(const QString &imageId)
{
    // Pictures still being uploaded are looked up first, since the storage service may not have
    // them yet.
    if (m_pendingImages.contains(imageId)) {
        m_editor->completeImageLoad(imageId, m_pendingImages.value(imageId));
        return;
    }
    loadStoredImage(imageId);
}

QCoro::Task<void> DocumentEditorView::loadStoredImage(QString imageId)
{
    const QPointer<DocumentEditorView> self(this);
    QImage picture;
    try {
        picture = co_await m_appState.imageStorageService().loadImage(imageId);
    } catch (const std::exception &error) {
        Log::line(QStringLiteral("[DocumentEditorView] Failed to load image: ") + QString::fromUtf8(error.what()));
    }
    // Reached after a failure too, with the null image picture started as, so the editor's request
    // gets an answer either way.
    if (self)
        self->m_editor->completeImageLoad(imageId, picture);
}
