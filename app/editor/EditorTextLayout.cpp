/*
 * Lays out a document as one column of paragraphs, draws it, hit-tests it and reports its size. A
 * paragraph's record holds the space above it, its height, and whether its lines are real or
 * estimated. A long text starts mostly with estimates; real lines follow in slices, for a range,
 * or when a paragraph is placed. An edit replaces the records of its stretch where it can, while
 * changed settings or page width lay out the whole. Tops are derived from the records on demand,
 * so code that changes a record must also adjust m_height and mark the tops stale.
 */
#include "app/editor/EditorTextLayout.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {
using Fixed = qint64;

/// A length in 64ths of a pixel, cut as the document's default layout cuts it.
Fixed fixed(qreal value)
{
    // The cast cuts toward zero and does not round: 10.01 pixels are 640.64 64ths and become 640.
    return Fixed(value * 64);
}

qreal real(Fixed value)
{
    return qreal(value) / 64;
}

/// An estimated height, in whole pixels: the view keeps its place by whole pixels when the real height replaces it.
Fixed wholePixels(qreal value)
{
    // The value comes in 64ths: 1000 is 15.625 pixels, which rounds to 16 and returns as 1024.
    return Fixed(std::round(value / 64)) * 64;
}

/// The alignment as it falls on the page: leading and trailing sides swap in a right-to-left paragraph.
Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment)
{
    // An alignment marked absolute already names the side of the page, so it is left as it is.
    if (direction != Qt::RightToLeft || alignment.testFlag(Qt::AlignAbsolute))
        return alignment;
    if (alignment.testFlag(Qt::AlignLeft))
        return (alignment & ~Qt::AlignLeft) | Qt::AlignRight;
    if (alignment.testFlag(Qt::AlignRight))
        return (alignment & ~Qt::AlignRight) | Qt::AlignLeft;
    return alignment;
}

struct LineHeights
{
    /// How far the next line goes down.
    Fixed height = 0;
    /// Where the line's ink ends below its top.
    Fixed bottom = 0;
    /// How far the line is drawn above its place.
    Fixed adjustment = 0;
};

// Takes the line's own height and lets the block format override it. A fixed height puts the
// baseline at four fifths of it: with height 20, ascent 12 and no leading, the adjustment is 12 -
// 16 = -4, so the line is drawn 4 pixels lower. A minimum height puts its extra room above the
// line: 15 pixels of text in a minimum of 20 give -5.
LineHeights heightsOf(const QTextBlockFormat &format, const QTextLine &line, qreal scale)
{
    LineHeights heights;
    const qreal raw = std::ceil(line.ascent() + line.descent() + line.leading());
    heights.height = fixed(format.lineHeight(raw, scale));
    heights.bottom = fixed(format.lineHeight(line.height(), scale));
    if (format.lineHeightType() == QTextBlockFormat::FixedHeight)
        heights.adjustment = fixed(line.ascent() + std::max(line.leading(), qreal(0))) - heights.height * 4 / 5;
    else if (format.lineHeightType() == QTextBlockFormat::MinimumHeight)
        heights.adjustment = fixed(line.height()) - heights.height;
    return heights;
}
} // namespace

EditorTextLayout::EditorTextLayout(QTextDocument *document) : QAbstractTextDocumentLayout(document)
{
}

qreal EditorTextLayout::margin() const
{
    return document()->documentMargin();
}

qreal EditorTextLayout::dpiScale() const
{
    constexpr int standardDpi = 96;
    const QPaintDevice *device = paintDevice();
    // Lengths set in the formats count for 96 dpi: a device of 192 dpi gives 2, and no device
    // gives 1.
    return device && device->logicalDpiY() != standardDpi ? qreal(device->logicalDpiY()) / standardDpi : 1;
}

