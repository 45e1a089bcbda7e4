/*
 * Works out handle positions, hits and drag results from the values passed in, without any state.
 * Drawing and hit testing both place the handles with corner, so they agree. resizedFrame expects
 * the movement since the press, not since the last move.
 */
#include "Images/ImageResize.h"

#include <QtMath>

#include <algorithm>

namespace {
bool isLeft(ResizeHandle handle)
{
    return handle == ResizeHandle::topLeft || handle == ResizeHandle::bottomLeft;
}

bool isTop(ResizeHandle handle)
{
    return handle == ResizeHandle::topLeft || handle == ResizeHandle::topRight;
}
} // namespace

QPointF ImageResize::corner(const QRectF &rect, ResizeHandle handle)
{
    return QPointF(isLeft(handle) ? rect.left() : rect.right(), isTop(handle) ? rect.top() : rect.bottom());
}

std::optional<ResizeHandle> ImageResize::handleAt(const QRectF &rect, const QPointF &point)
{
    const QPointF half(handleHitSize / 2, handleHitSize / 2);
    // On a small picture the squares can overlap; the first match in the order of handles wins.
    for (const ResizeHandle handle : handles) {
        const QPointF centre = corner(rect, handle);
        if (QRectF(centre - half, centre + half).contains(point))
            return handle;
    }
    return std::nullopt;
}

qreal ImageResize::aspectRatio(const QSizeF &originalSize)
{
    return originalSize.height() > 0 ? originalSize.width() / originalSize.height() : 1.0;
}

QRectF ImageResize::resizedFrame(ResizeHandle handle, const QRectF &startFrame, const QPointF &delta,
                                 const QSizeF &originalSize)
{
    const qreal ratio = aspectRatio(originalSize);
    // Dragging away from the opposite corner grows the side: leftward for left handles, upward for top ones.
    const qreal widthGrowth = isLeft(handle) ? -delta.x() : delta.x();
    const qreal heightGrowth = isTop(handle) ? -delta.y() : delta.y();
    qreal width = 0;
    qreal height = 0;
    if (qAbs(delta.y()) >= qAbs(delta.x()) * ratio) {
        height = startFrame.height() + heightGrowth;
        width = height * ratio;
    } else {
        width = startFrame.width() + widthGrowth;
        height = width / ratio;
    }
    width = std::max(width, minimumSide);
    height = std::max(height, minimumSide);
    // Uses the clamped sides, so the opposite corner stays put. At ratio 2, with minimumSide below
    // 115, dragging topLeft by (-30, -10) from 200 x 100 at (0, 0) gives 230 x 115 at (-30, -15):
    // the right and bottom edges stay at 200 and 100.
    const qreal x = isLeft(handle) ? startFrame.x() + startFrame.width() - width : startFrame.x();
    const qreal y = isTop(handle) ? startFrame.y() + startFrame.height() - height : startFrame.y();
    return QRectF(x, y, width, height);
}
