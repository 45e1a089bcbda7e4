/*
 * Turns keys, input-method commits, pastes and text drops into edits of a range, a replacement and
 * an undo name, and hands them to the pipeline instead of letting QTextEdit change the document
 * itself. Undo and redo go to the pipeline's stack. Changes that QTextEdit still makes on its own
 * are noticed through the document's change signal and adopted by the pipeline one event-loop turn
 * later.
 */
#include "app/editor/PipelineTextView.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>

PipelineTextView::PipelineTextView(QWidget *parent)
    : QTextEdit(parent)
    , m_pipeline(new EditPipeline(this))
{
    setAcceptRichText(false);
    connect(document(), &QTextDocument::contentsChange, this, &PipelineTextView::onDocumentChanged);
}

void PipelineTextView::cutSelection()
{
    const TextRange selected = m_pipeline->selection();
    if (selected.length == 0)
        return;
    // Must come before the removal: copying reads the selected text back from the pipeline through
    // createMimeDataFromSelection.
    copy();
    m_pipeline->apply({selected, {}}, cutUndoName);
}

TextRange PipelineTextView::clamped(const TextRange &range, qint64 length)
{
    // In a text of length 10, {8, 5} becomes {8, 2} and {12, 3} becomes the empty range {10, 0}.
    const qint64 location = std::clamp<qint64>(range.location, 0, length);
    return {location, std::min(range.length, length - location)};
}

QString PipelineTextView::withLineFeeds(QString text)
{
    // Pairs go first; replacing lone "\r" first would turn each "\r\n" into two line breaks.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

bool PipelineTextView::handleEditingKey(QKeyEvent *event)
{
    // The word deletions are tested before plain Backspace, because that test looks at the key
    // alone and would also catch Backspace with a modifier.
    if (event->matches(QKeySequence::Undo))
        undoStack()->undo();
    else if (event->matches(QKeySequence::Redo))
        undoStack()->redo();
    else if (event->matches(QKeySequence::Cut))
        cutSelection();
    else if (event->matches(QKeySequence::DeleteStartOfWord))
        deleteBy(QTextCursor::PreviousWord);
    else if (event->matches(QKeySequence::DeleteEndOfWord))
        deleteBy(QTextCursor::EndOfWord);
    else if (event->key() == Qt::Key_Backspace)
        deleteBy(QTextCursor::PreviousCharacter);
    else if (event->matches(QKeySequence::Delete))
        deleteBy(QTextCursor::NextCharacter);
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        insertTyped(QStringLiteral("\n"));
    else if (event->key() == Qt::Key_Tab)
        insertTyped(QStringLiteral("\t"));
    else {
        // Control alone makes a shortcut, not a character; with Alt it is AltGr on some platforms.
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        const bool shortcut = modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::AltModifier);
        const QString text = event->text();
        if (shortcut || text.isEmpty() || !text.front().isPrint())
            return false;
        insertTyped(text);
    }
    return true;
}

void PipelineTextView::insertTyped(const QString &text)
{
    m_pipeline->apply({m_pipeline->selection(), text}, EditPipeline::typingUndoName);
}

void PipelineTextView::deleteBy(int movement)
{
    // This is a copy of the view's cursor, so extending it leaves the visible selection alone.
    // With a caret at 5, PreviousCharacter gives the range {4, 1}; an existing selection is
    // deleted as it is and the movement is ignored.
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        cursor.movePosition(QTextCursor::MoveOperation(movement), QTextCursor::KeepAnchor);
    const qint64 start = cursor.selectionStart();
    m_pipeline->apply({{start, cursor.selectionEnd() - start}, {}}, EditPipeline::typingUndoName);
}

void PipelineTextView::inputMethodEvent(QInputMethodEvent *event)
{
    // Composition text that is not committed yet is only displayed, so the base class can handle
    // it.
    if (event->commitString().isEmpty() && event->replacementLength() == 0) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    TextRange range = m_pipeline->selection();
    if (event->replacementLength() > 0) {
        // The replacement start counts from the caret: caret 10, start -3 and length 3 give {7,
        // 3}.
        const qint64 start = textCursor().position() + event->replacementStart();
        range = clamped({start, event->replacementLength()}, m_pipeline->text().size());
    }
    m_pipeline->apply({range, event->commitString()}, EditPipeline::typingUndoName);
    // The base class gets the remaining composition text without the commit string, which it would
    // otherwise insert a second time.
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    QTextEdit::inputMethodEvent(&preedit);
    event->accept();
}

bool PipelineTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void PipelineTextView::insertFromMimeData(const QMimeData *source)
{
    if (source->hasText())
        m_pipeline->apply({m_pipeline->selection(), withLineFeeds(source->text())}, pasteUndoName);
}

QMimeData *PipelineTextView::createMimeDataFromSelection() const
{
    const TextRange selected = m_pipeline->selection();
    auto *data = new QMimeData;
    data->setText(m_pipeline->text().mid(selected.location, selected.length));
    return data;
}

void PipelineTextView::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasText()) {
        QTextEdit::dropEvent(event);
        return;
    }
    // The base class never sees this drop, so a drag-leave ends its drag state, including the drop
    // caret.
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);
    qint64 at = cursorForPosition(event->position().toPoint()).position();
    const QString text = withLineFeeds(data->text());
    const bool moves = (event->source() == this || event->source() == viewport())
                       && event->dropAction() == Qt::MoveAction;
    const TextRange dragged = m_pipeline->selection();
    // Text dropped inside or at the edge of its own selection stays put, and no undo step is
    // opened.
    if (moves && dragged.location <= at && at <= dragged.end()) {
        event->acceptProposedAction();
        return;
    }
    undoStack()->beginMacro(dragUndoName);
    // Removing text ahead of the drop point shifts it: dragging {2, 3} to 9 inserts at 6. The
    // shift applies only if the removal succeeded.
    if (moves && m_pipeline->apply({dragged, {}}, dragUndoName) && at > dragged.end())
        at -= dragged.length;
    m_pipeline->apply({{at, 0}, text}, dragUndoName, TextRange{at, text.size()});
    undoStack()->endMacro();
    event->acceptProposedAction();
}

void PipelineTextView::onDocumentChanged()
{
    // The signal also fires for the pipeline's own edits and for format changes; the flag folds
    // several changes in one turn into one adoption.
    if (m_pipeline->isApplying() || isStyling() || m_adoptQueued)
        return;
    // A change made around the pipeline (a standard key binding, an input method's selection removal) is taken
    // back and made again through it once the change is complete.
    m_adoptQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_adoptQueued = false;
        m_pipeline->adopt(EditPipeline::typingUndoName);
    });
}
