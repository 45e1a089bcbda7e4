#include "Markdown/MarkdownTextView.h"

#include "Markdown/MarkdownHighlighter.h"
#include "app/editor/EditPipeline.h"
#include "app/editor/GhostTextLabel.h"
#include "app/editor/SpanFormats.h"

#include "ImageDrops/DragClassification.h"
#include "ImageDrops/DropEvents.h"

#include <QAbstractTextDocumentLayout>
#include <QDropEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>

namespace Markdown {

namespace {

QString withLineFeeds(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

bool isImageDrag(const QDropEvent *event)
{
    return DragClassification::goesToImageHandler(DragContents::of(*event->mimeData()));
}

} // namespace

MarkdownTextView::MarkdownTextView(const AIFeatures::MarkdownConfiguration &configuration, QWidget *parent)
    : QTextEdit(parent)
    , m_configuration(configuration)
    , m_pipeline(new EditPipeline(this))
{
    setAcceptRichText(false);
    document()->setDocumentMargin(textInset);
    QFont base = font();
    base.setPointSizeF(configuration.fontSize);
    setFont(base);
    m_pipeline->setBlockGuardEnabled(false);
    connect(m_pipeline, &EditPipeline::changed, this, &MarkdownTextView::onChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &MarkdownTextView::onSelectionMoved);
    connect(this, &QTextEdit::selectionChanged, this, &MarkdownTextView::onSelectionMoved);
    connect(document(), &QTextDocument::contentsChange, this, &MarkdownTextView::onDocumentChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownTextView::positionGhostTextLabel);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownTextView::positionGhostTextLabel);
}

const QString &MarkdownTextView::text() const
{
    return m_pipeline->text();
}

void MarkdownTextView::replaceText(const QString &text)
{
    const QString normalised = withLineFeeds(text);
    if (normalised == this->text())
        return;
    m_replacing = true;
    m_pipeline->replaceFromElsewhere(normalised);
    m_reportedSelection = selectedRange();
    m_replacing = false;
    applyHighlighting();
}

TextRange MarkdownTextView::selectedRange() const
{
    return m_pipeline->selection();
}

void MarkdownTextView::setSelectedRange(const TextRange &range)
{
    const TextRange inside = clamped(range, text().size());
    if (inside != selectedRange())
        m_pipeline->select(inside);
}

TextRange MarkdownTextView::clamped(const TextRange &range, qint64 length)
{
    const qint64 location = std::clamp<qint64>(range.location, 0, length);
    return {location, std::min(range.length, length - location)};
}

QUndoStack *MarkdownTextView::undoStack()
{
    return m_pipeline->undoStack();
}

bool MarkdownTextView::offersGhostText() const
{
    if (!m_configuration.ghostTextProvider)
        return false;
    const std::optional<QString> ghostText = m_configuration.ghostTextProvider->ghostText();
    return ghostText && !ghostText->isEmpty();
}

void MarkdownTextView::updateGhostText()
{
    if (!offersGhostText()) {
        hideGhostText();
        return;
    }
    if (!m_ghostLabel)
        m_ghostLabel = new GhostTextLabel(viewport());
    positionGhostTextLabel();
    m_ghostLabel->show();
}

void MarkdownTextView::hideGhostText()
{
    if (m_ghostLabel)
        m_ghostLabel->hide();
}

void MarkdownTextView::positionGhostTextLabel()
{
    if (!m_ghostLabel || !m_configuration.ghostTextProvider)
        return;
    // The first line starts at the caret; the lines after it wrap back to the text's left edge.
    const QRect caret = cursorRect();
    const qreal width = viewport()->width() - 2 * textInset;
    const QString completion = m_configuration.ghostTextProvider->ghostText().value_or(QString());
    m_ghostLabel->setContent(completion, font(), caret.left() - textInset, width);
    m_ghostLabel->move(int(textInset) - horizontalScrollBar()->value(), caret.top());
}

void MarkdownTextView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && offersGhostText()) {
        m_configuration.ghostTextProvider->acceptGhostText();
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        if (m_configuration.ghostTextProvider)
            m_configuration.ghostTextProvider->dismissGhostText();
        QTextEdit::keyPressEvent(event);
        return;
    }
    if (handleEditingKey(event)) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool MarkdownTextView::handleEditingKey(QKeyEvent *event)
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
    else if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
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

void MarkdownTextView::insertTyped(const QString &text)
{
    m_pipeline->apply({selectedRange(), text}, EditPipeline::typingUndoName);
}

void MarkdownTextView::deleteBy(int movement)
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        cursor.movePosition(QTextCursor::MoveOperation(movement), QTextCursor::KeepAnchor);
    const qint64 start = cursor.selectionStart();
    m_pipeline->apply({{start, cursor.selectionEnd() - start}, {}}, EditPipeline::typingUndoName);
}

void MarkdownTextView::cutSelection()
{
    const TextRange selected = selectedRange();
    if (selected.length == 0)
        return;
    copy();
    m_pipeline->apply({selected, {}}, cutUndoName);
}

void MarkdownTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (event->commitString().isEmpty() && event->replacementLength() == 0) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    TextRange range = selectedRange();
    if (event->replacementLength() > 0)
        range =
            clamped({textCursor().position() + event->replacementStart(), event->replacementLength()}, text().size());
    m_pipeline->apply({range, event->commitString()}, EditPipeline::typingUndoName);
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    QTextEdit::inputMethodEvent(&preedit);
    event->accept();
}

