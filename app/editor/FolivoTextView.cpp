/*
 * Joins the text widget to its edit pipeline, its paragraph layout and the styling of its
 * Markdown. The pipeline's replaced signal moves block marks, unstyled ranges and the styled
 * selection along with an edit and restyles the stretches it touched; its changed signal places
 * the formulas' views and tells listeners. A long text is handled partly: m_unstyled holds what
 * lacks formats, the layout knows what lacks lines, and scrolling, resizing and a timer work both
 * off, styling ahead of layout. Pointer and menu handling read suggestions, diffs and links back
 * from the character formats that the styling wrote.
 */
#include "app/editor/FolivoTextView.h"

#include "ImageDrops/DropEvents.h"
#include "app/editor/EditRangeCheck.h"
#include "app/editor/EditorTextLayout.h"
#include "app/editor/FormattingToggle.h"
#include "app/editor/KeyActions.h"
#include "app/editor/RestyleRange.h"
#include "app/editor/SpanFormats.h"

#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <functional>
#include <limits>
#include <memory>

namespace {
/// The direction the document's layout would find for the paragraph: the document's own when it has one, else
/// that of the first character with a strong direction, else left to right. Set in the paragraph's format, it
/// spares the layout a search of every paragraph after an edit; it changes only with the paragraph's text, which
/// is restyled whenever it changes.
Qt::LayoutDirection directionOf(const QTextBlock &block, Qt::LayoutDirection documentDirection)
{
    if (documentDirection != Qt::LayoutDirectionAuto)
        return documentDirection;
    const QString text = block.text();
    for (qsizetype at = 0; at < text.size(); ++at) {
        char32_t codePoint = text[at].unicode();
        // A character outside the basic plane takes two UTF-16 units, which say nothing of its
        // direction singly. The pair is joined for the lookup, and the extra step keeps the loop
        // from reading its second half as a character.
        if (QChar::isHighSurrogate(codePoint) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[at], text[at + 1]);
            ++at;
        }
        switch (QChar::direction(codePoint)) {
        case QChar::DirL:
            return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL:
            return Qt::RightToLeft;
        // Digits, spaces and punctuation have no strong direction and are passed over: "12. "
        // followed by a Hebrew letter is decided by the fifth character, as right to left.
        default:
            break;
        }
    }
    return Qt::LeftToRight;
}

/// The key's characters as if no modifier but Shift were held: "b" for Cmd+B, "B" for Cmd+Shift+B.
QString charactersIgnoringModifiers(const QKeyEvent *event)
{
    // Qt reports a letter key by its capital's code whether or not Shift is held, so the case is
    // rebuilt from the modifier: Key_B is one after Key_A and gives "b", or "B" with Shift. Caps
    // Lock has no part in it.
    const int key = event->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar letter(u'a' + (key - Qt::Key_A));
        return event->modifiers().testFlag(Qt::ShiftModifier) ? QString(letter.toUpper()) : QString(letter);
    }
    // Qt's codes for the other printable ASCII keys are the characters themselves. Arrows,
    // function keys and the like lie outside this range and give an empty string.
    if (key >= 0x20 && key < 0x7f)
        return QString(QChar(key));
    return {};
}

// Asks the same table as handleKeyEquivalent, so a read-only text lets through exactly the keys
// that zoom an editable one.
bool isZoomKey(const QKeyEvent *event)
{
    switch (KeyActions::forKeyEquivalent(charactersIgnoringModifiers(event), event->modifiers())) {
    case KeyEquivalentAction::zoomIn:
    case KeyEquivalentAction::zoomOut:
    case KeyEquivalentAction::resetZoom:
        return true;
    default:
        return false;
    }
}

/// Ranges in order moved along by an edit: one the edit touches grows to hold the edit's text.
QList<TextRange> movedAlong(const QList<TextRange> &ranges, const TextEdit &edit)
{
    // Negative when the edit shortens the text.
    const qint64 delta = edit.replacement.size() - edit.range.length;
    QList<TextRange> moved;
    for (const TextRange &range : ranges) {
        TextRange after = range;
        if (range.location >= edit.range.end() && range.end() > edit.range.end()) {
            // The range lies wholly behind the edit and keeps its length: with two characters at 4
            // replaced by five, 10 to 15 becomes 13 to 18. An insertion right at a range's start
            // also lands here and stays outside the range.
            after.location += delta;
        } else if (range.end() > edit.range.location) {
            // The new end is the farther of the two old ends, shifted. For a range from 10 to 20
            // and an edit that replaces 15 to 25 by four characters, delta is -6 and the result
            // runs from 10 to 25 - 6 = 19, where the new text ends.
            after.location = std::min(range.location, edit.range.location);
            after.length = std::max(range.end(), edit.range.end()) + delta - after.location;
        }
        // Ranges that now meet or overlap are joined, which keeps the list ordered and disjoint.
        // Deleting 5 to 25 turns 0 to 10 and 20 to 30 into 0 to 5 and 5 to 10, stored as 0 to 10.
        // A range left empty is dropped.
        if (!moved.isEmpty() && moved.last().end() >= after.location)
            moved.last().length = std::max(moved.last().end(), after.end()) - moved.last().location;
        else if (after.length > 0)
            moved.append(after);
    }
    return moved;
}

/// The range moved along by an edit made before it; a range the edit touches is cut back to its start.
TextRange movedBy(const TextRange &range, const TextEdit &edit)
{
    // An insertion at the range's start counts as before it, so a caret at 5 where one character
    // is typed moves to 6, behind the character.
    if (range.location >= edit.range.end())
        return {range.location + edit.replacement.size() - edit.range.length, range.length};
    if (range.end() <= edit.range.location)
        return range;
    return {std::min(range.location, edit.range.location), 0};
}

} // namespace

FolivoTextView::FolivoTextView(QWidget *parent)
    : PipelineTextView(parent)
    , m_inlineMath(new InlineMathViews(this))
    , m_layoutSlices(new QTimer(this))
{
    // The timer gets no interval here and repeats, so once started it fires on each turn of the
    // event loop until layOutSlice stops it.
    connect(m_layoutSlices, &QTimer::timeout, this, &FolivoTextView::layOutSlice);
    useEditorLayout();
    document()->setDocumentMargin(20);
    // The pipeline is given the view's own marks by pointer, and onReplaced brings them up to date
    // after an edit, so both work from one list.
    pipeline()->setBlockMarks(&m_marks);
    connect(pipeline(), &EditPipeline::replaced, this, &FolivoTextView::onReplaced);
    connect(pipeline(), &EditPipeline::changed, this, &FolivoTextView::onChanged);
    // Both signals are needed: a caret that moves without a selection does not change the
    // selection. When one change sends both, the second call finds the selection already styled
    // and returns.
    connect(this, &QTextEdit::cursorPositionChanged, this, &FolivoTextView::onSelectionChanged);
    connect(this, &QTextEdit::selectionChanged, this, &FolivoTextView::onSelectionChanged);
    connect(m_inlineMath, &InlineMathViews::imageReady, this, &FolivoTextView::onInlineMathImageReady);
    setUpPointerHandling();
}