// Sorts a change into three cases: new settings or page width, a text to lay out anew, or an
// edited stretch whose records alone are replaced. The records still describe the text before the
// change when this runs, and the stretch's size is worked out from that difference.
void EditorTextLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    Q_UNUSED(charsRemoved);
    QTextDocument *text = document();
    // Without a page size there is nothing to lay out for. The empty record list makes the next
    // change that comes with a page size lay out the whole text.
    if (text->pageSize().isNull()) {
        m_paragraphs.clear();
        m_topsValid = false;
        m_width = 0;
        return;
    }
    const int length = text->characterCount();
    // The page's size, the default font, the text options or the margin were set: every paragraph again, unless
    // nothing the layout reads changed, or the page's width became the one the text was laid out at already.
    const bool relayout = from == 0 && charsRemoved == 0 && charsAdded == length && !m_paragraphs.empty();
    if (relayout) {
        if (!sameSettings() || text->pageSize().width() != m_width) {
            // A long text's paragraphs are estimated again: the view keeps the one it shows in its place.
            const bool waits = mayWait();
            if (waits)
                Q_EMIT movingWaiting();
            layOutAll(false);
            reportSize();
            if (waits)
                Q_EMIT movedWaiting();
            Q_EMIT update();
        }
        return;
    }
    const QTextBlock first = text->findBlock(std::clamp(from, 0, length - 1));
    const QTextBlock last = text->findBlock(std::clamp(from + charsAdded, 0, length - 1));
    // The records still count the old paragraphs, so the difference is what the edit added. Enter
    // pressed inside paragraph 4 of 10 gives first 4, last 5 and added 1, so replaced is 1: one
    // old record makes way for two. Joining paragraphs 4 and 5 gives added -1 and replaced 2.
    const int added = text->blockCount() - int(m_paragraphs.size());
    const int replaced = last.blockNumber() - first.blockNumber() + 1 - added;
    // A stretch that does not fit the old records means that they and the document have come
    // apart, so they are built again.
    const bool whole = m_paragraphs.empty() || (from == 0 && charsAdded == length) || replaced < 0
                       || first.blockNumber() + replaced > int(m_paragraphs.size());
    if (whole) {
        layOutAll(true);
        reportSize();
        Q_EMIT update();
        return;
    }
    QRectF changed(0, 0, INT_MAX, INT_MAX);
    // Taken before the stretch is replaced, while the record and the tops still belong to the old
    // text; the space above the paragraph is repainted too.
    const qreal top = topOf(first.blockNumber()) - real(m_paragraphs[size_t(first.blockNumber())].spaceBefore);
    // When the stretch kept its height and its number of paragraphs, nothing below it moved, and
    // the repaint can end at its last paragraph. Otherwise it reaches down without limit.
    if (!layOutStretch(first, last, replaced)) {
        const QRectF bottom = blockBoundingRect(last);
        changed = QRectF(0, top, INT_MAX, bottom.bottom() - top + 1);
    } else {
        changed.setTop(top);
    }
    reportSize();
    Q_EMIT update(changed);
}

EditorTextLayout::Settings EditorTextLayout::currentSettings() const
{
    const QTextDocument *text = document();
    return {text->documentMargin(), text->defaultFont(), text->defaultTextOption(), text->useDesignMetrics()};
}

bool EditorTextLayout::sameSettings() const
{
    const Settings now = currentSettings();
    // QTextOption has no equality operator, so its parts are compared one by one. A part left out
    // here would not cause a new layout when it changes.
    const QTextOption &a = now.option;
    const QTextOption &b = m_settings.option;
    return now.margin == m_settings.margin && now.font == m_settings.font
           && now.designMetrics == m_settings.designMetrics && a.alignment() == b.alignment()
           && a.wrapMode() == b.wrapMode() && a.textDirection() == b.textDirection() && a.flags() == b.flags()
           && a.tabStopDistance() == b.tabStopDistance() && a.tabs() == b.tabs()
           && a.useDesignMetrics() == b.useDesignMetrics();
}

// Tries the estimated layout first and falls back to laying out the whole text. With newText the
// page's width is asked of m_pageWidths, which gives the width for a text of a given height;
// otherwise the width already set on the document is used.
void EditorTextLayout::layOutAll(bool newText)
{
    ++m_wholeLayouts;
    m_settings = currentSettings();
    if (layOutFirstView(newText)) {
        Q_EMIT slicesWaiting();
        return;
    }
    const qreal documentWidth = document()->pageSize().width();
    if (!newText || !m_pageWidths) {
        layOutAllAt(documentWidth, false);
        return;
    }
    // The first paragraphs tell whether the view needs its scroll bar, which narrows the page: only they are laid
    // out twice then.
    const qreal widest = m_pageWidths(0);
    if (!layOutAllAt(widest, true))
        layOutAllAt(m_pageWidths(std::numeric_limits<qreal>::max()), false);
}

