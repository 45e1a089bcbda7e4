/*
 * Ties a text widget to its edit pipeline and reports edits, selection moves, link clicks and
 * image drops to the host. A pipeline change reaches onChanged, which emits the text, tells the
 * ghost-text provider and then runs onSelectionMoved; cursor signals reach that one directly. Two
 * flags mark the view's own work: m_replacing silences reports while the host's text goes in, and
 * m_highlighting is what isStyling answers while formats are merged. m_reportedSelection remembers
 * the last selection told, so several signals for one move give one report.
 */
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

#include <utility>

namespace Markdown {

namespace {

bool isImageDrag(const QDropEvent *event)
{
    return DragClassification::goesToImageHandler(DragContents::of(*event->mimeData()));
}

} // namespace

MarkdownTextView::MarkdownTextView(const AIFeatures::MarkdownConfiguration &configuration, QWidget *parent)
    : PipelineTextView(parent)
    , m_configuration(configuration)
{
    document()->setDocumentMargin(textInset);
    QFont base = font();
    base.setPointSizeF(configuration.fontSize);
    setFont(base);
    pipeline()->setBlockGuardEnabled(false);
    connect(pipeline(), &EditPipeline::changed, this, &MarkdownTextView::onChanged);
    // Both signals are needed: a bare caret move leaves the selection signal silent, and a
    // selection can change while the caret stays put. onSelectionMoved drops the repeats.
    connect(this, &QTextEdit::cursorPositionChanged, this, &MarkdownTextView::onSelectionMoved);
    connect(this, &QTextEdit::selectionChanged, this, &MarkdownTextView::onSelectionMoved);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownTextView::positionGhostTextLabel);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownTextView::positionGhostTextLabel);
}

const QString &MarkdownTextView::text() const
{
    return pipeline()->text();
}

void MarkdownTextView::replaceText(const QString &text)
{
    const QString normalised = withLineFeeds(text);
    if (normalised == this->text())
        return;
    m_replacing = true;
    pipeline()->replaceFromElsewhere(normalised);
    // Recorded while m_replacing is still set, so the selection the replacement left behind counts
    // as already told and a later cursor signal with the same range stays silent.
    m_reportedSelection = selectedRange();
    m_replacing = false;
    applyHighlighting();
}

TextRange MarkdownTextView::selectedRange() const
{
    return pipeline()->selection();
}

void MarkdownTextView::setSelectedRange(const TextRange &range)
{
    const TextRange inside = clamped(range, text().size());
    if (inside != selectedRange())
        pipeline()->select(inside);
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
    // The viewport owns the label as its parent, and the label's position is therefore in viewport
    // coordinates, like the caret rectangle.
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
    // Scrolling and resizing call this too, possibly before a label exists or after a new
    // configuration dropped the provider.
    if (!m_ghostLabel || !m_configuration.ghostTextProvider)
        return;
    // The first line starts at the caret; the lines after it wrap back to the text's left edge.
    const QRect caret = cursorRect();
    // Unscrolled, a viewport 600 wide leaves 560 for the text; with the caret at x 120 the label
    // sits at x 20 and its first line is indented by 100.
    const qreal width = viewport()->width() - 2 * textInset;
    const QString completion = m_configuration.ghostTextProvider->ghostText().value_or(QString());
    m_ghostLabel->setContent(completion, font(), caret.left() - textInset, width);
    m_ghostLabel->move(int(textInset) - horizontalScrollBar()->value(), caret.top());
}

void MarkdownTextView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Tested before the other tab handling, so Tab and Shift+Tab both accept an offered completion
    // and type a tab only when there is none.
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
    if (key == Qt::Key_Backtab) {
        // Shift+Tab types a tab too.
        insertTyped(QStringLiteral("\t"));
        event->accept();
        return;
    }
    if (handleEditingKey(event)) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void MarkdownTextView::mousePressEvent(QMouseEvent *event)
{
    // A click on a link counts only when press and release hit the same anchor, so dragging off a
    // link or onto one does nothing.
    m_pressedAnchor = anchorAt(event->position().toPoint());
    QTextEdit::mousePressEvent(event);
}

void MarkdownTextView::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    const QPoint point = event->position().toPoint();
    // Taking the anchor also clears it, so one press can lead to one click at most.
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
    // The hit test works in document coordinates: with the vertical bar at 200, a viewport point
    // at y 30 is looked up at y 230.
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
        PipelineTextView::dropEvent(event);
        return;
    }
    // The base class is not given an image drop, so a leave event tells it that the drag is over.
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);
    if (const std::optional<DroppedImage> image = DropEvents::takeImageDrop(event))
        Q_EMIT imageDropped(image->bytes, image->size);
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
    // With highlighting on there is at least the base run, even for an empty text; no runs means
    // it is off, and the present formats stay.
    if (spans.isEmpty())
        return;
    // Formats are merged, not set: a background an earlier run gave stays under a later font.
    const QFont system = font();
    const QColor label = SpanFormats::color(StyleColor::label, palette());
    const QColor codeBackground = SpanFormats::color(StyleColor::quaternaryLabel, palette());
    // Raised before the first merge and lowered after the edit block ends, so that isStyling holds
    // for the change signals the merges cause.
    m_highlighting = true;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const HighlightSpan &span : spans) {
        // Each run sets size, bold and italic outright, so the last one wins. At size 14, "#
        // **a**" first becomes 26 point bold as a whole, then the bold run brings "**a**" back to
        // 14.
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
    // Moves signalled while the pipeline applies an edit are refused, so the new selection is told
    // from here, after the text it belongs to.
    onSelectionMoved();
}

void MarkdownTextView::onSelectionMoved()
{
    const TextRange now = selectedRange();
    if (m_replacing || pipeline()->isApplying() || now == m_reportedSelection)
        return;
    // Stored before anyone is told, so a listener that sets the same range again causes no second
    // report.
    m_reportedSelection = now;
    Q_EMIT selectedRangeChanged(now);
    if (m_configuration.onSelectionChanged)
        m_configuration.onSelectionChanged(now);
}

} // namespace Markdown