void FolivoTextView::useEditorLayout()
{
    // A keystroke lays out only the paragraphs it changed; the default layout moves every paragraph after it.
    const QAbstractTextDocumentLayout *standard = document()->documentLayout();
    // The callbacks and signals are connected before the layout is installed, because installing
    // it lays out the text at once.
    auto *layout = new EditorTextLayout(document());
    layout->setPaintDevice(standard->paintDevice());
    layout->setPageWidths([this](qreal documentHeight) { return pageWidthFor(documentHeight); });
    layout->setViewHeight([this] { return qreal(viewport()->height()); });
    connect(layout, &EditorTextLayout::slicesWaiting, m_layoutSlices, qOverload<>(&QTimer::start));
    connect(layout, &EditorTextLayout::movingWaiting, this, &FolivoTextView::startKeepingPlace);
    connect(layout, &EditorTextLayout::movedWaiting, this, &FolivoTextView::stopKeepingPlace);
    bool known = false;
    // The base class has no accessor for the caret's width, so it is read as a property by name.
    // Where the property is missing, the new layout keeps its own default.
    const int cursorWidth = standard->property("cursorWidth").toInt(&known);
    if (known)
        layout->setCursorWidth(cursorWidth);
    // The document takes ownership of the new layout and deletes the former one, so nothing may be
    // read through the standard pointer after this.
    document()->setDocumentLayout(layout);
}

// Gives null for a layout of another class. The callers use the result untested, so the document
// must keep the layout that useEditorLayout installed.
EditorTextLayout *FolivoTextView::editorLayout() const
{
    return qobject_cast<EditorTextLayout *>(document()->documentLayout());
}

// Picks the paragraph that stays still on screen while heights change. An estimated paragraph may
// shrink or grow when it gets its lines, so the first one in view that already has them is
// preferred.
FolivoTextView::Place FolivoTextView::shownPlace() const
{
    const EditorTextLayout *layout = editorLayout();
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    const int first = layout->paragraphNumberAt(top);
    int paragraph = first;
    while (paragraph < document()->blockCount() && !layout->isLaidOut(paragraph) && layout->topOf(paragraph) < bottom)
        ++paragraph;
    // With no laid out paragraph in view, the one at the view's top is kept, by its estimated
    // place.
    if (!layout->isLaidOut(paragraph))
        paragraph = first;
    // The offset is negative when the paragraph starts below the view's top. With the top at 500
    // and the paragraph at 620 it is -120; if the paragraph then moves to 700, stopKeepingPlace
    // scrolls to 580.
    return {paragraph, top - layout->topOf(paragraph)};
}

// Calls may nest, as when styling a waiting stretch makes the layout announce a move of its own.
// The outermost call records the place, before anything has moved, and each call needs its
// stopKeepingPlace.
void FolivoTextView::startKeepingPlace()
{
    if (m_placeKeepers++ == 0)
        m_keptPlace = shownPlace();
}

void FolivoTextView::stopKeepingPlace()
{
    // An inner call leaves the scroll bar alone; more heights may still change before the
    // outermost one ends.
    if (--m_placeKeepers > 0)
        return;
    // Setting the scroll bar comes back through scrollContentsBy, which must neither shift the
    // pixels nor lay out text for this move.
    m_keepingPlace = true;
    verticalScrollBar()->setValue(qRound(editorLayout()->topOf(m_keptPlace.paragraph) + m_keptPlace.offset));
    m_keepingPlace = false;
}

// Both tests are needed: a text can be styled throughout while paragraphs still wait for their
// lines, and the other way round.
bool FolivoTextView::isSettled() const
{
    return m_unstyled.isEmpty() && editorLayout()->isComplete();
}

// Makes the text in view ready to be shown and returns whether anything had to be done. What still
// waits after the last pass is left to the timer or the next scroll.
bool FolivoTextView::layOutShownText()
{
    bool changed = false;
    EditorTextLayout *layout = editorLayout();
    // Each pass keeps the place, which can bring more waiting paragraphs into view.
    for (int pass = 0; pass < 3 && !(layout->isComplete() && m_unstyled.isEmpty()); ++pass) {
        const int top = verticalScrollBar()->value();
        const int bottom = top + viewport()->height();
        const QTextBlock first = document()->findBlockByNumber(layout->paragraphNumberAt(top));
        const QTextBlock last = document()->findBlockByNumber(layout->paragraphNumberAt(bottom));
        // A block's length counts its separator, which is left out here: a last paragraph at 100
        // with 20 characters has length 21 and ends at 120.
        const qint64 end = last.position() + last.length() - 1;
        // Styled first, because the formats set the line heights and margins that the layout
        // needs; lines made before would have to be made again.
        const bool styled = styleWaiting({first.position(), end - first.position()});
        // The styling has already run, so the short circuit skips no work. A pass that neither
        // styled nor laid out anything has reached a steady view.
        if (!layout->layOutBetween(top, bottom) && !styled)
            break;
        changed = true;
    }
    return changed;
}

// One turn of the timer. The work is cut by time so that key presses and painting get their turn
// in between.
void FolivoTextView::layOutSlice()
{
    QElapsedTimer clock;
    clock.start();
    // Half the slice styles, a stretch at a time; the rest lays out what is styled.
    while (!m_unstyled.isEmpty() && clock.nsecsElapsed() < m_layoutSliceTime / 2) {
        const TextRange next = m_unstyled.first();
        // restyle may widen the stretch, and markStyled then takes all that was styled out of
        // m_unstyled, so the next round starts from what is left.
        styleWaiting({next.location, std::min(next.length, styledAtATime)});
    }
    // A paragraph is laid out once styled.
    const int styledUpTo = m_unstyled.isEmpty() ? std::numeric_limits<int>::max() : int(m_unstyled.first().location);
    // When the styling has used up the slice, one nanosecond is still passed on, and the layout
    // does at least one paragraph. Were the slice 8 ms, 5 ms of styling would leave 3 ms for the
    // lines.
    const qint64 left = std::max<qint64>(m_layoutSliceTime - clock.nsecsElapsed(), 1);
    // The layout is asked first, so it gets its share even while text is unstyled. The timer stops
    // when neither kind of work is left; slicesWaiting or styleEnds starts it again.
    if (!editorLayout()->layOutSlice(left, styledUpTo) && m_unstyled.isEmpty())
        m_layoutSlices->stop();
    // Real heights have replaced estimates, so formulas below the new lines may have moved.
    m_inlineMath->placeViews();
}

