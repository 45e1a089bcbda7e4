/*
 * Keeps the block views in step with the text. An update parses only a changed text, hands the
 * models to the managers only when a block itself differs, and then places every view from the
 * ranges of the stored parse. Heights also flow back: a table view that changes its height queues
 * one call that gives the text view all table heights, so that it can make room for them.
 */
#include "app/editor/BlockViews.h"

#include "app/editor/BlockMarks.h"
#include "app/editor/FolivoTextView.h"
#include "app/editor/SpanFormats.h"

#include "Equations/EquationAttachmentManager.h"
#include "Images/ImageAttachmentManager.h"
#include "InteractiveCharts/ChartAttachmentManager.h"
#include "InteractiveCharts/ChartAttachmentView.h"
#include "Models/KVMLParser.h"
#include "Tables/TableAttachmentManager.h"

#include <QScrollBar>
#include <QTextDocument>

#include <QTimer>

#include <algorithm>

namespace {
/// The parse without the fenced blocks whose closing fence has text after it on its line: a view would cover
/// that text, so such a block shows as the text it is until the line is mended.
ParseResult withoutCoveringBlocks(ParseResult parse, const QString &text)
{
    // Ranges and models are separate lists joined by id, so a dropped block has to leave both;
    // otherwise a manager would get a model that has no range to place its view by.
    QSet<QUuid> dropped;
    parse.blockRanges.removeIf([&](const BlockRange &block) {
        if (!hasTextAfterClosingFence(text, block.range, block.type))
            return false;
        dropped.insert(block.id);
        return true;
    });
    if (dropped.isEmpty())
        return parse;
    const auto isDropped = [&](const auto &model) { return dropped.contains(model.id); };
    // Equations need no such pass, since hasTextAfterClosingFence never holds for them.
    parse.tables.removeIf(isDropped);
    parse.charts.removeIf(isDropped);
    parse.images.removeIf(isDropped);
    return parse;
}
} // namespace

// The managers are children of this object and it is a child of the view, so destroying the view
// deletes them all.
BlockViews::BlockViews(FolivoTextView *view)
    : QObject(view)
    , m_view(view)
    , m_tables(new TableAttachmentManager(this))
    , m_charts(new ChartAttachmentManager(this))
    , m_images(new ImageAttachmentManager(this))
    , m_equations(new EquationAttachmentManager(nullptr, this))
{
    m_tables->setTextView(view);
    m_charts->setTextView(view);
    m_charts->setTableManager(m_tables);
    m_images->setTextView(view);
    m_equations->setTextView(view);
}

BlockViews::~BlockViews() = default;

void BlockViews::update(const QString &text, qint64 caret)
{
    if (!m_view)
        return;
    // m_parsed makes the first call parse even an empty text, which would otherwise equal the
    // initial m_text and be skipped.
    if (!m_parsed || text != m_text) {
        ParseResult parse = withoutCoveringBlocks(KVMLParser::parse(text), text);
        // Text typed outside the blocks moves them but leaves them as they are: the views keep their models.
        const bool sameBlocks = m_parsed && sameBlockTexts(m_text, m_parse, text, parse);
        // Stored only after the comparison above, because the old ranges are positions in the old
        // text.
        m_text = text;
        m_parse = std::move(parse);
        m_parsed = true;
        if (!sameBlocks)
            sync();
    }
    // These steps run for an unchanged text too, since the caret, font or zoom may have changed
    // alone.
    m_equations->setBodyPointSize(FormatBasis::of(m_view->font(), m_view->palette()).bodyPointSize * m_view->zoom());
    m_equations->setVisibleEquations(equationBlocksAt(m_parse, caret));
    place();
}

void BlockViews::sync()
{
    QWidget *container = m_view->viewport();
    m_tables->syncTables(m_parse.tables, container);
    // The widths and the connections follow the blocks' texts, not every keystroke that moves them.
    m_tableWidths.clear();
    for (const TableAttachmentModel &table : std::as_const(m_parse.tables))
        m_tableWidths.insert(table.id, table.calculatedSize().width());
    for (const QPointer<TableAttachmentView> &view : m_tables->tableViews()) {
        // The same view can come through here on many syncs, and the unique connection keeps its
        // signal from being connected twice. It needs a member function as the slot; a lambda
        // would not work with it.
        if (view)
            connect(view, &TableAttachmentView::fittedHeightChanged, this, &BlockViews::scheduleTableHeights,
                    Qt::UniqueConnection);
    }
    m_charts->syncCharts(m_parse.charts, m_parse.tables, container);
    m_images->setPendingImages(m_pendingImages);
    m_images->syncImages(m_parse.images, container);
    m_equations->syncEquations(m_parse.equations, container);
}

