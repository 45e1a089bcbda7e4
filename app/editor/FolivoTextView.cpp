#include "app/editor/FolivoTextView.h"

#include "app/editor/EditRangeCheck.h"
#include "app/editor/FormattingToggle.h"
#include "app/editor/KeyActions.h"
#include "app/editor/RestyleRange.h"
#include "app/editor/SpanFormats.h"

#include <QAbstractTextDocumentLayout>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

namespace {
QString withLineFeeds(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

/// The key's characters as if no modifier but Shift were held: "b" for Cmd+B, "B" for Cmd+Shift+B.
QString charactersIgnoringModifiers(const QKeyEvent *event)
{
    const int key = event->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar letter(u'a' + (key - Qt::Key_A));
        return event->modifiers().testFlag(Qt::ShiftModifier) ? QString(letter.toUpper()) : QString(letter);
    }
    if (key >= 0x20 && key < 0x7f)
        return QString(QChar(key));
    return {};
}

/// The range moved along by an edit made before it; a range the edit touches is cut back to its start.
TextRange movedBy(const TextRange &range, const TextEdit &edit)
{
    if (range.location >= edit.range.end())
        return {range.location + edit.replacement.size() - edit.range.length, range.length};
    if (range.end() <= edit.range.location)
        return range;
    return {std::min(range.location, edit.range.location), 0};
}

TextRange clamped(const TextRange &range, qint64 size)
{
    const qint64 location = std::clamp<qint64>(range.location, 0, size);
    return {location, std::min(range.length, size - location)};
}

QString kindName(BlockType kind)
{
    switch (kind) {
    case BlockType::table:
        return FolivoTextView::tr("Table");
    case BlockType::chart:
        return FolivoTextView::tr("Chart");
    case BlockType::image:
        return FolivoTextView::tr("Image");
    case BlockType::equation:
        return FolivoTextView::tr("Equation");
    }
    return {};
}
} // namespace

FolivoTextView::FolivoTextView(QWidget *parent) : QTextEdit(parent), m_pipeline(new EditPipeline(this))
{
    setAcceptRichText(false);
    document()->setDocumentMargin(20);
    connect(m_pipeline, &EditPipeline::changed, this, &FolivoTextView::onChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &FolivoTextView::onSelectionChanged);
    connect(this, &QTextEdit::selectionChanged, this, &FolivoTextView::onSelectionChanged);
    connect(document(), &QTextDocument::contentsChange, this, &FolivoTextView::onDocumentChanged);
}

void FolivoTextView::setDocumentText(const QString &text)
{
    const QString normalised = withLineFeeds(text);
    if (normalised == documentText())
        return;
    m_lastProgrammaticText = normalised;
    m_pipeline->reset(normalised);
    m_lastProgrammaticText.reset();
}

void FolivoTextView::setZoom(qreal zoom)
{
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    m_zoom = zoom;
    restyleAll();
    Q_EMIT zoomChanged(zoom);
}

void FolivoTextView::setGhostText(const QString &text)
{
    if (text == m_ghostText)
        return;
    m_ghostText = text;
    Q_EMIT ghostTextChanged(text);
}

void FolivoTextView::setSuggestions(const QList<SuggestionMark> &suggestions)
{
    m_suggestions = suggestions;
    restyleAll();
}

void FolivoTextView::setInlineDiffs(const QList<InlineDiff> &diffs)
{
    m_inlineDiffs = diffs;
    restyleAll();
}

bool FolivoTextView::replaceRange(const TextRange &range, const QString &expectedText, const QString &replacement,
                                  const QString &undoName)
{
    const EditRangeCheck check = EditRangeCheck::resolve(documentText(), range, expectedText);
    if (check.outcome == EditRangeCheck::Outcome::dropped) {
        Q_EMIT editDropped(check.reason);
        return false;
    }
    return m_pipeline->apply({check.range, replacement}, undoName);
}

bool FolivoTextView::applyEdit(const ProgrammaticEdit &edit)
{
    if (m_appliedEditIds.contains(edit.id))
        return false;
    m_appliedEditIds.insert(edit.id);
    return replaceRange(edit.range, edit.expectedText, edit.replacement, edit.undoName);
}

bool FolivoTextView::acceptGhostText()
{
    if (m_ghostText.isEmpty())
        return false;
    const QString completion = m_ghostText;
    setGhostText({});
    const bool inserted = m_pipeline->apply({selection(), completion}, acceptCompletionUndoName);
    Q_EMIT ghostTextAccepted();
    return inserted;
}