void FolivoTextView::scrollContentsBy(int dx, int dy)
{
    // The text moved under a view that keeps its place: nothing moves on screen.
    if (isKeepingPlace())
        return;
    // Done before the base class moves the viewport, so the paragraphs coming into view have their
    // lines by then. A sideways scroll brings no new paragraph into view.
    const bool laidOut = dy != 0 && layOutShownText();
    QTextEdit::scrollContentsBy(dx, dy);
    // The formulas' views follow the paragraphs now laid out.
    if (laidOut)
        m_inlineMath->placeViews();
}

int FolivoTextView::scrollBarExtent() const
{
    // As the scroll area makes room for its vertical scroll bar.
    const QScrollBar *bar = verticalScrollBar();
    QStyleOption barOption;
    barOption.initFrom(bar);
    const int overlap = bar->style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, &barOption, bar);
    // A bar that overlaps the text takes no width of its own. A bar 15 wide without overlap gives
    // 15, or 18 when the frame goes around the contents alone and the style's spacing is 3; with
    // an overlap of 4 that frame gives 0 + 3 + 4 = 7.
    int extent = overlap == 0 ? bar->sizeHint().width() : 0;
    QStyleOption viewOption;
    viewOption.initFrom(this);
    if (frameStyle() != QFrame::NoFrame
        && style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, &viewOption, this))
        extent += style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, &viewOption, this) + overlap;
    return extent;
}

qreal FolivoTextView::pageWidthFor(qreal documentHeight) const
{
    // Returning the current width tells the layout that the view will not change it.
    const qreal current = document()->pageSize().width();
    // A hidden view is laid out again once shown; a view whose scroll bar does not follow the text keeps its width.
    if (!isVisible() || verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded || current != viewport()->width())
        return current;
    const int extent = scrollBarExtent();
    // The width the viewport has without a scroll bar. A viewport of 785 beside a visible bar of
    // 15 gives 800; a text too high for the view then gets 785 and a lower one 800, whichever
    // state the bar is in now.
    const int widest = viewport()->width() + (verticalScrollBar()->isVisible() ? extent : 0);
    // The scroll bar shows once the document's height, rounded, passes the viewport's.
    return documentHeight >= viewport()->height() + 0.5 ? widest - extent : widest;
}

void FolivoTextView::setDocumentText(const QString &text)
{
    const QString normalised = withLineFeeds(text);
    // Compared after normalising, so a text that differs in its line ends alone does not reset the
    // pipeline.
    if (normalised == documentText())
        return;
    // Held during the reset so that onChanged can tell this text from a typed one and does not
    // send textEdited. It is cleared afterwards, since a later edit that arrives at the same text
    // does count as an edit.
    m_lastProgrammaticText = normalised;
    pipeline()->reset(normalised);
    m_lastProgrammaticText.reset();
}

void FolivoTextView::takeTextFromElsewhere(const QString &text)
{
    const QString normalised = withLineFeeds(text);
    // The character at the top of the viewport keeps its place on screen.
    const int topPosition = cursorForPosition(QPoint(0, 0)).position();
    const int topBefore = cursorRect(cursorAt(topPosition)).top();
    m_lastProgrammaticText = normalised;
    const std::optional<TextEdit> made = pipeline()->replaceFromElsewhere(normalised);
    m_lastProgrammaticText.reset();
    if (!made)
        return;
    // The edit may have moved the character, so its position is carried through the edit before it
    // is looked up again.
    const qint64 topAfter = EditPipeline::positionAfter(*made, topPosition);
    QScrollBar *scroll = verticalScrollBar();
    // Caret rectangles are relative to the viewport, so their difference is the distance to
    // scroll: a character that went from 4 to 64 pixels below the top raises the scroll value by
    // 60.
    scroll->setValue(scroll->value() + cursorRect(cursorAt(int(topAfter))).top() - topBefore);
}

// Clamped because QTextCursor refuses a position beyond the document and stays where it is. The
// text's size itself is allowed: it is the place after the last character.
QTextCursor FolivoTextView::cursorAt(int position) const
{
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp(position, 0, int(documentText().size())));
    return cursor;
}

void FolivoTextView::setTopInset(int pixels)
{
    setViewportMargins(0, pixels, 0, 0);
}

void FolivoTextView::setZoom(qreal zoom)
{
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    m_zoom = zoom;
    // The zoom is part of the style context, so the formats of the whole text depend on it.
    // Listeners are told after the text has its new formats.
    restyleAll();
    Q_EMIT zoomChanged(zoom);
}

void FolivoTextView::setGhostText(const QString &text)
{
    if (text == m_ghostText)
        return;
    // The ghost text is kept beside the document and becomes part of it in acceptGhostText.
    m_ghostText = text;
    Q_EMIT ghostTextChanged(text);
}

void FolivoTextView::setSuggestions(const QList<Suggestion> &suggestions)
{
    m_suggestions = suggestions;
    restyleAll();
}

void FolivoTextView::setInlineDiffs(const QList<InlineDiff> &diffs)
{
    // The new list must be in place before any restyling, since styleContext reads the member. The
    // former one is still needed to find the stretches that lose their diff.
    const QList<InlineDiff> previous = std::exchange(m_inlineDiffs, diffs);
    // Only the stretches of the diffs that came, went or moved are restyled: the diffs follow every keystroke,
    // and a long text must not be restyled whole for each.
    const auto placedIn = [](const InlineDiff &diff, const QList<InlineDiff> &list) {
        return std::any_of(list.cbegin(), list.cend(), [&diff](const InlineDiff &other) {
            // A diff counts as unchanged when its id, range and validity agree; a change in
            // another field alone restyles nothing.
            return other.id == diff.id && other.originalRange == diff.originalRange && other.isValid == diff.isValid;
        });
    };
    const QString &text = documentText();
    const auto restyleAround = [this, &text](const TextRange &range) {
        // The range may belong to a text that has since become shorter. One that starts past the
        // end is skipped, and one that reaches past it is cut: 90 to 110 in a text of 100 becomes
        // 90 to 100.
        if (range.location < 0 || range.location > text.size())
            return;
        const TextRange inText{range.location, std::min(range.length, text.size() - range.location)};
        restyle(RestyleRange::afterSelectionChange(text, inText, inText, m_marks.marks()));
    };
    // A diff that moved is handled by both loops: here its old stretch loses the marking, and in
    // the next loop its new one gains it.
    for (const InlineDiff &diff : previous) {
        if (!placedIn(diff, diffs))
            restyleAround(diff.originalRange);
    }
    for (const InlineDiff &diff : diffs) {
        if (!placedIn(diff, previous))
            restyleAround(diff.originalRange);
    }
}