// Builds the records from nothing at one width. With untilTooHigh it returns false as soon as the
// height reached calls for another width; the records are then incomplete, and the caller must lay
// out again.
bool EditorTextLayout::layOutAllAt(qreal width, bool untilTooHigh)
{
    QTextDocument *text = document();
    m_width = width;
    m_paragraphs.clear();
    m_paragraphs.reserve(size_t(text->blockCount()));
    m_height = 0;
    m_topsValid = false;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        m_paragraphs.push_back(layOut(block));
        m_height += m_paragraphs.back().spaceBefore + m_paragraphs.back().height;
        if (untilTooHigh && m_pageWidths(documentSize().height()) != width) {
            // An index equal to the number of records means that no paragraph waits.
            m_firstPending = m_paragraphs.size();
            return false;
        }
    }
    m_firstPending = m_paragraphs.size();
    return true;
}

bool EditorTextLayout::mayWait() const
{
    // The callback is tested before it is called, as it may not be set.
    return m_viewHeight && document()->characterCount() >= partialLayoutFrom && m_viewHeight() > 0;
}

// Estimates the whole text and lays out just its top. False means that the text must be laid out
// in full: it is too short, or the view or width is unusable. The estimates are gathered in a
// local list, so the old records stay in place until the estimate proves high enough.
bool EditorTextLayout::layOutFirstView(bool newText)
{
    QTextDocument *text = document();
    if (!mayWait())
        return false;
    const qreal viewHeight = m_viewHeight();
    // Many views high, the text takes the scroll bar.
    const qreal width =
        newText && m_pageWidths ? m_pageWidths(std::numeric_limits<qreal>::max()) : text->pageSize().width();
    if (width <= 0)
        return false;
    m_width = width;
    const QFontMetricsF metrics(text->defaultFont(), paintDevice());
    m_characterWidth = metrics.averageCharWidth();
    m_lineHeight = metrics.lineSpacing();
    // The estimates below must be unscaled, because the new scale is measured against them.
    m_estimateScale = 1;
    std::vector<Paragraph> estimates;
    estimates.reserve(size_t(text->blockCount()));
    Fixed height = 0;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        estimates.push_back(estimate(block));
        height += estimates.back().spaceBefore + estimates.back().height;
    }
    if (height < fixed(partialLayoutViews * viewHeight))
        return false;
    m_paragraphs = std::move(estimates);
    m_height = height;
    m_topsValid = false;
    m_firstPending = 0;
    // The paragraphs that fill a quarter of a view from the top are laid out now (the view may show another place
    // of the text): what their real heights make of their estimates scales the others'.
    Fixed estimated = 0;
    Fixed real = 0;
    size_t number = 0;
    for (; number < m_paragraphs.size() && real < fixed(viewHeight / 4); ++number) {
        // The estimate has to be read first: laying out the paragraph overwrites it with the real
        // height.
        estimated += m_paragraphs[number].height;
        layOutWaiting(int(number));
        real += m_paragraphs[number].height;
    }
    m_firstPending = number;
    // If estimates of 160 pixels turned out as 200, the scale is 1.25 and a waiting paragraph of
    // 40 pixels becomes 50. The scale is kept, so paragraphs estimated after a later edit use it
    // as well.
    m_estimateScale = estimated > 0 && real > 0 ? qreal(real) / qreal(estimated) : 1;
    for (; number < m_paragraphs.size(); ++number) {
        Fixed &estimate = m_paragraphs[number].height;
        const Fixed scaled = wholePixels(qreal(estimate) * m_estimateScale);
        // The total follows by the difference, which keeps it equal to the sum of the records.
        m_height += scaled - estimate;
        estimate = scaled;
    }
    return true;
}