void FolivoTextView::toggleFormatting(const QString &marker)
{
    const FormattingToggle toggle = FormattingToggle::of(documentText(), selection(), marker);
    m_pipeline->apply(toggle.edit, toggle.undoName(), toggle.selection);
}

void FolivoTextView::cutSelection()
{
    const TextRange selected = selection();
    if (selected.length == 0)
        return;
    copy();
    m_pipeline->apply({selected, {}}, cutUndoName);
}

QList<PlaceholderBox> FolivoTextView::placeholderBoxes() const
{
    QList<PlaceholderBox> boxes;
    qint64 runEnd = -1;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(SpanFormats::placeholderKind)) {
                runEnd = -1;
                continue;
            }
            const auto kind = BlockType(format.intProperty(SpanFormats::placeholderKind));
            // A run goes on across the line feeds inside one block.
            const bool continues = !boxes.isEmpty() && boxes.last().kind == kind
                                   && fragment.position() <= runEnd + 1;
            if (continues)
                boxes.last().rect |= blockRect;
            else
                boxes.append({kind, blockRect});
            runEnd = fragment.position() + fragment.length();
        }
        if (block.length() <= 1)
            runEnd = -1;
    }
    return boxes;
}

void FolivoTextView::keyPressEvent(QKeyEvent *event)
{
    if (handleKeyEquivalent(event) || handlePlainKey(event) || handleEditingKey(event)) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool FolivoTextView::handleKeyEquivalent(QKeyEvent *event)
{
    switch (KeyActions::forKeyEquivalent(charactersIgnoringModifiers(event), event->modifiers())) {
    case KeyEquivalentAction::passOn:
        return false;
    case KeyEquivalentAction::inlineAI:
        Q_EMIT inlineAIRequested();
        return true;
    case KeyEquivalentAction::zoomIn:
        Q_EMIT zoomInRequested();
        return true;
    case KeyEquivalentAction::zoomOut:
        Q_EMIT zoomOutRequested();
        return true;
    case KeyEquivalentAction::resetZoom:
        Q_EMIT resetZoomRequested();
        return true;
    case KeyEquivalentAction::toggleBold:
        toggleFormatting(FormattingToggle::bold);
        return true;
    case KeyEquivalentAction::toggleItalic:
        toggleFormatting(FormattingToggle::italic);
        return true;
    case KeyEquivalentAction::toggleUnderline:
        toggleFormatting(FormattingToggle::underline);
        return true;
    }
    return false;
}

bool FolivoTextView::handlePlainKey(QKeyEvent *event)
{
    const PlainKeyContext context{!m_ghostText.isEmpty(), m_ghostLabelVisible, m_suggestionCardShown};
    switch (KeyActions::forPlainKey(event->key(), context)) {
    case PlainKeyAction::passOn:
        return false;
    case PlainKeyAction::acceptGhostText:
        acceptGhostText();
        return true;
    case PlainKeyAction::closeSuggestionCard:
        Q_EMIT suggestionCardCloseRequested();
        return true;
    case PlainKeyAction::dismissGhostText:
        Q_EMIT ghostTextDismissed();
        return true;
    }
    return false;
}

bool FolivoTextView::handleEditingKey(QKeyEvent *event)
{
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

void FolivoTextView::insertTyped(const QString &text)
{
    m_pipeline->apply({selection(), text}, EditPipeline::typingUndoName);
}

void FolivoTextView::deleteBy(int movement)
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        cursor.movePosition(QTextCursor::MoveOperation(movement), QTextCursor::KeepAnchor);
    const qint64 start = cursor.selectionStart();
    m_pipeline->apply({{start, cursor.selectionEnd() - start}, {}}, EditPipeline::typingUndoName);
}

void FolivoTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (event->commitString().isEmpty() && event->replacementLength() == 0) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    TextRange range = selection();
    if (event->replacementLength() > 0) {
        const qint64 start = textCursor().position() + event->replacementStart();
        range = clamped({start, event->replacementLength()}, documentText().size());
    }
    m_pipeline->apply({range, event->commitString()}, EditPipeline::typingUndoName);
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    QTextEdit::inputMethodEvent(&preedit);
    event->accept();
}

bool FolivoTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void FolivoTextView::insertFromMimeData(const QMimeData *source)
{
    if (source->hasText())
        m_pipeline->apply({selection(), withLineFeeds(source->text())}, pasteUndoName);
}

QMimeData *FolivoTextView::createMimeDataFromSelection() const
{
    const TextRange selected = selection();
    auto *data = new QMimeData;
    data->setText(documentText().mid(selected.location, selected.length));
    return data;
}