void FolivoTextView::setTableHeights(const QHash<QUuid, qreal> &heights)
{
    if (heights == m_tableHeights)
        return;
    m_tableHeights = heights;
    // Only the table blocks' line heights depend on these.
    const QString &text = documentText();
    // Restyling changes formats and not text, so the marks stay put while they are walked.
    for (const BlockMark &mark : m_marks.marks()) {
        if (mark.type == BlockType::table)
            restyle(RestyleRange::afterSelectionChange(text, mark.range, mark.range, m_marks.marks()));
    }
}

void FolivoTextView::setInlineMathRenderer(InlineMathRenderer *renderer)
{
    m_inlineMath->setRenderer(renderer);
    restyleAll();
}

bool FolivoTextView::replaceRange(const TextRange &range, const QString &expectedText, const QString &replacement,
                                  const QString &undoName, std::optional<TextRange> selectionAfter)
{
    // The caller's range may stem from an earlier text. It is checked against the text expected
    // there, and the edit below uses the range the check returns, not the one passed in.
    const EditRangeCheck check = EditRangeCheck::resolve(documentText(), range, expectedText);
    if (check.outcome == EditRangeCheck::Outcome::dropped) {
        Q_EMIT editDropped(check.reason);
        return false;
    }
    return pipeline()->apply({check.range, replacement}, undoName, selectionAfter);
}

bool FolivoTextView::applyEdit(const AIEditRequest &edit)
{
    if (m_appliedEditIds.contains(edit.id))
        return false;
    // Noted before the attempt, so a request that was dropped is not tried again when the same id
    // arrives a second time.
    m_appliedEditIds.insert(edit.id);
    return replaceRange(edit.range, edit.expectedText, edit.replacement, edit.actionName);
}

bool FolivoTextView::acceptGhostText()
{
    if (m_ghostText.isEmpty())
        return false;
    // Copied because the next line empties the member. The ghost text goes first, so that
    // listeners told of the edit no longer find it offered; the completion then replaces the
    // selection.
    const QString completion = m_ghostText;
    setGhostText({});
    const bool inserted = pipeline()->apply({selection(), completion}, acceptCompletionUndoName);
    Q_EMIT ghostTextAccepted();
    return inserted;
}

void FolivoTextView::toggleFormatting(const QString &marker)
{
    const FormattingToggle toggle = FormattingToggle::of(documentText(), selection(), marker);
    pipeline()->apply(toggle.edit, toggle.undoName(), toggle.selection);
}

QPoint FolivoTextView::blockViewOrigin(qint64 location) const
{
    const QTextBlock block = document()->findBlock(int(location));
    const qreal left = document()->documentMargin();
    const EditorTextLayout *layout = editorLayout();
    // A paragraph that waits for its layout puts the view where it is estimated to be; the slices place it again.
    if (!layout->isLaidOut(block.blockNumber()))
        return QPoint(qRound(left) - horizontalScrollBar()->value(),
                      qRound(layout->topOf(block.blockNumber())) - verticalScrollBar()->value());
    const QTextLayout *lines = block.layout();
    qreal top = layout->blockBoundingRect(block).top();
    // A block that starts inside a line starts on that line; lines of a fixed height do not begin at their
    // layout's top, so the distance is taken from the first line.
    if (lines && lines->lineCount() > 0) {
        // For a location 20 characters into the paragraph, on a line at 48 whose first line is at
        // 4, the view goes 44 below the paragraph's top. Without a line for the position it stays
        // at the top.
        if (const QTextLine line = lines->lineForTextPosition(int(location - block.position())); line.isValid())
            top += line.y() - lines->lineAt(0).y();
    }
    return QPoint(qRound(left) - horizontalScrollBar()->value(), qRound(top) - verticalScrollBar()->value());
}

void FolivoTextView::keyPressEvent(QKeyEvent *event)
{
    // A read-only text can still be scrolled, selected, copied and zoomed.
    if (isReadOnly() && !isZoomKey(event)) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // Accepted in advance so that a handler can take it back, as the inline prompt's key does with
    // ignore().
    event->accept();
    // The order is the precedence: the first handler that returns true ends the key's way, and
    // QTextEdit sees what none of them took.
    if (handleKeyEquivalent(event) || handlePlainKey(event) || handleEditingKey(event))
        return;
    QTextEdit::keyPressEvent(event);
}

bool FolivoTextView::handleKeyEquivalent(QKeyEvent *event)
{
    switch (KeyActions::forKeyEquivalent(charactersIgnoringModifiers(event), event->modifiers())) {
    case KeyEquivalentAction::passOn:
        return false;
    case KeyEquivalentAction::inlineAI:
        // Without an inline prompt the key goes on to the window, whose disabled "Inline Edit" shows why
        // nothing happens; the text's own meaning of the key (delete to the end of the line) is not used.
        if (!isSignalConnected(QMetaMethod::fromSignal(&FolivoTextView::inlineAIRequested))) {
            // ignore() sends the key on to the parent widgets, while returning true keeps the
            // later handlers and QTextEdit from acting on it.
            event->ignore();
            return true;
        }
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
    // The switch has no default, so a compiler can warn when an action is added to the enumeration
    // and not handled here.
    return false;
}

bool FolivoTextView::handlePlainKey(QKeyEvent *event)
{
    // What a plain key means depends on what is on offer at the moment; with a passOn it goes on
    // to handleEditingKey.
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
        // The ghost text itself stays set until setGhostText is called with an empty one.
        Q_EMIT ghostTextDismissed();
        return true;
    }
    return false;
}

void FolivoTextView::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // Runs after the base class has taken the new size: a higher view reaches paragraphs that had
    // no lines yet.
    layOutShownText();
    // A new width can wrap the lines anew; scrolling needs nothing, as the viewport moves the views along.
    m_inlineMath->placeViews();
}

void FolivoTextView::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    // applySpans derives the character formats from the widget's font and palette, so the formats
    // already set are out of date.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyleAll();
}

