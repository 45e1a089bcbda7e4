/*
 * Places widgets in rows that wrap at the available width, as words do in a paragraph. arrangeFlow
 * does the geometry without touching a widget, and arrange feeds it the items' current size hints.
 * heightForWidth and setGeometry both go through arrange, so the height promised for a width fits
 * the rows later placed at that width. The layout owns its items until takeAt hands one back.
 */
#include "app/settings/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

FlowArrangement arrangeFlow(const QList<QSizeF> &sizes, qreal spacing, std::optional<qreal> availableWidth)
{
    const qreal width = availableWidth.value_or(std::numeric_limits<qreal>::infinity());
    FlowArrangement arrangement;
    qreal x = 0;
    qreal y = 0;
    qreal rowHeight = 0;
    for (const QSizeF &size : sizes) {
        // With spacing 8 and width 100, items 40, 40 and 30 wide start at 0 and 48; the third
        // would run from 96 to 126, so it opens a new row. Without x > 0 an oversized first item
        // would leave an empty row above it.
        if (x > 0 && x + size.width() > width) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        arrangement.frames.append(QRectF(QPointF(x, y), size));
        rowHeight = std::max(rowHeight, size.height());
        x += size.width() + spacing;
    }
    arrangement.size = QSizeF(width, y + rowHeight);
    return arrangement;
}

FlowLayout::FlowLayout(qreal spacing, QWidget *parent) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    qDeleteAll(m_items);
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // QList::value gives null for an index out of range, which is how Qt's walk over a layout
    // finds the end.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

FlowArrangement FlowLayout::arrange(std::optional<qreal> width) const
{
    QList<QSizeF> sizes;
    for (const QLayoutItem *item : m_items)
        sizes.append(item->sizeHint());
    return arrangeFlow(sizes, m_spacing, width);
}

QSize FlowLayout::sizeHint() const
{
    // The widest row the items could make: all of them on one.
    const FlowArrangement oneRow = arrange(std::nullopt);
    // The arrangement's own width is infinite here, so the width is taken from the frames' right
    // edges, which also leaves out the spacing after the last item.
    qreal width = 0;
    for (const QRectF &frame : oneRow.frames)
        width = std::max(width, frame.right());
    return QSize(int(std::ceil(width)), int(std::ceil(oneRow.size.height())));
}

QSize FlowLayout::minimumSize() const
{
    QSize widest;
    for (const QLayoutItem *item : m_items)
        widest = widest.expandedTo(item->minimumSize());
    return widest;
}

int FlowLayout::heightForWidth(int width) const
{
    return int(std::ceil(arrange(qreal(width)).size.height()));
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const FlowArrangement arrangement = arrange(qreal(rect.width()));
    // Frames are in item order and start at (0, 0), so one index serves both lists and each frame
    // is moved to the rectangle's corner.
    for (qsizetype index = 0; index < m_items.size(); ++index)
        m_items[index]->setGeometry(arrangement.frames[index].translated(rect.topLeft()).toRect());
}
