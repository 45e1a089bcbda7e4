/*
 * Carries every change of the text along one path. apply checks the proposal, lets the block guard
 * replace it and pushes an EditCommand; the undo stack runs redo at once, so first making, undo
 * and redo all end in perform. perform changes m_text and the document together and reports the
 * edit. reset and replaceFromElsewhere call it directly after clearing the stack, whose steps hold
 * positions that fit only the text they were made in.
 */
#include "app/editor/EditPipeline.h"

#include "app/editor/BlockGuard.h"
#include "app/editor/BlockMarkIndex.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUndoCommand>

/// One change with what it replaced and the selections around it.
class EditCommand : public QUndoCommand
{
public:
    // Must be constructed before the edit is made, since the replaced text and the earlier
    // selection are read from the pipeline as it stands.
    EditCommand(EditPipeline &pipeline, const TextEdit &edit, const QString &undoName, TextRange selectionAfter)
        : QUndoCommand(undoName)
        , m_pipeline(pipeline)
        , m_edit(edit)
        , m_replaced(pipeline.text().mid(edit.range.location, edit.range.length))
        , m_selectionBefore(pipeline.selection())
        , m_selectionAfter(selectionAfter)
    {
    }

    void redo() override { m_pipeline.perform(m_edit, m_selectionAfter); }

    void undo() override
    {
        // The range to take back is as long as the replacement: if "horse" replaced "cat" at 5,
        // undo puts "cat" in place of the five characters from 5.
        const TextRange inserted{m_edit.range.location, m_edit.replacement.size()};
        m_pipeline.perform({inserted, m_replaced}, m_selectionBefore);
    }

    // The undo stack tries to merge only commands with equal ids other than -1, so steps of other
    // names stay separate.
    int id() const override { return text() == EditPipeline::typingUndoName ? 1 : -1; }

    /// Typing that goes on right where the previous typing ended joins its step.
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *next = static_cast<const EditCommand *>(other);
        // The next step must be a pure insertion, while this one may have replaced a selection.
        // After "ab" typed at 10, a character at 12 joins the step and one at 20 starts a new
        // step.
        const bool continues = next->m_edit.range.length == 0 && !m_edit.replacement.isEmpty()
                               && !next->m_edit.replacement.isEmpty()
                               && next->m_edit.range.location == m_edit.caretAfter();
        if (!continues)
            return false;
        // m_replaced and m_selectionBefore stay those of the first step, so one undo takes back
        // the whole run.
        m_edit.replacement += next->m_edit.replacement;
        m_selectionAfter = next->m_selectionAfter;
        return true;
    }

private:
    EditPipeline &m_pipeline;
    TextEdit m_edit;
    QString m_replaced;
    TextRange m_selectionBefore;
    TextRange m_selectionAfter;
};

namespace {
/// The one change that turns a into b: everything between their common start and common end.
TextEdit difference(const QString &a, const QString &b)
{
    qint64 start = 0;
    const qint64 shorter = std::min(a.size(), b.size());
    while (start < shorter && a[start] == b[start])
        ++start;
    qint64 end = 0;
    // The common end may not reach into the common start. From "aa" to "aaa" the start takes 2,
    // nothing is left for the end, and the result inserts "a" at 2.
    while (end < shorter - start && a[a.size() - 1 - end] == b[b.size() - 1 - end])
        ++end;
    return {{start, a.size() - start - end}, b.mid(start, b.size() - start - end)};
}
} // namespace

EditPipeline::EditPipeline(QTextEdit *view) : QObject(view), m_view(view)
{
    m_view->document()->setUndoRedoEnabled(false);
    m_text = documentText(*m_view->document());
}