// Guesses the height from the number of characters, without touching the block's lines. 1000
// characters of 8 pixels on a line of 640 need 12.5 lines, so 13 are counted; at 16 pixels a line
// that is 208. An empty paragraph still takes one line, a hidden one has no height.
EditorTextLayout::Paragraph EditorTextLayout::estimate(const QTextBlock &block) const
{
    const qreal characterWidth = m_characterWidth;
    const qreal lineHeight = m_lineHeight;
    Paragraph paragraph{spaceBefore(block), 0, false};
    if (!block.isVisible())
        return paragraph;
    const QTextBlockFormat format = block.blockFormat();
    // The floor of one character's width covers margins that leave no room on the page.
    const qreal lineWidth =
        std::max(pageWidth() - 2 * margin() - format.leftMargin() - format.rightMargin(), characterWidth);
    // The block's length counts its closing separator, which takes no room.
    const qreal characters = std::max(block.length() - 1, 0);
    const qreal lines =
        format.nonBreakableLines() ? 1 : std::max(std::ceil(characters * characterWidth / lineWidth), qreal(1));
    paragraph.height = wholePixels(fixed(lines * format.lineHeight(lineHeight, dpiScale()) * m_estimateScale));
    return paragraph;
}

// Replaces an estimate by the real layout and corrects the total height by the difference. It
// neither reports the size nor emits a signal, nor does it advance m_firstPending: that is left to
// the callers.
bool EditorTextLayout::layOutWaiting(int number) const
{
    Paragraph &paragraph = m_paragraphs[size_t(number)];
    if (paragraph.laidOut)
        return false;
    const Paragraph laidOut = layOut(document()->findBlockByNumber(number));
    m_height += laidOut.spaceBefore + laidOut.height - paragraph.spaceBefore - paragraph.height;
    paragraph = laidOut;
    m_topsValid = false;
    return true;
}