// Brings the state held in old text positions over to the new text, then restyles as little as
// possible. It leaves the formulas' views to onChanged, since the edit is not laid out yet.
void FolivoTextView::onReplaced(const QString &before, const TextEdit &made)
{
    const QString &after = documentText();
    const TextRange now = selection();
    // Kept as a copy because the update below changes the list, and afterEdit compares the marks
    // on both sides of the edit.
    const QList<BlockMark> marksBefore = m_marks.marks();
    m_marks.update(before, made, after);
    // Moved before any styling: markStyled subtracts ranges in positions of the new text.
    m_unstyled = movedAlong(m_unstyled, made);
    const bool wholeText = made.range.location == 0 && made.range.length == before.size();
    if (wholeText && editorLayout()->mayWait()) {
        // Set before styling, so that onSelectionChanged finds this selection already dealt with.
        m_styledSelection = now;
        styleEnds(made, now);
        return;
    }
    const TextRange edited = RestyleRange::afterEdit(before, made, after, marksBefore, m_marks.marks());
    // The last styled selection is in positions of the old text; it is carried over the edit, then
    // cut to the new text's length.
    const TextRange previous = clamped(movedBy(m_styledSelection, made), after.size());
    m_styledSelection = now;
    const TextRange selected = RestyleRange::afterSelectionChange(after, previous, now, m_marks.marks());
    // An edit away from the selection (someone else's text) restyles its own stretch and the selection's, not
    // everything between them.
    const bool apart = selected.length > 0 && (selected.end() < edited.location || edited.end() < selected.location);
    // Stretches that merely meet are not apart and are styled in one go.
    if (!apart) {
        restyleFormats(RestyleRange::united(edited, selected), made);
        return;
    }
    restyleFormats(edited, made);
    // The edit is passed with the first stretch alone. The formulas have moved along with it by
    // now, and passing it again would move them twice.
    restyleFormats(selected, {});
}

// Gives formats to the start, the end and the surroundings of the selection, and leaves the rest
// to the timer.
void FolivoTextView::styleEnds(const TextEdit &made, const TextRange &selected)
{
    const QString &text = documentText();
    const qint64 size = text.size();
    const auto stretch = [&](TextRange range) {
        return RestyleRange::afterSelectionChange(text, range, range, m_marks.marks());
    };
    // The whole text counts as waiting at first; each stretch styled below is cut out by
    // markStyled.
    m_unstyled = {{0, size}};
    const TextRange start = stretch({0, styledAtOpen});
    // The edit's formulas go with the first stretch styled.
    restyleFormats(start, made);
    // Keeps the end from reaching back into the start. If styledAtOpen were 4,000 and the start
    // reached 4,050, a text of 100,000 would be styled from 96,000, but one of 5,000 from 4,050.
    const qint64 endFrom = std::max(start.end(), size - styledAtOpen);
    styleWaiting({endFrom, size - endFrom});
    // Only what still waits is styled, so a caret near the start or the end costs nothing more.
    styleWaiting(stretch(selected));
    if (!m_unstyled.isEmpty())
        m_layoutSlices->start();
}

// Styles the parts of the range that still lack formats and returns whether there were any.
bool FolivoTextView::styleWaiting(const TextRange &range)
{
    // The parts are gathered before any is styled, because restyling replaces m_unstyled through
    // markStyled. With 100 to 500 waiting and 300 to 800 asked for, the one part is 300 to 500.
    QList<TextRange> parts;
    for (const TextRange &stretch : std::as_const(m_unstyled)) {
        const qint64 start = std::max(stretch.location, range.location);
        const qint64 end = std::min(stretch.end(), range.end());
        if (start < end)
            parts.append({start, end - start});
    }
    if (parts.isEmpty())
        return false;
    // The styling sets the paragraphs' formats, and with them the estimated heights of those still waiting.
    startKeepingPlace();
    for (const TextRange &part : std::as_const(parts))
        restyle(RestyleRange::afterSelectionChange(documentText(), part, part, m_marks.marks()));
    stopKeepingPlace();
    return true;
}

void FolivoTextView::markStyled(const TextRange &range)
{
    QList<TextRange> left;
    for (const TextRange &stretch : std::as_const(m_unstyled)) {
        if (stretch.end() <= range.location || stretch.location >= range.end()) {
            left.append(stretch);
            continue;
        }
        // What sticks out on either side of the styled range goes on waiting: 100 to 500 less 200
        // to 300 leaves 100 to 200 and 300 to 500. A stretch covered entirely leaves nothing.
        if (stretch.location < range.location)
            left.append({stretch.location, range.location - stretch.location});
        if (stretch.end() > range.end())
            left.append({range.end(), stretch.end() - range.end()});
    }
    m_unstyled = left;
}

void FolivoTextView::onChanged(const QString &, const TextEdit &)
{
    // The formulas' views are placed once the edit is laid out.
    m_inlineMath->updateViews();
    const QString &after = documentText();
    Q_EMIT documentTextChanged(after);
    // Without a noted text the comparison is always unequal, so edits made in the view are
    // reported as such.
    if (m_lastProgrammaticText != after)
        Q_EMIT textEdited(after);
}

void FolivoTextView::onSelectionChanged()
{
    const TextRange now = selection();
    // During an edit onReplaced does this work, and until then m_styledSelection is in positions
    // of the old text. The styling's own format changes must not start another styling either.
    if (pipeline()->isApplying() || m_styling || now == m_styledSelection)
        return;
    const QString &text = documentText();
    const TextRange previous = clamped(m_styledSelection, text.size());
    m_styledSelection = now;
    // The stretches around the selection before and after: a jump across the text (an opened text's caret set at its
    // start) restyles those two, not everything between them.
    const TextRange left = RestyleRange::afterSelectionChange(text, previous, previous, m_marks.marks());
    const TextRange reached = RestyleRange::afterSelectionChange(text, now, now, m_marks.marks());
    if (left.end() < reached.location || reached.end() < left.location) {
        restyle(left);
        restyle(reached);
        return;
    }
    restyle(RestyleRange::united(left, reached));
}

// Gathers what the styles depend on besides the text and its marks. A setter that changes one of
// these values has to restyle the stretches it affects.
StyleContext FolivoTextView::styleContext() const
{
    QList<SuggestionMark> marks;
    for (const Suggestion &suggestion : m_suggestions)
        marks.append(SuggestionMark::of(suggestion));
    return {selection(), m_zoom, marks, m_inlineDiffs, m_tableHeights};
}

// Sets the formats without placing the formulas' views: restyle does that right after, while an
// edit waits for onChanged.
bool FolivoTextView::restyleFormats(const TextRange &range, const TextEdit &edit)
{
    // An empty range has nothing to style, except in an empty text, where it is the whole text.
    if (range.length == 0 && !documentText().isEmpty())
        return false;
    const StyledText styled = MarkdownStyler::styleRange(documentText(), styleContext(), range, m_marks.marks());
    markStyled(range);
    m_inlineMath->splice(edit, range, styled.inlineMath);
    applySpans(m_inlineMath->withRenderedSources(styled.spans, styled.inlineMath), range);
    return true;
}

void FolivoTextView::restyle(const TextRange &range)
{
    if (restyleFormats(range, {}))
        m_inlineMath->updateViews();
}

void FolivoTextView::restyleAll()
{
    const QString &text = documentText();
    const StyledText styled = MarkdownStyler::style(text, styleContext());
    // The text was styled from end to end, so the timer has no formats left to set.
    m_unstyled.clear();
    m_inlineMath->reset(styled.inlineMath);
    showStyled(styled, {0, text.size()});
}