void FolivoTextView::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasText()) {
        QTextEdit::dropEvent(event);
        return;
    }
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);
    qint64 at = cursorForPosition(event->position().toPoint()).position();
    const QString text = withLineFeeds(data->text());
    const bool moves = (event->source() == this || event->source() == viewport())
                       && event->dropAction() == Qt::MoveAction;
    const TextRange dragged = selection();
    if (moves && dragged.location <= at && at <= dragged.end()) {
        event->acceptProposedAction();
        return;
    }
    undoStack()->beginMacro(dragUndoName);
    if (moves && m_pipeline->apply({dragged, {}}, dragUndoName) && at > dragged.end())
        at -= dragged.length;
    m_pipeline->apply({{at, 0}, text}, dragUndoName, TextRange{at, text.size()});
    undoStack()->endMacro();
    event->acceptProposedAction();
}

void FolivoTextView::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    const QList<PlaceholderBox> boxes = placeholderBoxes();
    if (boxes.isEmpty())
        return;
    QPainter painter(viewport());
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const qreal margin = document()->documentMargin();
    for (const PlaceholderBox &box : boxes) {
        const QRectF rect = box.rect.adjusted(margin, 0, -margin, 0);
        painter.setPen(palette().color(QPalette::Mid));
        painter.setBrush(palette().color(QPalette::AlternateBase));
        painter.drawRoundedRect(rect, 6, 6);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect, Qt::AlignCenter, kindName(box.kind));
    }
}

void FolivoTextView::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyleAll();
}

void FolivoTextView::onChanged(const QString &before, const TextEdit &made)
{
    const QString after = documentText();
    const TextRange now = selection();
    const QList<BlockMark> marksBefore = m_marks.marks();
    m_marks.update(before, made, after);
    const TextRange edited = RestyleRange::afterEdit(before, made, after, marksBefore, m_marks.marks());
    const TextRange previous = clamped(movedBy(m_styledSelection, made), after.size());
    m_styledSelection = now;
    restyle(RestyleRange::united(edited, RestyleRange::afterSelectionChange(after, previous, now, m_marks.marks())));
    Q_EMIT documentTextChanged(after);
    if (m_lastProgrammaticText != after)
        Q_EMIT textEdited(after);
}

void FolivoTextView::onSelectionChanged()
{
    const TextRange now = selection();
    if (m_pipeline->isApplying() || m_styling || now == m_styledSelection)
        return;
    const QString &text = documentText();
    const TextRange previous = clamped(m_styledSelection, text.size());
    m_styledSelection = now;
    restyle(RestyleRange::afterSelectionChange(text, previous, now, m_marks.marks()));
}

void FolivoTextView::onDocumentChanged()
{
    if (m_pipeline->isApplying() || m_styling || m_adoptQueued)
        return;
    // A change made around the pipeline (a standard key binding, an input method's selection removal) is
    // taken back and made again through it once the change is complete.
    m_adoptQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_adoptQueued = false;
        m_pipeline->adopt(EditPipeline::typingUndoName);
    });
}

StyleContext FolivoTextView::styleContext() const
{
    return {selection(), m_zoom, m_suggestions, m_inlineDiffs};
}

void FolivoTextView::restyle(const TextRange &range)
{
    if (range.length == 0 && !documentText().isEmpty())
        return;
    const StyledText styled = MarkdownStyler::styleRange(documentText(), styleContext(), range, m_marks.marks());
    applySpans(styled.spans, range);
}

void FolivoTextView::restyleAll()
{
    const QString &text = documentText();
    applySpans(MarkdownStyler::style(text, styleContext()).spans, {0, text.size()});
}

void FolivoTextView::applySpans(const QList<StyleSpan> &spans, const TextRange &range)
{
    if (spans.isEmpty())
        return;
    m_styling = true;
    const FormatBasis basis = FormatBasis::of(font(), palette());
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const StyleSpan &span : spans) {
        cursor.setPosition(span.range.location);
        cursor.setPosition(span.range.end(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(SpanFormats::charFormat(span.attributes, basis));
    }
    // Each paragraph takes the layout of the span at its first character.
    auto span = spans.cbegin();
    const qint64 size = documentText().size();
    for (QTextBlock block = document()->findBlock(range.location);
         block.isValid() && (block.position() < range.end() || block.position() == size); block = block.next()) {
        while (std::next(span) != spans.cend() && span->range.end() <= block.position())
            ++span;
        cursor.setPosition(block.position());
        cursor.setBlockFormat(SpanFormats::blockFormat(span->attributes.paragraph));
    }
    cursor.endEditBlock();
    m_styling = false;
}