// Gives a paragraph its real lines just before it is placed. The records change in a const method
// here, while the signals need a non-const object, hence the cast.
void EditorTextLayout::layOutOnDemand(int number) const
{
    if (number < 0 || size_t(number) >= m_paragraphs.size() || m_paragraphs[size_t(number)].laidOut)
        return;
    auto *self = const_cast<EditorTextLayout *>(this);
    // While drawing, no signal goes out, since a view that moved or resized in answer would do so
    // in the middle of its own paint. The size report is queued instead, once for however many
    // paragraphs the drawing lays out.
    if (m_drawing) {
        layOutWaiting(number);
        // The scroll bar follows once the drawing is done.
        if (!m_sizeReportQueued) {
            m_sizeReportQueued = true;
            QMetaObject::invokeMethod(
                self,
                [self] {
                    self->m_sizeReportQueued = false;
                    self->reportSize();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    Q_EMIT self->movingWaiting();
    layOutWaiting(number);
    self->reportSize();
    Q_EMIT self->movedWaiting();
}

// Lays out waiting paragraphs from the top until the time is used up or the next one starts at or
// after beforePosition. The result says whether paragraphs still wait, so it is true even when the
// position allowed no work. The clock is read after a paragraph is done, so a budget of 0 still
// lays out one.
bool EditorTextLayout::layOutSlice(qint64 nanoseconds, int beforePosition)
{
    if (isComplete())
        return false;
    // Reads the paragraph at m_firstPending, so it may be called only while one waits.
    const auto allowed = [&] { return document()->findBlockByNumber(int(m_firstPending)).position() < beforePosition; };
    if (!allowed())
        return true;
    QElapsedTimer clock;
    clock.start();
    Q_EMIT movingWaiting();
    do {
        layOutWaiting(int(m_firstPending));
        ++m_firstPending;
        // Paragraphs laid out earlier on demand or for a range are stepped over here.
        while (!isComplete() && m_paragraphs[m_firstPending].laidOut)
            ++m_firstPending;
    } while (!isComplete() && clock.nsecsElapsed() < nanoseconds && allowed());
    reportSize();
    Q_EMIT movedWaiting();
    return !isComplete();
}

bool EditorTextLayout::layOutBetween(qreal top, qreal bottom)
{
    if (isComplete())
        return false;
    bool laidOut = false;
    bool moving = false;
    // The tops are read again on each turn, because a paragraph laid out moves those after it: the
    // loop ends where the real heights reach the bottom, not where the estimates did.
    for (int number = paragraphAt(top); size_t(number) < m_paragraphs.size() && topOf(number) < bottom; ++number) {
        if (m_paragraphs[size_t(number)].laidOut)
            continue;
        // The signals come as a pair, and only when a paragraph in the range really waits.
        if (!moving) {
            Q_EMIT movingWaiting();
            moving = true;
        }
        laidOut = layOutWaiting(number) || laidOut;
    }
    if (moving) {
        reportSize();
        Q_EMIT movedWaiting();
    }
    return laidOut;
}

qreal EditorTextLayout::topOf(int blockNumber) const
{
    if (blockNumber < 0 || size_t(blockNumber) >= m_paragraphs.size())
        return 0;
    return real(tops()[size_t(blockNumber)]);
}

bool EditorTextLayout::isLaidOut(int blockNumber) const
{
    return blockNumber >= 0 && size_t(blockNumber) < m_paragraphs.size() && m_paragraphs[size_t(blockNumber)].laidOut;
}

// Replaces the old records from the first block on by records for the new blocks up to the last.
// True means that the text below may have moved or been renumbered, so the caller repaints down to
// the end.
bool EditorTextLayout::layOutStretch(const QTextBlock &first, const QTextBlock &last, int replaced)
{
    const auto start = m_paragraphs.begin() + first.blockNumber();
    Fixed before = 0;
    for (auto paragraph = start; paragraph != start + replaced; ++paragraph)
        before += paragraph->spaceBefore + paragraph->height;
    // A paragraph that waited for its slice before the change waits after it: laying it out would move the text
    // below by what its estimate missed. The change's own place in the stretch is not known: a paragraph waits
    // when the one at its place counted from the stretch's start and the one counted from its end both waited.
    const int added = int(last.blockNumber() - first.blockNumber() + 1) - replaced;
    const bool slicesWait = !isComplete();
    const auto waited = [&](int index) {
        // An index outside the old stretch counts as waited, so the other count decides. When one
        // paragraph is split in two, the first half is judged by its index 0 and the second by 1 -
        // 1 = 0: both take the state of the old paragraph.
        return slicesWait && (index < 0 || index >= replaced || !start[index].laidOut);
    };
    std::vector<Paragraph> laidOut;
    Fixed after = 0;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const int index = block.blockNumber() - first.blockNumber();
        laidOut.push_back(waited(index) && waited(index - added) ? estimate(block) : layOut(block));
        after += laidOut.back().spaceBefore + laidOut.back().height;
        if (block == last)
            break;
    }
    // The space above the next paragraph follows the margin of the last one laid out.
    if (const QTextBlock next = last.next();
        next.isValid() && first.blockNumber() + replaced < int(m_paragraphs.size())) {
        // The list is not yet changed, so the paragraph after the stretch is still found under its
        // old number. Its space counts in both sums, which brings a changed margin into the total.
        Paragraph &paragraph = m_paragraphs[size_t(first.blockNumber() + replaced)];
        before += paragraph.spaceBefore;
        paragraph.spaceBefore = spaceBefore(next);
        after += paragraph.spaceBefore;
    }
    const auto kept = m_paragraphs.erase(start, start + replaced);
    m_paragraphs.insert(kept, laidOut.cbegin(), laidOut.cend());
    m_height += after - before;
    m_topsValid = false;
    // Records from the stretch on may have new numbers or wait again, so the search for the first
    // waiting one goes back to the stretch's start.
    m_firstPending = std::min(m_firstPending, size_t(first.blockNumber()));
    while (!isComplete() && m_paragraphs[m_firstPending].laidOut)
        ++m_firstPending;
    return after != before || replaced != int(laidOut.size());
}

EditorTextLayout::Fixed EditorTextLayout::spaceBefore(const QTextBlock &block) const
{
    const QTextBlock previous = block.previous();
    if (!previous.isValid())
        return 0;
    // Neighbouring margins overlap rather than add up: 12 below the previous paragraph and 8 above
    // this one give 12, or 24 at a scale of 2. The first paragraph gets no space, whatever its top
    // margin.
    qreal space = std::max(block.blockFormat().topMargin(), previous.blockFormat().bottomMargin());
    if (space > 0)
        space *= dpiScale();
    return fixed(space);
}

// Breaks the block's text into lines at the current page width, stores them in the block's own
// QTextLayout and returns the record. The caller adds the record to the list and the total.
EditorTextLayout::Paragraph EditorTextLayout::layOut(const QTextBlock &block) const
{
    Paragraph paragraph{spaceBefore(block), 0};
    QTextLayout *lines = block.layout();
    if (!block.isVisible()) {
        lines->clearLayout();
        return paragraph;
    }
    const QTextBlockFormat format = block.blockFormat();
    const Qt::LayoutDirection direction = block.textDirection();
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    option.setAlignment(visualAlignment(
        direction, format.hasProperty(QTextFormat::BlockAlignment) ? format.alignment() : option.alignment()));
    // A page width of 0 or less gives no width to wrap at: 0 leaves lines unbroken, a negative one
    // breaks them just where the text itself asks for it.
    if (format.nonBreakableLines() || pageWidth() == 0)
        option.setWrapMode(QTextOption::NoWrap);
    else if (pageWidth() < 0)
        option.setWrapMode(QTextOption::ManualWrap);
    lines->setTextOption(option);
    // Kept from before the loop, because the option's mode changes inside it: after one overlong
    // line it is WordWrap, and the next overlong line must still be broken.
    const bool wrapsAnywhere = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;

    const qreal scale = dpiScale();
    const Fixed pageLeft = fixed(margin());
    const Fixed left = pageLeft + fixed(format.leftMargin());
    // On a page of 800 with a margin of 10, a left margin of 30 and a right one of 20 put the
    // edges at 40 and 770, a line of 730 pixels.
    const Fixed right = fixed(pageWidth() - margin()) - fixed(format.rightMargin());
    const Fixed indent = fixed(format.textIndent());
    Fixed y = 0;
    Fixed bottom = 0;
    bool firstLine = true;
    lines->beginLayout();
    for (QTextLine line = lines->createLine(); line.isValid(); line = lines->createLine()) {
        line.setLeadingIncluded(true);
        Fixed lineLeft = left;
        Fixed lineRight = right;
        // The text indent applies to the first line alone, on the side where reading starts.
        if (firstLine) {
            (direction == Qt::LeftToRight ? lineLeft += indent : lineRight -= indent);
            firstLine = false;
        }
        line.setLineWidth(real(lineRight - lineLeft));
        if (fixed(line.naturalTextWidth()) > lineRight - lineLeft) {
            // A word wider than the line is broken anywhere.
            if (wrapsAnywhere) {
                option.setWrapMode(QTextOption::WrapAnywhere);
                lines->setTextOption(option);
            }
            line.setLineWidth(std::max(line.naturalTextWidth(), real(lineRight - lineLeft)));
            if (wrapsAnywhere) {
                option.setWrapMode(QTextOption::WordWrap);
                lines->setTextOption(option);
            }
        }
        const LineHeights heights = heightsOf(format, line, scale);
        // Line positions are relative to the paragraph, which place() puts at the document's
        // margin; that margin is therefore taken off again.
        line.setPosition(QPointF(real(lineLeft - pageLeft), real(y - heights.adjustment)));
        bottom = y + heights.bottom;
        y += heights.height;
    }
    lines->endLayout();
    // The last line's ink can end below the place where a next line would start, and the paragraph
    // has to hold it.
    paragraph.height = std::max(y, bottom);
    return paragraph;
}

// Rebuilds the list only when a record changed since the last call. With a margin of 4, a first
// paragraph of 20 and a second with 10 above it, the tops are 4 and 34.
const std::vector<EditorTextLayout::Fixed> &EditorTextLayout::tops() const
{
    if (m_topsValid)
        return m_tops;
    m_tops.resize(m_paragraphs.size());
    Fixed y = fixed(margin());
    for (size_t number = 0; number < m_paragraphs.size(); ++number) {
        y += m_paragraphs[number].spaceBefore;
        m_tops[number] = y;
        y += m_paragraphs[number].height;
    }
    m_topsValid = true;
    return m_tops;
}

qreal EditorTextLayout::place(const QTextBlock &block) const
{
    const int number = block.blockNumber();
    if (number < 0 || size_t(number) >= m_paragraphs.size())
        return 0;
    // Must come before the tops are read, as the real height can shift them.
    layOutOnDemand(number);
    const QPointF position(margin(), real(tops()[size_t(number)]));
    if (block.layout()->position() != position)
        block.layout()->setPosition(position);
    return position.y();
}

int EditorTextLayout::paragraphAt(qreal y) const
{
    const std::vector<Fixed> &all = tops();
    // Finds the last paragraph that starts at or above y: with tops 4, 34 and 64, y = 40 gives
    // number 1, and y = 2 gives 0. The space between two paragraphs thus belongs to the upper one.
    // Where a hidden paragraph shares its top with the next, the later one is found.
    const auto after = std::upper_bound(all.cbegin(), all.cend(), fixed(y));
    return std::max(int(after - all.cbegin()) - 1, 0);
}

void EditorTextLayout::reportSize()
{
    const QSizeF size = documentSize();
    if (size == m_reportedSize)
        return;
    // Stored before the signal, so that a report made while the signal is handled compares with
    // the new size.
    m_reportedSize = size;
    Q_EMIT documentSizeChanged(size);
}

QSizeF EditorTextLayout::documentSize() const
{
    if (m_paragraphs.empty())
        return {};
    // The total height leaves out the document's margins, which are added here for top and bottom.
    return {std::max(pageWidth(), qreal(0)), real(2 * fixed(margin()) + m_height)};
}

int EditorTextLayout::pageCount() const
{
    const qreal pageHeight = document()->pageSize().height();
    if (pageHeight <= 0)
        return 1;
    return int(std::ceil(documentSize().height() / pageHeight));
}

QRectF EditorTextLayout::frameBoundingRect(QTextFrame *) const
{
    return {QPointF(0, 0), documentSize()};
}

QRectF EditorTextLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (m_paragraphs.empty() || !block.isValid() || !block.isVisible())
        return {};
    place(block);
    const QTextLayout *lines = block.layout();
    QRectF rect = lines->boundingRect();
    // The lines' rectangle is relative to the paragraph and need not start at its corner, so it is
    // moved to where place() put the paragraph.
    rect.moveTopLeft(lines->position());
    return rect;
}

void EditorTextLayout::draw(QPainter *painter, const PaintContext &context)
{
    if (m_paragraphs.empty())
        return;
    const QSizeF size = documentSize();
    const QRectF page = QRectF(QPointF(0, 0), size).adjusted(margin(), 0, -margin(), 0);
    const QRectF clip = context.clip.isValid() ? context.clip & page : page;
    const qreal top = context.clip.isValid() ? context.clip.top() : 0;
    const qreal bottom = context.clip.isValid() ? context.clip.bottom() : size.height();
    // A line drawn above its place (a fixed line height) can reach into the paragraph before.
    const int atTop = paragraphAt(top);
    const int firstNumber = std::max(atTop - 1, 0);
    // Tells layOutOnDemand() to hold back its signals until the loop is over.
    m_drawing = true;
    for (QTextBlock block = document()->findBlockByNumber(firstNumber); block.isValid(); block = block.next()) {
        // The paragraph above waits rather than move what is drawn.
        if (block.blockNumber() < atTop && !isLaidOut(block.blockNumber()))
            continue;
        // Placing also lays out a waiting paragraph, so its lines are real before they are drawn.
        if (place(block) > bottom)
            break;
        drawParagraph(painter, context, block, clip);
    }
    m_drawing = false;
}

void EditorTextLayout::drawParagraph(QPainter *painter, const PaintContext &context, const QTextBlock &block,
                                     const QRectF &clip) const
{
    QTextLayout *lines = block.layout();
    const QRectF bounds = lines->boundingRect().translated(lines->position());
    if (!block.isVisible()
        || (context.clip.isValid() && (bounds.bottom() < context.clip.top() || bounds.top() > context.clip.bottom())))
        return;
    const QTextBlockFormat format = block.blockFormat();
    if (const QBrush background = format.background(); background != Qt::NoBrush)
        painter->fillRect(bounds, background);

    const int start = block.position();
    const int length = block.length();
    QList<QTextLayout::FormatRange> selections;
    for (const Selection &selection : context.selections) {
        const int from = selection.cursor.selectionStart() - start;
        const int to = selection.cursor.selectionEnd() - start;
        // Positions are relative to the paragraph, and a selection may start before it or end
        // after it. For a paragraph at 100, a selection from 90 to 110 gives -10 and 10, which
        // overlaps and is kept.
        if (from < length && to > 0 && to > from) {
            // The range is a start and a length, not a start and an end.
            selections.append({from, to - from, selection.format});
        } else if (!selection.cursor.hasSelection() && selection.format.hasProperty(QTextFormat::FullWidthSelection)
                   && block.contains(selection.cursor.position())) {
            const QTextLine line = lines->lineForTextPosition(selection.cursor.position() - start);
            int lineLength = line.textLength();
            if (line.textStart() + lineLength == length - 1)
                ++lineLength; // the paragraph's end
            selections.append({line.textStart(), lineLength, selection.format});
        }
    }

    const QPen pen = painter->pen();
    painter->setPen(context.palette.color(QPalette::Text));
    lines->draw(painter, QPointF(), selections, clip);
    const int cursor = context.cursorPosition;
    // A cursor below -1 stands for a place inside the input method's uncommitted text, coded as
    // -(place + 2): with that text at 10, a cursor of -5 is place 3 and is drawn at 13.
    if ((cursor >= start && cursor < start + length) || (cursor < -1 && !lines->preeditAreaText().isEmpty())) {
        const int inParagraph = cursor < -1 ? lines->preeditAreaPosition() - (cursor + 2) : cursor - start;
        lines->drawCursor(painter, QPointF(), inParagraph, m_cursorWidth);
    }
    painter->setPen(pen);
}

int EditorTextLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    if (m_paragraphs.empty())
        return accuracy == Qt::ExactHit ? -1 : 0;
    bool exact = false;
    const QTextBlock block = document()->findBlockByNumber(paragraphAt(point.y()));
    const int position = hitTestParagraph(block, point, accuracy, &exact);
    if (accuracy == Qt::ExactHit && !exact)
        return -1;
    // The character count includes the final separator, so the last valid cursor position is one
    // less.
    return std::clamp(position, 0, document()->characterCount() - 1);
}

// Finds the position in one paragraph. "exact" is set only where the point falls within a line's
// height, so points above or below the lines count as a miss.
int EditorTextLayout::hitTestParagraph(const QTextBlock &block, const QPointF &point, Qt::HitTestAccuracy accuracy,
                                       bool *exact) const
{
    place(block);
    const QTextLayout *lines = block.layout();
    const QRectF bounds = lines->boundingRect().translated(lines->position());
    if (point.y() < bounds.top())
        return block.position();
    // A point below the paragraph's lines, in the space before the next one, is at the start of the next.
    if (point.y() > bounds.bottom())
        return block.next().isValid() ? block.next().position() : block.position() + block.length() - 1;
    const QPointF inParagraph = point - lines->position();
    int offset = 0;
    for (int number = 0; number < lines->lineCount(); ++number) {
        const QTextLine line = lines->lineAt(number);
        const QRectF rect = line.naturalTextRect();
        if (rect.top() > inParagraph.y()) {
            // Between two lines the offset settles at the boundary: after a line with characters 0
            // to 9 it is 10, and the next line, starting at 10, keeps it there.
            offset = std::min(offset, line.textStart());
        } else if (rect.bottom() <= inParagraph.y()) {
            offset = std::max(offset, line.textStart() + line.textLength());
        } else {
            *exact = rect.left() <= inParagraph.x() && rect.right() >= inParagraph.x();
            // An exact hit asks for the character under the point, a fuzzy one for the nearest gap
            // between characters.
            offset = accuracy == Qt::ExactHit ? line.xToCursor(inParagraph.x(), QTextLine::CursorOnCharacter)
                                              : line.xToCursor(inParagraph.x());
            break;
        }
    }
    return block.position() + offset;
}