void FolivoTextView::showStyled(const StyledText &styled, const TextRange &range)
{
    applySpans(m_inlineMath->withRenderedSources(styled.spans, styled.inlineMath), range);
    m_inlineMath->updateViews();
}

void FolivoTextView::onInlineMathImageReady(const QString &latex)
{
    const QString &text = documentText();
    // The lines around the formulas that hold the TeX, those on one line restyled together.
    QList<TextRange> stretches;
    // The stretches are collected first, since restyling splices the very list of formulas this
    // loop walks.
    for (const InlineMath &formula : m_inlineMath->formulas()) {
        // A formula on the caret's line is left alone; when the caret leaves, onSelectionChanged
        // restyles the line it was on.
        if (formula.latex != latex || formula.onCaretLine)
            continue;
        const TextRange stretch =
            RestyleRange::afterSelectionChange(text, formula.fullRange, formula.fullRange, m_marks.marks());
        if (!stretches.isEmpty() && stretches.last().end() >= stretch.location)
            stretches.last() = RestyleRange::united(stretches.last(), stretch);
        else
            stretches.append(stretch);
    }
    for (const TextRange &stretch : std::as_const(stretches))
        restyle(stretch);
}

void FolivoTextView::applySpans(const QList<StyleSpan> &spans, const TextRange &range)
{
    // The paragraph loop below reads the first span without a test, so there must be one.
    if (spans.isEmpty())
        return;
    // Setting formats can make the widget report a changed cursor; the flag makes
    // onSelectionChanged ignore that.
    m_styling = true;
    const FormatBasis basis = FormatBasis::of(font(), palette());
    QTextCursor cursor(document());
    // The edit block gathers the format changes into one, so the layout is told once and not for
    // every span.
    cursor.beginEditBlock();
    for (const StyleSpan &span : spans) {
        cursor.setPosition(span.range.location);
        cursor.setPosition(span.range.end(), QTextCursor::KeepAnchor);
        // The format replaces the former one instead of merging with it, so attributes from an
        // earlier styling do not linger.
        cursor.setCharFormat(SpanFormats::charFormat(span.attributes, basis));
    }
    // Each paragraph takes the layout of the span at its first character.
    const Qt::LayoutDirection documentDirection = document()->defaultTextOption().textDirection();
    auto span = spans.cbegin();
    const qint64 size = documentText().size();
    // The second test admits the empty last paragraph after a final line feed. In a text of "ab"
    // and a line feed the size is 3 and that paragraph starts at 3, which is not below the range's
    // end of 3.
    for (QTextBlock block = document()->findBlock(range.location);
         block.isValid() && (block.position() < range.end() || block.position() == size); block = block.next()) {
        // With spans from 0 to 5 and from 5 to 9, a paragraph at 5 passes the first and takes the
        // second. The last span is never passed, so an empty paragraph at the end takes its format
        // from there. The spans must be in text order.
        while (std::next(span) != spans.cend() && span->range.end() <= block.position())
            ++span;
        QTextBlockFormat format = SpanFormats::blockFormat(span->attributes.paragraph);
        // setBlockFormat replaces the whole paragraph format, so the direction has to be put in
        // each time.
        format.setLayoutDirection(directionOf(block, documentDirection));
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
    // Cleared after the edit block has ended, because the document reports the gathered changes
    // there.
    m_styling = false;
}

// Writing suggestions, inline diffs, image drags and the context menu.

namespace {
/// Puts the items into the menu before the given action (at the end when there is none).
void insertMenuItems(QMenu *menu, QAction *before, const QList<EditorMenuItem> &items,
                     const std::function<void(const EditorMenuItem &)> &run)
{
    for (const EditorMenuItem &item : items) {
        if (item.isSeparator()) {
            // Qt appends when the action given is null, which is how the submenus are filled.
            menu->insertSeparator(before);
            continue;
        }
        QAction *action = nullptr;
        if (item.submenu.isEmpty()) {
            action = new QAction(item.title, menu);
            menu->insertAction(before, action);
            // The callback and the item are captured by value: the lambda runs when the user picks
            // the entry, after this function has returned.
            QObject::connect(action, &QAction::triggered, menu, [run, item] { run(item); });
        } else {
            auto *submenu = new QMenu(item.title, menu);
            // Fills the submenu by the same rules; it starts empty, so there is no action to
            // insert before.
            insertMenuItems(submenu, nullptr, item.submenu, run);
            action = menu->insertMenu(before, submenu);
        }
        if (!item.iconName.isEmpty())
            action->setIcon(QIcon::fromTheme(item.iconName));
        action->setEnabled(item.enabled);
        if (!item.toolTip.isEmpty()) {
            action->setToolTip(item.toolTip);
            // Menus show no tool tips unless told to, and the setting holds for the whole menu.
            menu->setToolTipsVisible(true);
        }
    }
}

/// The standard menu's undo and redo follow the document's own history, which the view does not use: they
/// are replaced by actions on the view's undo history.
void bindUndoActions(QMenu *menu, QUndoStack *stack)
{
    // actions() returns a list of its own, so the menu can be changed while the loop runs. Qt
    // gives its standard entries these object names, which stay the same in every language.
    for (QAction *standard : menu->actions()) {
        QAction *replacement = nullptr;
        if (standard->objectName() == QStringLiteral("edit-undo"))
            replacement = stack->createUndoAction(menu, FolivoTextView::tr("&Undo"));
        else if (standard->objectName() == QStringLiteral("edit-redo"))
            replacement = stack->createRedoAction(menu, FolivoTextView::tr("&Redo"));
        else
            continue;
        replacement->setShortcut(standard->shortcut());
        replacement->setIcon(standard->icon());
        // Inserted in front of the standard action before that one is removed, so the entry keeps
        // its position in the menu.
        menu->insertAction(standard, replacement);
        menu->removeAction(standard);
    }
}
} // namespace

void FolivoTextView::setSuggestionsDisabled(bool disabled)
{
    if (disabled == m_suggestionsDisabled)
        return;
    m_suggestionsDisabled = disabled;
    Q_EMIT suggestionsDisabledChanged(disabled);
}

void FolivoTextView::setGlobalSuggestionsEnabled(bool enabled)
{
    if (enabled == m_globalSuggestionsEnabled)
        return;
    m_globalSuggestionsEnabled = enabled;
    Q_EMIT globalSuggestionsEnabledChanged(enabled);
}

void FolivoTextView::closeSuggestionPopover()
{
    m_suggestionCard->close();
}

bool FolivoTextView::acceptSuggestion(const SuggestionMarkHit &mark)
{
    // The replacement text is dereferenced below on the strength of this test.
    if (!mark.suggestion.isActionable())
        return false;
    // The text found under the mark goes along as the expected text, so replaceRange can notice if
    // it has changed since.
    return replaceRange(mark.range, mark.text, *mark.suggestion.replacementText, acceptSuggestionUndoName);
}

bool FolivoTextView::acceptSuggestion(const Suggestion &suggestion)
{
    // An empty original text would be found at position 0 of every text.
    if (!suggestion.isActionable() || suggestion.originalText->isEmpty())
        return false;
    const QString &text = documentText();
    const qint64 at = text.indexOf(*suggestion.originalText, 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    const TextRange range{at, suggestion.originalText->size()};
    // The text as it stands in the document is passed on, not the suggestion's original: the
    // search ignores case, so "teh" may have found "Teh". The first occurrence is taken.
    return acceptSuggestion(SuggestionMarkHit{suggestion, range, text.mid(at, range.length)});
}

// Gives the character under the point, or the nearest one. The result can be a paragraph's
// separator or the text's size, so callers that read a character check it against the size first.
qint64 FolivoTextView::characterIndexAt(const QPoint &viewportPoint) const
{
    const QPointF point = QPointF(viewportPoint) + scrollOffset();
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    // A layout reports -1 when it hits nothing, which is turned into the start of the text.
    const QTextBlock block = document()->findBlock(std::max(layout->hitTest(point, Qt::FuzzyHit), 0));
    const QTextLayout *lines = block.layout();
    const QPointF inBlock = point - layout->blockBoundingRect(block).topLeft();
    // Takes the first line whose bottom lies below the point; the last line also takes the points
    // under it. CursorOnCharacter names the character the point is on, where the usual mode would
    // give the next position for a letter's right half.
    for (int i = 0; i < lines->lineCount(); ++i) {
        const QTextLine line = lines->lineAt(i);
        if (inBlock.y() < line.rect().bottom() || i == lines->lineCount() - 1)
            return block.position() + line.xToCursor(inBlock.x(), QTextLine::CursorOnCharacter);
    }
    return block.position();
}

QMenu *FolivoTextView::buildContextMenu(const QPoint &viewportPoint)
{
    // Qt expects document coordinates here, hence the added scroll offset. The caller owns the
    // menu that is returned.
    QMenu *menu = createStandardContextMenu((QPointF(viewportPoint) + scrollOffset()).toPoint());
    // A read-only text offers only what reads it: copying and selecting.
    if (isReadOnly())
        return menu;
    bindUndoActions(menu, undoStack());
    const qint64 index = characterIndexAt(viewportPoint);
    const qint64 size = documentText().size();
    EditorMenuContext context;
    // A document that ends in a link offers the link also past its last character.
    if (size > 0)
        context.link = linkAt(std::clamp<qint64>(index, 0, size - 1));
    const std::optional<SuggestionMarkHit> mark = index < size ? suggestionMarkAt(index) : std::nullopt;
    if (mark)
        context.suggestion = mark->suggestion;
    if (context.link)
        Q_EMIT linkMenuOpened();
    // Read after linkMenuOpened has been sent, so a directly connected receiver can still set the
    // items for this menu.
    context.linkItems = m_linkItems;
    context.suggestionsDisabled = m_suggestionsDisabled;
    context.globalSuggestionsEnabled = m_globalSuggestionsEnabled;
    // The entries go above the standard ones, or to the end of an empty menu, for which value(0)
    // gives null. The lambda holds copies of the context and the mark because it runs after this
    // function has returned.
    insertMenuItems(menu, menu->actions().value(0), EditorMenuItems::of(context),
                    [this, context, mark](const EditorMenuItem &item) { runMenuAction(item, context, mark); });
    return menu;
}

bool FolivoTextView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Leave:
        m_suggestionCard->scheduleClose();
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // Drag enter and move events derive from QDropEvent, so one cast serves all three. A drag
        // that the image handler takes does not reach the text's own drop handling.
        if (routeImageDrag(static_cast<QDropEvent *>(event)))
            return true;
        break;
    default:
        break;
    }
    return QTextEdit::viewportEvent(event);
}

