#pragma once

#include "app/editor/TextEdit.h"

#include <QObject>
#include <QUndoStack>

#include <optional>

class BlockMarkIndex;
class QTextDocument;
class QTextEdit;

/// The one way the text of an editor view changes: every change passes the block guard and lands as a
/// named step on the view's undo stack, whose undo and redo restore the text and the selection exactly.
/// The document's own undo is off.
class EditPipeline : public QObject
{
    Q_OBJECT

public:
    /// The name of typing steps; a run of characters typed one after another makes one step.
    static inline const QString typingUndoName = QStringLiteral("Typing");

    explicit EditPipeline(QTextEdit *view);

    /// The text as the last change left it, with "\n" between paragraphs, in UTF-16 positions.
    const QString &text() const { return m_text; }
    QUndoStack *undoStack() { return &m_undoStack; }
    /// The view's selection as a range; while a change is being styled (see replaced), the selection it will leave.
    TextRange selection() const;
    /// Selects the range in the view.
    void select(const TextRange &range);
    /// Lets the block guard read the text's blocks from marks kept up to date with every change, instead of
    /// searching the whole text at every deletion.
    void setBlockMarks(const BlockMarkIndex *marks) { m_marks = marks; }
    /// Turns the block guard off for a text that holds no blocks, where a fence is text like any other.
    void setBlockGuardEnabled(bool enabled) { m_guardsBlocks = enabled; }
    /// Whether the pipeline is changing the document or the selection right now.
    bool isApplying() const { return m_applying; }

    /// Makes the change, or the block guard's deletion in its place, as one undo step of the name; the
    /// selection afterwards is the one given, or the caret after the change. Returns whether the text changed.
    bool apply(const TextEdit &proposed, const QString &undoName, std::optional<TextRange> selectionAfter = {});
    /// Replaces the whole text from outside without an undo step; the undo history starts afresh.
    void reset(const QString &text);
    /// Puts a text written elsewhere in place of the current one as the one change between them (their common
    /// start and end stay), the selection moved along with the text around it. The undo history before it is
    /// dropped, so that undo never takes back someone else's words. Returns the change made; none when the
    /// texts are equal.
    std::optional<TextEdit> replaceFromElsewhere(const QString &text);
    /// Where a position of the text before the change lies after it: before the change it stays, after it
    /// it moves with the text, inside the replaced range it goes to the end of the replacement.
    static qint64 positionAfter(const TextEdit &edit, qint64 position);
    /// Takes a change made to the document around the pipeline: restores the text the pipeline knows and
    /// makes the same change through apply.
    void adopt(const QString &undoName);

    /// The document's text in UTF-16 positions, paragraph separators read as "\n".
    static QString documentText(const QTextDocument &document);

Q_SIGNALS:
    /// The edit is in the document but neither laid out nor selected yet: formats set now are laid out together
    /// with the edit in one pass over the document. selection() already answers the selection to come.
    void replaced(const QString &before, const TextEdit &made);
    /// The text changed by the edit made, from the text before (also on undo and redo); the selection is
    /// already in place.
    void changed(const QString &before, const TextEdit &made);

private:
    friend class EditCommand;

    /// Makes the edit in the document, selects the range and reports the change.
    void perform(const TextEdit &edit, const TextRange &selectionAfter);
    void replaceInDocument(const TextEdit &edit);

    QTextEdit *m_view;
    QUndoStack m_undoStack;
    QString m_text;
    const BlockMarkIndex *m_marks = nullptr;
    bool m_guardsBlocks = true;
    bool m_applying = false;
    /// The selection a change will leave, while it is being styled.
    std::optional<TextRange> m_pendingSelection;
};