bool BlockViews::sameBlockTexts(const QString &text, const ParseResult &parse, const QString &otherText,
                                const ParseResult &otherParse)
{
    // Equal counts are what allow one index to serve both lists below.
    if (parse.blockRanges.size() != otherParse.blockRanges.size())
        return false;
    for (qsizetype i = 0; i < parse.blockRanges.size(); ++i) {
        const BlockRange &block = parse.blockRanges[i];
        const BlockRange &other = otherParse.blockRanges[i];
        // Each parse must belong to the text passed with it, because sliced requires a range
        // inside its string. Typing two characters before a table at 40 moves it to 42, yet type,
        // id and text still agree, so the blocks count as the same.
        if (block.type != other.type || block.id != other.id
            || QStringView(text).sliced(block.range.location, block.range.length)
                   != QStringView(otherText).sliced(other.range.location, other.range.length))
            return false;
    }
    return true;
}

void BlockViews::place()
{
    if (!m_view || !m_parsed)
        return;
    placeTables(availableTableWidth());
    placeCharts();
    placeImages();
    placeEquations();
}

QSet<QUuid> BlockViews::equationBlocksAt(const ParseResult &parse, qint64 location)
{
    QSet<QUuid> ids;
    for (const BlockRange &block : parse.blockRanges) {
        // A block at 10 with length 8 holds the carets 10 to 18, so a caret just after the closing
        // mark still shows the source.
        if (block.type == BlockType::equation && block.range.location <= location && location <= block.range.end())
            ids.insert(block.id);
    }
    return ids;
}

int BlockViews::availableTableWidth() const
{
    const int inset = qRound(m_view->document()->documentMargin());
    // The inset is taken off both sides. A viewport of 600 with a margin of 4 leaves 600 - 8 - 20
    // = 572; one of 220 would leave 192 and gets the minimum of 200.
    const int width = m_view->viewport()->width() - 2 * inset - tableRightRoom;
    return width <= minimumTableWidth ? minimumTableWidth : width;
}

void BlockViews::placeTables(int availableWidth)
{
    for (const BlockRange &block : m_parse.blockRanges) {
        if (block.type != BlockType::table)
            continue;
        TableAttachmentView *view = m_tables->tableViews().value(block.id);
        const auto modelWidth = m_tableWidths.constFind(block.id);
        if (modelWidth == m_tableWidths.cend() || !view || view->isResizing())
            continue;
        const QPoint origin = m_view->blockViewOrigin(block.range.location);
        // A table is squeezed but never stretched: with 572 available, a model width of 900 gives
        // 572 and one of 300 stays 300.
        const int width = std::min(availableWidth, qRound(*modelWidth));
        view->setFrame(QRect(origin, QSize(width, view->height())));
    }
    // Heights the text view already has are not sent again; without this test every placement
    // would queue another call.
    if (tableHeights() != m_view->tableHeights())
        scheduleTableHeights();
}

QHash<QUuid, qreal> BlockViews::tableHeights() const
{
    QHash<QUuid, qreal> heights;
    const auto &views = m_tables->tableViews();
    for (auto it = views.cbegin(); it != views.cend(); ++it) {
        // A deleted view leaves a null pointer under its id. Leaving it out lets placeholderHeight
        // use the calculated height for an id it does not find.
        if (it.value())
            heights.insert(it.key(), it.value()->height());
    }
    return heights;
}

void BlockViews::scheduleTableHeights()
{
    if (m_tableHeightsQueued)
        return;
    m_tableHeightsQueued = true;
    // The heights are read when the timer fires, so they include changes made after queueing. The
    // flag is cleared first, so that a height change caused by setTableHeights can queue a new
    // call. With this object as context, the call is dropped if the object is destroyed meanwhile.
    QTimer::singleShot(0, this, [this] {
        m_tableHeightsQueued = false;
        if (m_view)
            m_view->setTableHeights(tableHeights());
    });
}

void BlockViews::placeCharts()
{
    for (const BlockRange &block : m_parse.blockRanges) {
        ChartAttachmentView *view = m_charts->chartViews().value(block.id);
        if (block.type == BlockType::chart && view)
            view->move(m_view->blockViewOrigin(block.range.location));
    }
}

void BlockViews::placeImages()
{
    for (const BlockRange &block : m_parse.blockRanges) {
        ImageAttachmentView *view = m_images->imageViews().value(block.id);
        // The pointer test covers a block whose manager has no view for it.
        if (block.type == BlockType::image && view && !view->isResizing())
            view->moveImageTo(m_view->blockViewOrigin(block.range.location));
    }
}

void BlockViews::placeEquations()
{
    for (const BlockRange &block : m_parse.blockRanges) {
        EquationOverlayView *view = m_equations->equationViews().value(block.id);
        if (block.type == BlockType::equation && view)
            view->move(m_view->blockViewOrigin(block.range.location));
    }
}