void FolivoTextView::mousePressEvent(QMouseEvent *event)
{
    Q_EMIT deselectImagesRequested();
    if (event->button() == Qt::LeftButton) {
        if (const std::optional<InlineDiff> diff = diffAt(characterIndexAt(event->position().toPoint()))) {
            // The click reports the diff; the caret and the selection stay where they are.
            event->accept();
            Q_EMIT diffClicked(*diff);
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

void FolivoTextView::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    // Only the pointer resting over the text opens cards, not a drag that extends the selection.
    if (event->buttons() == Qt::NoButton)
        updateHoveredSuggestion(event->position().toPoint());
}

void FolivoTextView::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(buildContextMenu(event->pos()));
    // exec returns once the menu has closed and the chosen action has run, so the menu can be
    // deleted at the end of the scope.
    menu->exec(event->globalPos());
}

void FolivoTextView::setUpPointerHandling()
{
    // Without tracking, move events arrive only while a button is held, and cards open when none
    // is.
    viewport()->setMouseTracking(true);
    m_suggestionCard = new SuggestionCardController(this);
    connect(m_suggestionCard, &SuggestionCardController::shownChanged, this, &FolivoTextView::setSuggestionCardShown);
    connect(this, &FolivoTextView::suggestionCardCloseRequested, this, &FolivoTextView::closeSuggestionPopover);
    // The text is changed before suggestionAccepted goes out, and the card closes last. The signal
    // is sent even when the replacement was dropped, as it is for the menu's entry.
    connect(m_suggestionCard, &SuggestionCardController::acceptRequested, this, [this](const SuggestionMarkHit &mark) {
        acceptSuggestion(mark);
        Q_EMIT suggestionAccepted(mark.suggestion);
        closeSuggestionPopover();
    });
    connect(m_suggestionCard, &SuggestionCardController::declineRequested, this, [this](const SuggestionMarkHit &mark) {
        Q_EMIT suggestionDeclined(mark.suggestion);
        closeSuggestionPopover();
    });
}

void FolivoTextView::updateHoveredSuggestion(const QPoint &viewportPoint)
{
    const qint64 index = characterIndexAt(viewportPoint);
    const std::optional<SuggestionMarkHit> mark =
        index < documentText().size() ? suggestionMarkAt(index) : std::nullopt;
    if (!mark) {
        m_suggestionCard->scheduleClose();
        return;
    }
    m_suggestionCard->hoverMark(*mark, globalRectOf(mark->range));
}

// Returns the format at a character and the range it holds for.
std::pair<QTextCharFormat, TextRange> FolivoTextView::fragmentAt(qint64 index) const
{
    const QTextBlock block = document()->findBlock(int(index));
    // A paragraph at 10 with five characters has length 6, and its separator is at 15.
    if (index == block.position() + block.length() - 1) {
        // The paragraph separator: its format is the one the next paragraph starts with.
        const QTextBlock next = block.next();
        return {next.isValid() ? next.charFormat() : QTextCharFormat(), {index, 1}};
    }
    // The fragments come in text order, so the first one that ends beyond the index holds it.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (index < fragment.position() + fragment.length())
            return {fragment.charFormat(), {fragment.position(), fragment.length()}};
    }
    // Never an empty range, so that propertyRun moves on by at least one character.
    return {QTextCharFormat(), {index, 1}};
}

