#pragma once

#include "app/editor/BlockMarkIndex.h"
#include "app/editor/EditPipeline.h"
#include "app/editor/MarkdownStyler.h"

#include <QRectF>
#include <QSet>
#include <QTextEdit>
#include <QUuid>

#include <optional>

/// A change the app makes at a range it found earlier: an AI edit, an accepted diff or suggestion.
struct ProgrammaticEdit
{
    /// Identifies the request: a request with an id already applied is not applied again.
    QUuid id;
    TextRange range;
    /// The text the range held when the change was made for it.
    QString expectedText;
    QString replacement;
    QString undoName;
};

/// The space a block takes in the view until its own view covers it, in document coordinates.
struct PlaceholderBox
{
    BlockType kind = BlockType::table;
    QRectF rect;
};

/// The editor's text view: markdown text styled live, whose every change, typed or made by the app, goes
/// through one edit pipeline with named undo steps.
class FolivoTextView : public QTextEdit
{
    Q_OBJECT
    Q_PROPERTY(QString documentText READ documentText WRITE setDocumentText NOTIFY documentTextChanged)
    Q_PROPERTY(qreal zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(QString ghostText READ ghostText WRITE setGhostText NOTIFY ghostTextChanged)

public:
    static inline const QString pasteUndoName = QStringLiteral("Paste");
    static inline const QString cutUndoName = QStringLiteral("Cut");
    static inline const QString deleteUndoName = QStringLiteral("Delete");
    static inline const QString dragUndoName = QStringLiteral("Drag");
    static inline const QString acceptCompletionUndoName = QStringLiteral("Accept Completion");

    explicit FolivoTextView(QWidget *parent = nullptr);

    /// The markdown text, "\n" between lines, in UTF-16 positions.
    QString documentText() const { return m_pipeline->text(); }
    /// Replaces the whole text from outside (line endings made "\n"); the undo history starts afresh.
    void setDocumentText(const QString &text);
    qreal zoom() const { return m_zoom; }
    /// Sets the zoom level and restyles the text in place.
    void setZoom(qreal zoom);
    /// The completion held for the caret; empty when none.
    QString ghostText() const { return m_ghostText; }
    void setGhostText(const QString &text);
    /// Whether the label showing the completion is on screen; Tab accepts the completion only then.
    void setGhostLabelVisible(bool visible) { m_ghostLabelVisible = visible; }
    /// Whether the card of a writing suggestion is open; Escape closes it first.
    void setSuggestionCardShown(bool shown) { m_suggestionCardShown = shown; }
    /// The writing suggestions to mark; restyles the text.
    void setSuggestions(const QList<SuggestionMark> &suggestions);
    /// The pending inline diffs to strike through; restyles the text.
    void setInlineDiffs(const QList<InlineDiff> &diffs);

    /// The selection as a range.
    TextRange selection() const { return m_pipeline->selection(); }
    /// Selects the range.
    void select(const TextRange &range) { m_pipeline->select(range); }
    /// The undo history of the text.
    QUndoStack *undoStack() { return m_pipeline->undoStack(); }

    /// Replaces a range that should hold the expected text as one named undo step. When the text has moved,
    /// its nearest occurrence is replaced; when it is gone the change is dropped and editDropped says why.
    /// Returns whether the text changed.
    bool replaceRange(const TextRange &range, const QString &expectedText, const QString &replacement,
                      const QString &undoName);
    /// Applies a programmatic edit once per id; returns whether the text changed.
    bool applyEdit(const ProgrammaticEdit &edit);
    /// Inserts the completion in place of the selection as "Accept Completion"; returns whether it did.
    bool acceptGhostText();
    /// Wraps the selection in the marker or takes the marker away, as one named undo step.
    void toggleFormatting(const QString &marker);
    /// Copies the selection and removes it as "Cut".
    void cutSelection();

    /// The boxes standing in for the blocks of the text.
    QList<PlaceholderBox> placeholderBoxes() const;

Q_SIGNALS:
    /// The text changed (by typing, by the app or by undo), never for a change that leaves it as it was.
    void documentTextChanged(const QString &text);
    /// The text changed other than by setDocumentText.
    void textEdited(const QString &text);
    void zoomChanged(qreal zoom);
    void ghostTextChanged(const QString &text);
    /// The completion was inserted.
    void ghostTextAccepted();
    /// Escape asked to drop the completion.
    void ghostTextDismissed();
    /// Escape asked to close the suggestion card.
    void suggestionCardCloseRequested();
    void inlineAIRequested();
    void zoomInRequested();
    void zoomOutRequested();
    void resetZoomRequested();
    /// A programmatic edit was dropped, with the user-facing reason.
    void editDropped(const QString &reason);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool handleKeyEquivalent(QKeyEvent *event);
    bool handlePlainKey(QKeyEvent *event);
    bool handleEditingKey(QKeyEvent *event);
    void insertTyped(const QString &text);
    void deleteBy(int movement);
    void onChanged(const QString &before, const TextEdit &made);
    void onSelectionChanged();
    void onDocumentChanged();
    StyleContext styleContext() const;
    void restyle(const TextRange &range);
    void restyleAll();
    void applySpans(const QList<StyleSpan> &spans, const TextRange &range);

    EditPipeline *m_pipeline;
    qreal m_zoom = 1.0;
    QString m_ghostText;
    bool m_ghostLabelVisible = false;
    bool m_suggestionCardShown = false;
    QList<SuggestionMark> m_suggestions;
    QList<InlineDiff> m_inlineDiffs;
    /// The text being pushed by setDocumentText; its own change is no edit. Cleared right after the push.
    std::optional<QString> m_lastProgrammaticText;
    QSet<QUuid> m_appliedEditIds;
    /// The selection the styling last showed the markers of.
    TextRange m_styledSelection;
    /// The text's block marks, followed edit by edit so that a keystroke does not search the whole text.
    BlockMarkIndex m_marks;
    bool m_styling = false;
    bool m_adoptQueued = false;
};