bool MarkdownTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasText();
}

void MarkdownTextView::insertFromMimeData(const QMimeData *source)
{
    if (source->hasText())
        m_pipeline->apply({selectedRange(), withLineFeeds(source->text())}, pasteUndoName);
}

QMimeData *MarkdownTextView::createMimeDataFromSelection() const
{
    const TextRange selected = selectedRange();
    auto *data = new QMimeData;
    data->setText(text().mid(selected.location, selected.length));
    return data;
}

void MarkdownTextView::mousePressEvent(QMouseEvent *event)
{
    m_pressedAnchor = anchorAt(event->position().toPoint());
    QTextEdit::mousePressEvent(event);
}

void MarkdownTextView::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    const QPoint point = event->position().toPoint();
    const QString anchor = std::exchange(m_pressedAnchor, QString());
    if (anchor.isEmpty() || anchorAt(point) != anchor)
        return;
    const QUrl url(anchor);
    const qint64 index = characterAt(point);
    // The link never opens here: the host decides what a click on it does.
    if (url.isValid() && index >= 0 && m_configuration.onLinkClicked)
        m_configuration.onLinkClicked(url, {index, 1});
}

qint64 MarkdownTextView::characterAt(const QPoint &point) const
{
    const QPoint inDocument = point + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
}

void MarkdownTextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (isImageDrag(event))
        DropEvents::answerContainerDrag(event);
    else
        QTextEdit::dragEnterEvent(event);
}

void MarkdownTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (isImageDrag(event))
        DropEvents::answerContainerDrag(event);
    else
        QTextEdit::dragMoveEvent(event);
}

void MarkdownTextView::dropEvent(QDropEvent *event)
{
    if (!isImageDrag(event)) {
        dropText(event);
        return;
    }
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);
    if (const std::optional<DroppedImage> image = DropEvents::takeImageDrop(event))
        Q_EMIT imageDropped(image->bytes, image->size);
}

void MarkdownTextView::dropText(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data->hasText()) {
        QTextEdit::dropEvent(event);
        return;
    }
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);
    qint64 at = cursorForPosition(event->position().toPoint()).position();
    const QString dropped = withLineFeeds(data->text());
    const bool moves =
        (event->source() == this || event->source() == viewport()) && event->dropAction() == Qt::MoveAction;
    const TextRange dragged = selectedRange();
    if (moves && dragged.location <= at && at <= dragged.end()) {
        event->acceptProposedAction();
        return;
    }
    undoStack()->beginMacro(dragUndoName);
    if (moves && m_pipeline->apply({dragged, {}}, dragUndoName) && at > dragged.end())
        at -= dragged.length;
    m_pipeline->apply({{at, 0}, dropped}, dragUndoName, TextRange{at, dropped.size()});
    undoStack()->endMacro();
    event->acceptProposedAction();
}

void MarkdownTextView::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    positionGhostTextLabel();
}

void MarkdownTextView::applyHighlighting()
{
    const double size = m_configuration.fontSize;
    const QList<HighlightSpan> spans = highlight(text(), size, m_configuration.syntaxHighlightingEnabled);
    if (spans.isEmpty())
        return;
    // Formats are merged, not set: a background an earlier run gave stays under a later font.
    const QFont system = font();
    const QColor label = SpanFormats::color(StyleColor::label, palette());
    const QColor codeBackground = SpanFormats::color(StyleColor::quaternaryLabel, palette());
    m_highlighting = true;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const HighlightSpan &span : spans) {
        QFont spanFont =
            span.font == HighlightSpan::Font::monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : system;
        spanFont.setPointSizeF(span.pointSize);
        spanFont.setBold(span.font == HighlightSpan::Font::boldSystem);
        spanFont.setItalic(span.font == HighlightSpan::Font::italicSystem);
        QTextCharFormat format;
        format.setFont(spanFont);
        if (span.font == HighlightSpan::Font::system)
            format.setForeground(label);
        if (span.codeBackground)
            format.setBackground(codeBackground);
        cursor.setPosition(span.range.location);
        cursor.setPosition(span.range.end(), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    cursor.endEditBlock();
    m_highlighting = false;
}

void MarkdownTextView::onChanged()
{
    if (m_replacing)
        return;
    Q_EMIT textEdited(text());
    if (m_configuration.ghostTextProvider)
        m_configuration.ghostTextProvider->editorTextDidChange(text(), selectedRange().location);
    onSelectionMoved();
}

void MarkdownTextView::onSelectionMoved()
{
    const TextRange now = selectedRange();
    if (m_replacing || m_pipeline->isApplying() || now == m_reportedSelection)
        return;
    m_reportedSelection = now;
    Q_EMIT selectedRangeChanged(now);
    if (m_configuration.onSelectionChanged)
        m_configuration.onSelectionChanged(now);
}

void MarkdownTextView::onDocumentChanged()
{
    if (m_pipeline->isApplying() || m_highlighting || m_adoptQueued)
        return;
    // A change made around the pipeline (a standard key binding, an input method's selection removal) is taken
    // back and made again through it once the change is complete.
    m_adoptQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_adoptQueued = false;
        m_pipeline->adopt(EditPipeline::typingUndoName);
    });
}

} // namespace Markdown
