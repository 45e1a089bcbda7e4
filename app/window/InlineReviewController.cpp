/*
 * Connects one document screen with the diff manager, the language model and the writing agent,
 * and places what they show over the editor. Diffs flow from the manager to the editor's marks and
 * the toolbar, and a decision in the card or toolbar flows back. Edits from the prompt and from
 * the agent both go to the editor through setPendingAIEdit, and the outcome returns as
 * aiEditApplied or editDropped; a set m_agentChange routes that outcome to the agent. The agent
 * reaches the text only between documentShown and documentGone.
 */
#include "app/window/InlineReviewController.h"

#include "app/agent/AgentService.h"
#include "app/editor/MarkdownTextEditor.h"
#include "app/llm/GroqService.h"
#include "app/state/AppState.h"
#include "app/suggestions/InlineDiffControlsView.h"
#include "app/suggestions/InlineDiffManager.h"
#include "app/suggestions/InlineDiffToolbar.h"
#include "app/suggestions/InlineEditView.h"
#include "app/window/DocumentEditorView.h"
#include "app/window/EditRoad.h"

#include "Models/Document.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int popoverGap = 8;
constexpr int minimumCardWidth = 320;
constexpr int maximumCardWidth = 400;

/// A window that closes, and is deleted, when the user clicks outside it.
QWidget *makePopover(QWidget &anchor, QWidget *content)
{
    auto *popover = new QWidget(&anchor, Qt::Popup | Qt::FramelessWindowHint);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout reparents the content to the popover, so closing the popover deletes both.
    layout->addWidget(content);
    return popover;
}

/// The request that makes `after` of `before`: the changed stretch widened to whole lines, so that the text it
/// expects to replace anchors it firmly when typing moved it.
AIEditRequest lineRequest(const QString &before, const QString &after, const QUuid &id, const QString &undoName)
{
    // From "a\nbcd\ne" to "a\nbXd\ne" the common prefix is 3 and the common suffix 3. The start
    // moves back to 2 and the end forward to 5, the bounds of the middle line, so the request
    // replaces range {2, 3}, expecting "bcd", with "bXd".
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    // Limited to what the prefix left over, so that the two never overlap: from "aa" to "aaa" the
    // prefix is 2 and the suffix 0, though the texts also agree from the back.
    while (suffix < shorter - prefix && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    // A prefix of 0 is handled apart because lastIndexOf takes -1 as the last character and would
    // search the whole text backwards.
    const qsizetype start = prefix == 0 ? 0 : before.lastIndexOf(u'\n', prefix - 1) + 1;
    const qsizetype lineEnd = before.indexOf(u'\n', before.size() - suffix);
    const qsizetype end = lineEnd < 0 ? before.size() : lineEnd;
    // The part after the widened stretch is the same in both texts, so its length, counted from
    // the back, also marks where the replacement ends in the new text.
    const qsizetype tail = before.size() - end;
    return AIEditRequest{id, {start, end - start}, after.sliced(start, after.size() - tail - start), undoName,
                         before.sliced(start, end - start)};
}

/// Shows the popover centred over the top of the anchor's area.
void showOver(QWidget *popover, const QWidget &anchor)
{
    // The size must be settled first, as centring uses the width: over an anchor 800 wide, a
    // popover 360 wide starts 400 - 180 = 220 from the anchor's left edge. The position is global
    // because a popup is a window of its own.
    popover->adjustSize();
    const QPoint top = anchor.mapToGlobal(QPoint(anchor.width() / 2, popoverGap));
    popover->move(top.x() - popover->width() / 2, top.y());
    popover->show();
}
} // namespace