// Widens a fragment to the whole run with one value. A suggestion from 0 to 12 with bold text from
// 4 to 8 makes three fragments; starting at 5, the loops reach back to 0 and on to 12. A
// neighbouring mark with another id ends the run.
TextRange FolivoTextView::propertyRun(qint64 index, int property) const
{
    const auto [format, fragment] = fragmentAt(index);
    const QVariant value = format.property(property);
    qint64 start = fragment.location;
    while (start > 0) {
        const auto [before, previous] = fragmentAt(start - 1);
        if (before.property(property) != value)
            break;
        start = previous.location;
    }
    const qint64 size = documentText().size();
    qint64 end = fragment.end();
    while (end < size) {
        const auto [after, next] = fragmentAt(end);
        if (after.property(property) != value)
            break;
        end = next.end();
    }
    return {start, end - start};
}

std::optional<SuggestionMarkHit> FolivoTextView::suggestionMarkAt(qint64 index) const
{
    const QString id = fragmentAt(index).first.stringProperty(SpanFormats::suggestionId);
    if (id.isEmpty())
        return std::nullopt;
    const auto found = std::find_if(m_suggestions.cbegin(), m_suggestions.cend(),
                                    [&id](const Suggestion &suggestion) { return Uuid::text(suggestion.id) == id; });
    // The formats can name a suggestion that is no longer in the list.
    if (found == m_suggestions.cend())
        return std::nullopt;
    const TextRange range = propertyRun(index, SpanFormats::suggestionId);
    return SuggestionMarkHit{*found, range, documentText().mid(range.location, range.length)};
}

std::optional<InlineDiff> FolivoTextView::diffAt(qint64 index) const
{
    if (index >= documentText().size())
        return std::nullopt;
    const QString id = fragmentAt(index).first.stringProperty(SpanFormats::diffId);
    if (id.isEmpty())
        return std::nullopt;
    for (const InlineDiff &diff : m_inlineDiffs) {
        if (Uuid::text(diff.id) == id)
            return diff;
    }
    return std::nullopt;
}

std::optional<LinkMenuInfo> FolivoTextView::linkAt(qint64 index) const
{
    const QTextCharFormat format = fragmentAt(index).first;
    if (!format.hasProperty(SpanFormats::linkURL) || !format.hasProperty(SpanFormats::linkLocation))
        return std::nullopt;
    // The link's range is stored in the format itself, so it need not be searched for as a
    // suggestion's run is.
    return LinkMenuInfo{format.stringProperty(SpanFormats::linkURL),
                        {format.intProperty(SpanFormats::linkLocation), format.intProperty(SpanFormats::linkLength)}};
}

QRectF FolivoTextView::viewportRectOf(const TextRange &range) const
{
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    QRectF bounds;
    for (QTextBlock block = document()->findBlock(int(range.location));
         block.isValid() && block.position() < range.end(); block = block.next()) {
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        const QTextLayout *lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const qint64 lineStart = block.position() + line.textStart();
            const qint64 start = std::max(range.location, lineStart);
            // The range is cut to each line: 12 to 30 over lines of 20 characters gives 12 to 20
            // on the first and 20 to 30 on the second.
            const qint64 end = std::min(range.end(), lineStart + line.textLength());
            if (start >= end)
                continue;
            // In right-to-left text the start lies to the right of the end, so the rectangle is
            // built from the smaller and the larger of the two.
            const qreal left = line.cursorToX(int(start - block.position()));
            const qreal right = line.cursorToX(int(end - block.position()));
            bounds |= QRectF(QPointF(std::min(left, right), line.y()),
                             QPointF(std::max(left, right), line.y() + line.height()))
                          .translated(origin);
        }
    }
    return bounds.translated(-scrollOffset());
}

QRect FolivoTextView::globalRectOf(const TextRange &range) const
{
    // Rounded outwards to whole pixels, so the rectangle still covers the text's edges.
    const QRect inViewport = viewportRectOf(range).toAlignedRect();
    return {viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size()};
}

QPointF FolivoTextView::scrollOffset() const
{
    return {qreal(horizontalScrollBar()->value()), qreal(verticalScrollBar()->value())};
}

bool FolivoTextView::routeImageDrag(QDropEvent *event)
{
    return DropEvents::routeToImageHandler(event, m_imageDropHandler.data());
}

void FolivoTextView::runMenuAction(const EditorMenuItem &item, const EditorMenuContext &context,
                                   const std::optional<SuggestionMarkHit> &mark)
{
    // The link and the mark are dereferenced untested: entries for them must be offered only when
    // buildContextMenu found a link or a suggestion.
    switch (item.action) {
    case EditorMenuAction::none:
        break;
    case EditorMenuAction::takeNotesOnLink:
        Q_EMIT takeNotesOnLinkRequested(context.link->url, context.link->range);
        break;
    case EditorMenuAction::citeLink:
        Q_EMIT citeLinkRequested(context.link->url, context.link->range, *item.format);
        break;
    case EditorMenuAction::acceptSuggestion:
        acceptSuggestion(*mark);
        Q_EMIT suggestionAccepted(mark->suggestion);
        closeSuggestionPopover();
        break;
    case EditorMenuAction::declineSuggestion:
        Q_EMIT suggestionDeclined(mark->suggestion);
        closeSuggestionPopover();
        break;
    case EditorMenuAction::insertTable:
        Q_EMIT insertTableRequested();
        break;
    case EditorMenuAction::insertChart:
        Q_EMIT insertChartRequested();
        break;
    case EditorMenuAction::insertImage:
        Q_EMIT insertImageRequested();
        break;
    case EditorMenuAction::insertEquation:
        Q_EMIT insertEquationRequested();
        break;
    case EditorMenuAction::analyzeWriting:
        NotificationCenter::defaultCenter().post(analysisNotification);
        break;
    case EditorMenuAction::toggleSuggestions:
        // The view's own flags are not touched here; they change through setSuggestionsDisabled
        // and setGlobalSuggestionsEnabled.
        Q_EMIT toggleSuggestionsRequested();
        break;
    }
}