TextRange EditPipeline::selection() const
{
    if (m_pendingSelection)
        return *m_pendingSelection;
    const QTextCursor cursor = m_view->textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void EditPipeline::select(const TextRange &range)
{
    QTextCursor cursor = m_view->textCursor();
    // The anchor goes to the start and the caret to the end, so a selection made backwards is
    // restored with its caret at the other end.
    cursor.setPosition(range.location);
    cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
    m_view->setTextCursor(cursor);
}

bool EditPipeline::apply(const TextEdit &proposed, const QString &undoName, std::optional<TextRange> selectionAfter)
{
    if (proposed.range.location < 0 || proposed.range.length < 0 || proposed.range.end() > m_text.size())
        return false;
    std::optional<TextEdit> instead;
    if (m_guardsBlocks)
        instead = m_marks ? BlockGuard::insteadOf(m_text, proposed, m_marks->marks())
                          : BlockGuard::insteadOf(m_text, proposed);
    const TextEdit made = instead.value_or(proposed);
    // An edit that would leave the text as it is makes no undo step; the test looks at the edit
    // after the guard's say.
    if (QStringView(m_text).mid(made.range.location, made.range.length) == made.replacement)
        return false;
    const TextRange caret{made.caretAfter(), 0};
    // The caller's selection was meant for the proposed edit and may not fit the guard's.
    const TextRange after = instead ? caret : selectionAfter.value_or(caret);
    // The stack owns the command and deletes it if it merges into the previous one, so no pointer
    // to it is kept.
    m_undoStack.push(new EditCommand(*this, made, undoName, after));
    return true;
}

void EditPipeline::reset(const QString &text)
{
    m_undoStack.clear();
    perform({{0, m_text.size()}, text}, {text.size(), 0});
}

std::optional<TextEdit> EditPipeline::replaceFromElsewhere(const QString &text)
{
    if (text == m_text)
        return std::nullopt;
    const TextEdit edit = difference(m_text, text);
    const TextRange selected = selection();
    const qint64 start = positionAfter(edit, selected.location);
    const qint64 end = positionAfter(edit, selected.end());
    m_undoStack.clear();
    perform(edit, {start, end - start});
    return edit;
}

// If 10 to 14 is replaced by six characters, 8 stays, 12 goes to 16 and 20 goes to 22. A position
// right at an insertion stays before it, because the first test wins.
qint64 EditPipeline::positionAfter(const TextEdit &edit, qint64 position)
{
    if (position <= edit.range.location)
        return position;
    if (position >= edit.range.end())
        return position + edit.replacement.size() - edit.range.length;
    return edit.caretAfter();
}

void EditPipeline::adopt(const QString &undoName)
{
    const QString now = documentText(*m_view->document());
    if (now == m_text)
        return;
    const TextEdit change = difference(m_text, now);
    const TextRange changed{change.range.location, change.replacement.size()};
    // The document goes back to m_text first, because apply expects the two to agree. For "abc"
    // turned into "abXc", the X is removed here and inserted again by apply, this time past the
    // guard and onto the undo stack.
    replaceInDocument({changed, m_text.mid(change.range.location, change.range.length)});
    apply(change, undoName);
}

QString EditPipeline::documentText(const QTextDocument &document)
{
    // The raw text has one character per document position and the separators are swapped one for
    // one, so positions in the string and in the document match.
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void EditPipeline::perform(const TextEdit &edit, const TextRange &selectionAfter)
{
    const QString before = m_text;
    m_text = edit.appliedTo(m_text);
    // The edit and the formats set for it are one change of the document, so that its layout, which walks
    // every paragraph after a change, runs once.
    QTextCursor change(m_view->document());
    change.beginEditBlock();
    replaceInDocument(edit);
    // Set again because replaceInDocument clears it on return; it now covers the styling, the
    // layout and the selection.
    m_applying = true;
    m_pendingSelection = selectionAfter;
    Q_EMIT replaced(before, edit);
    m_pendingSelection.reset();
    change.endEditBlock();
    select(selectionAfter);
    m_applying = false;
    Q_EMIT changed(before, edit);
}

void EditPipeline::replaceInDocument(const TextEdit &edit)
{
    m_applying = true;
    QTextCursor cursor(m_view->document());
    cursor.setPosition(edit.range.location);
    cursor.setPosition(edit.range.end(), QTextCursor::KeepAnchor);
    if (edit.replacement.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(edit.replacement);
    m_applying = false;
}