// The application state must already have its diff manager, which is dereferenced here and kept by
// reference. The screen is the parent of the controller, the toolbar and the error label, so it
// deletes them.
InlineReviewController::InlineReviewController(AppState &appState, DocumentEditorView &screen,
                                               std::chrono::milliseconds errorDuration)
    : QObject(&screen)
    , m_appState(appState)
    , m_screen(screen)
    , m_manager(*appState.inlineDiffManager())
    , m_toolbar(new InlineDiffToolbar(0, &screen))
    , m_errorLabel(new QLabel(&screen))
    , m_errorTimer(new QTimer(this))
{
    m_toolbar->hide();
    connect(m_toolbar, &InlineDiffToolbar::acceptAllRequested, &m_manager, &InlineDiffManager::acceptAll);
    connect(m_toolbar, &InlineDiffToolbar::rejectAllRequested, &m_manager, &InlineDiffManager::rejectAll);
    m_errorLabel->setObjectName(QStringLiteral("inlineEditError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(8, 8, 8, 8);
    m_errorLabel->setAutoFillBackground(true);
    m_errorLabel->setBackgroundRole(QPalette::ToolTipBase);
    m_errorLabel->setForegroundRole(QPalette::ToolTipText);
    m_errorLabel->hide();
    m_errorTimer->setSingleShot(true);
    m_errorTimer->setInterval(errorDuration);
    connect(m_errorTimer, &QTimer::timeout, m_errorLabel, &QLabel::hide);

    connect(&m_manager, &InlineDiffManager::inlineDiffsChanged, this, &InlineReviewController::showDiffs);
    connect(&m_manager, &InlineDiffManager::activeDocumentIdChanged, this, &InlineReviewController::showDiffs);
    connect(&screen, &DocumentEditorView::textChanged, this, &InlineReviewController::followText);
    MarkdownTextEditor *editor = screen.editor();
    connect(editor, &MarkdownTextEditor::diffClicked, this, &InlineReviewController::openReviewCard);
    connect(editor, &MarkdownTextEditor::diffApplied, this, [this](const InlineDiff &diff) {
        m_manager.removeDiff(diff.id);
        if (AgentService *agent = m_appState.agent())
            agent->handleDiffApplied(diff.documentDiff);
    });
    connect(editor, &MarkdownTextEditor::inlineAIRequested, this, &InlineReviewController::openInlinePrompt);
    connect(editor, &MarkdownTextEditor::aiEditApplied, this, &InlineReviewController::agentChangeApplied);
    // An AI edit or an accepted diff whose text was typed away is not written; the user is told why.
    connect(editor, &MarkdownTextEditor::editDropped, this, [this](const QString &reason) {
        if (m_agentChange)
            agentChangeDropped(reason);
        else
            showInlineEditError(reason);
    });
    editor->installEventFilter(this);
}

InlineReviewController::~InlineReviewController()
{
    // The screen's widgets may be gone already: the agent is let go without a word to them.
    disconnect(&m_manager, nullptr, this, nullptr);
    // Emptied before documentGone, which would otherwise report the change as dropped and so write
    // to the error label.
    m_agentChange.reset();
    documentGone();
    delete m_reviewPopover;
    delete m_promptPopover;
}

QString InlineReviewController::inlineEditError() const
{
    // isHidden tells whether the label itself was hidden, so a message counts as shown even while
    // the screen around it is not visible.
    return m_errorLabel->isHidden() ? QString() : m_errorLabel->text();
}

// Marks and the toolbar.

bool InlineReviewController::managesShownDocument() const
{
    const Document *document = m_screen.document();
    return document && m_manager.activeDocumentId() == document->id();
}

void InlineReviewController::showDiffs()
{
    const bool managed = managesShownDocument();
    // The manager gets the present text before its diffs are read, so that the marks handed to the
    // editor are placed in what it shows.
    if (managed)
        m_manager.followText(m_screen.text());
    m_screen.editor()->setInlineDiffs(managed ? m_manager.inlineDiffs() : QList<InlineDiff>());
    // The editor is given the manager's whole list, but the toolbar counts only the diffs that are
    // still valid; with none of those it hides.
    const qsizetype pending = managed ? m_manager.validDiffs().size() : 0;
    m_toolbar->setPendingCount(pending);
    const bool wasShown = !m_toolbar->isHidden();
    m_toolbar->setVisible(pending > 0);
    // Comes after setVisible, because the error label's place depends on whether the toolbar is
    // hidden.
    layoutOverlays();
    // Emitted only when the toolbar appears or disappears; going from three pending diffs to two
    // leaves the inset as it was.
    if (wasShown != (pending > 0))
        Q_EMIT bottomInsetChanged();
}

int InlineReviewController::bottomInset() const
{
    return m_toolbar->isHidden() ? 0 : InlineDiffToolbar::bottomMargin + m_toolbar->sizeHint().height();
}

void InlineReviewController::followText()
{
    // For a document the manager does not hold as active, showDiffs is called instead, which
    // empties the marks and hides the toolbar.
    if (managesShownDocument())
        m_manager.followText(m_screen.text());
    else
        showDiffs();
}

// The review card.

void InlineReviewController::openReviewCard(const InlineDiff &diff)
{
    closeReviewCard();
    m_selectedDiff = diff;
    auto *card = new InlineDiffControlsView(diff);
    card->setMinimumWidth(minimumCardWidth);
    card->setMaximumWidth(maximumCardWidth);
    connect(card, &InlineDiffControlsView::acceptRequested, this, &InlineReviewController::acceptSelectedDiff);
    connect(card, &InlineDiffControlsView::rejectRequested, this, &InlineReviewController::rejectSelectedDiff);
    connect(card, &InlineDiffControlsView::dismissRequested, this, &InlineReviewController::closeReviewCard);
    connect(card, &InlineDiffControlsView::previewExpandedChanged, this, [this] {
        if (m_reviewPopover)
            m_reviewPopover->adjustSize();
    });
    m_reviewPopover = makePopover(m_screen, card);
    // However the card goes (a decision, its close button, a click outside), the selection goes with it.
    connect(m_reviewPopover, &QObject::destroyed, this, [this] { m_selectedDiff.reset(); });
    showOver(m_reviewPopover, *m_screen.editor());
}

void InlineReviewController::closeReviewCard()
{
    m_selectedDiff.reset();
    if (m_reviewPopover)
        m_reviewPopover->close();
}

void InlineReviewController::acceptSelectedDiff()
{
    if (!m_selectedDiff)
        return;
    // The diff as placed in the text now: the card's copy may predate typing.
    const QUuid id = m_selectedDiff->id;
    // Looked up by id; a diff that is gone or no longer valid is not applied, and the card closes
    // all the same. Removal from the manager waits for the editor's diffApplied.
    for (const InlineDiff &diff : m_manager.inlineDiffs()) {
        if (diff.id == id && diff.isValid)
            m_screen.editor()->setPendingDiffToApply(diff);
    }
    closeReviewCard();
}

void InlineReviewController::rejectSelectedDiff()
{
    if (!m_selectedDiff)
        return;
    // The id is copied first, since closing the card empties m_selectedDiff.
    const QUuid id = m_selectedDiff->id;
    closeReviewCard();
    m_manager.rejectDiff(id);
}

// The inline edit prompt.

void InlineReviewController::openInlinePrompt()
{
    // A document that cannot be edited gets no prompt, and an open prompt is not joined by a
    // second.
    if (!m_screen.isEditable() || m_promptPopover)
        return;
    const QString selected = EditRoad::selectedText(m_screen.text(), m_screen.selectedRange());
    auto *prompt = new InlineEditView(
        selected, [this](QString instruction) { return handleInlineEditSubmit(std::move(instruction)); });
    m_promptPopover = makePopover(m_screen, prompt);
    connect(prompt, &InlineEditView::closeRequested, this, &InlineReviewController::closeInlinePrompt);
    showOver(m_promptPopover, *m_screen.editor());
}

void InlineReviewController::closeInlinePrompt()
{
    if (m_promptPopover)
        m_promptPopover->close();
}

QCoro::Task<void> InlineReviewController::handleInlineEditSubmit(QString instruction)
{
    // The controller may be destroyed while the model is answering, so after the co_await it is
    // reached only through this pointer.
    const QPointer<InlineReviewController> self(this);
    const Document *document = m_screen.document();
    if (!document)
        co_return;
    const QUuid documentId = document->id();
    // The text and selection are copied at the moment of submitting, not when the prompt opened.
    // applyInlineEdit needs this same snapshot, because the editor compares the expected text with
    // what the user has typed meanwhile.
    const QString text = m_screen.text();
    const std::optional<TextRange> range = m_screen.selectedRange();
    const QString selected = EditRoad::selectedText(text, range);
    // With nothing selected the whole text is sent, and the answer later replaces the whole text.
    const QString edited = selected.isEmpty() ? text : selected;
    QString replacement;
    try {
        replacement = co_await m_appState.groq().inlineEdit(edited, instruction, document->context());
    } catch (const FolivoError &error) {
        if (self)
            self->showInlineEditError(error.message());
        co_return;
    } catch (const std::exception &error) {
        if (self)
            self->showInlineEditError(QString::fromUtf8(error.what()));
        co_return;
    }
    if (self)
        self->applyInlineEdit(documentId, text, range, edited, replacement);
}

void InlineReviewController::applyInlineEdit(const QUuid &documentId, const QString &text,
                                             const std::optional<TextRange> &range, const QString &edited,
                                             const QString &replacement)
{
    const Document *document = m_screen.document();
    // Another document may have been opened during the wait; its text must not receive this
    // answer, so the id taken at submitting is compared.
    if (!document || document->id() != documentId) {
        Log::line(QStringLiteral("[InlineReviewController] Dropped an inline edit of a document no longer shown"));
        return;
    }
    // The editor finds the edited text again if typing moved it, and drops the edit if it is gone.
    const QUuid id = QUuid::createUuid();
    MarkdownTextEditor *editor = m_screen.editor();
    if (!range || range->length == 0)
        editor->setPendingAIEdit(AIEditRequest{id, {0, text.size()}, replacement, inlineEditUndoName, text});
    else if (range->location >= 0 && range->end() <= text.size())
        editor->setPendingAIEdit(AIEditRequest{id, *range, replacement, inlineEditUndoName, edited});
    else
        // A selection that no longer fits: the result goes after the text the user has now, which keeps it.
        editor->setPendingAIEdit(
            AIEditRequest{id, {m_screen.text().size(), 0}, replacement, inlineEditUndoName, QString()});
}

void InlineReviewController::showInlineEditError(const QString &message)
{
    Log::line(QStringLiteral("[InlineReviewController] Inline edit failed: ") + message);
    m_errorLabel->setText(message);
    m_errorLabel->show();
    m_errorLabel->raise();
    // The label's height is computed from its wrapped text, so the message has to be set before
    // the layout.
    layoutOverlays();
    // Starting a running timer begins it anew, so a second message stays for the full duration.
    m_errorTimer->start();
}

// The writing agent's way into the shown document.

void InlineReviewController::documentShown()
{
    AgentService *agent = m_appState.agent();
    // Without an agent or a document nothing is connected, and callbacks from an earlier call stay
    // as they are.
    if (!agent || !m_screen.document())
        return;
    // The agent holds these callbacks, so they keep a guarded pointer: once the controller is gone
    // they answer with no content or false instead of touching it.
    const QPointer<InlineReviewController> self(this);
    agent->onGetDocumentContent = [self](const QUuid &documentId) -> std::optional<QString> {
        return self ? self->documentContentForAgent(documentId) : std::nullopt;
    };
    agent->onRestoreCheckpoint = [self](const DocumentCheckpoint &checkpoint) {
        if (self)
            self->restoreCheckpoint(checkpoint);
    };
    agent->onApplyToEditor = [self](const QUuid &documentId, const QString &text, const QString &undoName,
                                    const QList<QUuid> &diffIds) {
        return self && self->applyAgentChange(documentId, text, undoName, diffIds);
    };
    agent->setActiveDocument(m_screen.document()->id());
}

void InlineReviewController::documentGone()
{
    AgentService *agent = m_appState.agent();
    // A change still waiting is reported to the agent before the callbacks are taken away and the
    // active document is cleared.
    if (m_agentChange)
        agentChangeDropped(QStringLiteral("The document is no longer shown."));
    if (!agent)
        return;
    agent->onGetDocumentContent = {};
    agent->onRestoreCheckpoint = {};
    agent->onApplyToEditor = {};
    agent->setActiveDocument(std::nullopt);
}

std::optional<QString> InlineReviewController::documentContentForAgent(const QUuid &documentId) const
{
    const Document *document = m_screen.document();
    // No value means that the document is not the one shown; an empty document gives an empty
    // string instead.
    if (!document || document->id() != documentId)
        return std::nullopt;
    return m_screen.text();
}

void InlineReviewController::restoreCheckpoint(const DocumentCheckpoint &checkpoint)
{
    const Document *document = m_screen.document();
    if (!document || document->id() != checkpoint.documentId)
        return;
    // A restore carries no diff ids, so it adds none to those the agent hears about when the
    // editor makes or drops the step.
    if (applyAgentChange(checkpoint.documentId, checkpoint.content, AgentService::restoreCheckpointUndoName, {}))
        m_manager.clearAll();
}

bool InlineReviewController::applyAgentChange(const QUuid &documentId, const QString &text, const QString &undoName,
                                              const QList<QUuid> &diffIds)
{
    const Document *document = m_screen.document();
    // False means that the change is not for the document shown here. True means only that the
    // request was dealt with; the outcome reaches the agent through editorChangeApplied or
    // editorChangeDropped, for a read-only document before this returns.
    if (!document || document->id() != documentId)
        return false;
    if (!m_screen.isEditable()) {
        if (AgentService *agent = m_appState.agent())
            agent->editorChangeDropped(diffIds, QStringLiteral("The document cannot be edited."));
        return true;
    }
    // Changes asked for before the editor made the last one build on it and become one step with it.
    if (!m_agentChange || m_agentChange->undoName != undoName)
        m_agentChange = AgentChange{m_screen.text(), QUuid::createUuid(), undoName, {}};
    // The request runs from the first base to the newest text under one id: with base "one",
    // asking for "one two" and then "one two three" ends in a single step from "one" to the last.
    // Each later text must therefore already contain the earlier changes.
    m_agentChange->diffIds += diffIds;
    m_screen.editor()->setPendingAIEdit(lineRequest(m_agentChange->base, text, m_agentChange->requestId, undoName));
    // The editor makes or drops the step in its next pass; one it never took (another request came first)
    // counts as dropped.
    const QUuid requestId = m_agentChange->requestId;
    QMetaObject::invokeMethod(
        this,
        [this, requestId] {
            // An applied change has emptied m_agentChange by now, and a newer one has another id,
            // so neither is dropped here. Two joined requests queue two checks with the same id;
            // once the first has settled the change, the second finds nothing.
            if (m_agentChange && m_agentChange->requestId == requestId)
                agentChangeDropped(QStringLiteral("The editor did not take the change."));
        },
        Qt::QueuedConnection);
    return true;
}

void InlineReviewController::agentChangeApplied()
{
    // The prompt's edits go through the same editor request, so an edit can be applied with no
    // agent change waiting.
    if (!m_agentChange)
        return;
    const QList<QUuid> diffIds = m_agentChange->diffIds;
    // Emptied before the agent is told, so that a change it asks for in reply starts afresh from
    // the present text instead of joining the finished one.
    m_agentChange.reset();
    if (AgentService *agent = m_appState.agent())
        agent->editorChangeApplied(diffIds);
}

void InlineReviewController::agentChangeDropped(const QString &reason)
{
    // Needs a waiting change: m_agentChange is read without a check, so callers test it first.
    const QList<QUuid> diffIds = m_agentChange->diffIds;
    m_agentChange.reset();
    showInlineEditError(reason);
    if (AgentService *agent = m_appState.agent())
        agent->editorChangeDropped(diffIds, reason);
}

// Placement over the editor.

bool InlineReviewController::eventFilter(QObject *watched, QEvent *event)
{
    // The toolbar and label are placed by hand over the editor, so they must be moved whenever it
    // moves or changes size. The event itself goes on to the editor.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        layoutOverlays();
    return QObject::eventFilter(watched, event);
}

void InlineReviewController::layoutOverlays()
{
    const QRect area = m_screen.editor()->geometry();
    // Kept at zero or more, since an editor narrower than both side margins would give a negative
    // width.
    const int width = std::max(0, area.width() - 2 * InlineDiffToolbar::sideMargin);
    const int toolbarHeight = m_toolbar->sizeHint().height();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: an editor at 0 and 600
    // high has its bottom at 599 and its edge at 600.
    const int toolbarTop = area.bottom() + 1 - InlineDiffToolbar::bottomMargin - toolbarHeight;
    m_toolbar->setGeometry(area.left() + InlineDiffToolbar::sideMargin, toolbarTop, width, toolbarHeight);
    m_toolbar->raise();
    const int errorHeight = m_errorLabel->heightForWidth(width);
    // The message sits 8 pixels above a shown toolbar, or takes its place at the bottom margin
    // when there is none: with the toolbar at 540, a label 30 high spans 502 to 532.
    const int errorBottom =
        m_toolbar->isHidden() ? area.bottom() + 1 - InlineDiffToolbar::bottomMargin : toolbarTop - 8;
    m_errorLabel->setGeometry(area.left() + InlineDiffToolbar::sideMargin, errorBottom - errorHeight, width,
                              errorHeight);
}
