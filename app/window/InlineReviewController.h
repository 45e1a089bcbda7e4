#pragma once

#include "Models/InlineDiff.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <chrono>
#include <optional>

class AppState;
class DocumentEditorView;
struct DocumentCheckpoint;
class InlineDiffManager;
class InlineDiffToolbar;
class InlineEditView;
class QLabel;
class QTimer;
struct TextRange;

/// The editor screen's part in AI edits: it marks the inline diff manager's diffs of the shown document in the
/// editor and has them follow every change of the text, opens a diff's review card on a click on its marks and
/// carries out its decision (accept as one "Accept Change" step of the editor, reject through the manager), shows
/// the pending changes toolbar over the bottom of the editor while valid diffs wait, and runs the inline AI edit
/// prompt (Ctrl+K). An inline edit applies only to the document it was asked for; a failed one, or one the editor
/// dropped because its text was typed away meanwhile, shows why over the editor for a while.
///
/// It is also the writing agent's way into the shown document: while a document is shown, the agent reads its
/// live text, and every change the agent makes to it (an edit accepted on its card, Accept All, a restored
/// checkpoint) is one range-checked undo step of the editor on the text the user has then; the agent hears whether
/// the step was made.
class InlineReviewController : public QObject
{
    Q_OBJECT

public:
    static inline const QString inlineEditUndoName = QStringLiteral("Inline AI Edit");
    static constexpr std::chrono::milliseconds defaultErrorDuration{5000};

    InlineReviewController(AppState &appState, DocumentEditorView &screen,
                           std::chrono::milliseconds errorDuration = defaultErrorDuration);
    ~InlineReviewController() override;

    /// Opens the inline edit prompt for the selection (the whole text without one); nothing without an editable
    /// document.
    void openInlinePrompt();
    /// The open review card's diff; none while no card is open.
    std::optional<InlineDiff> selectedDiff() const { return m_selectedDiff; }
    /// The review card, the inline edit prompt and the toolbar while they are shown; null otherwise.
    QWidget *reviewPopover() const { return m_reviewPopover; }
    QWidget *inlinePromptPopover() const { return m_promptPopover; }
    InlineDiffToolbar *toolbar() const { return m_toolbar; }
    /// Why the last inline edit failed or was dropped, while it is shown; empty otherwise.
    QString inlineEditError() const;
    /// The height the toolbar takes from the bottom of the editor while it is shown, margin included; 0 otherwise.
    int bottomInset() const;

    /// The screen loaded a document: the agent's hooks name it, and its pending edits are placed in its text.
    void documentShown();
    /// The screen shows no document: the agent's hooks go and nothing is placed.
    void documentGone();

Q_SIGNALS:
    /// The toolbar appeared or went, so what sits at the bottom of the editor moves.
    void bottomInsetChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool managesShownDocument() const;
    void showDiffs();
    void followText();
    void openReviewCard(const InlineDiff &diff);
    void closeReviewCard();
    void acceptSelectedDiff();
    void rejectSelectedDiff();
    void closeInlinePrompt();
    QCoro::Task<void> handleInlineEditSubmit(QString instruction);
    void applyInlineEdit(const QUuid &documentId, const QString &text, const std::optional<TextRange> &range,
                         const QString &edited, const QString &replacement);
    void showInlineEditError(const QString &message);
    void layoutOverlays();

    std::optional<QString> documentContentForAgent(const QUuid &documentId) const;
    void restoreCheckpoint(const DocumentCheckpoint &checkpoint);
    bool applyAgentChange(const QUuid &documentId, const QString &text, const QString &undoName,
                          const QList<QUuid> &diffIds);
    void agentChangeApplied();
    void agentChangeDropped(const QString &reason);

    /// The agent's change asked of the editor and not yet made: the text it was made on, the request, and the
    /// pending edits it makes. Changes asked for in one turn (Accept All) are one step.
    struct AgentChange
    {
        QString base;
        QUuid requestId;
        QString undoName;
        QList<QUuid> diffIds;
    };

    AppState &m_appState;
    DocumentEditorView &m_screen;
    InlineDiffManager &m_manager;
    std::optional<InlineDiff> m_selectedDiff;
    std::optional<AgentChange> m_agentChange;
    QPointer<QWidget> m_reviewPopover;
    QPointer<QWidget> m_promptPopover;
    InlineDiffToolbar *m_toolbar;
    QLabel *m_errorLabel;
    QTimer *m_errorTimer;
};
