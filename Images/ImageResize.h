#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>

/// A corner of an image block by which it is resized.
enum class ResizeHandle { topLeft, topRight, bottomLeft, bottomRight };

/// The geometry of resizing an image block by a corner, with the picture's aspect ratio kept.
namespace ImageResize {
/// The drawn size of a handle.
constexpr qreal handleSize = 8;
/// The side of a handle's hit square, and how far a selected block's hit area reaches past its edges.
constexpr qreal handleHitSize = 16;
/// The smallest width and height a resize gives.
constexpr qreal minimumSide = 50;

/// Every handle, in the order they are drawn and hit-tested.
constexpr std::array<ResizeHandle, 4> handles{ResizeHandle::topLeft, ResizeHandle::topRight, ResizeHandle::bottomLeft,
                                              ResizeHandle::bottomRight};

/// The corner of the rectangle the handle sits on.
QPointF corner(const QRectF &rect, ResizeHandle handle);
/// The first handle, in handle order, whose hit square (handleHitSize wide, centred on its corner) holds the
/// point; none when no square does.
std::optional<ResizeHandle> handleAt(const QRectF &rect, const QPointF &point);
/// Width over height of the picture, or 1 when its height is not above 0.
qreal aspectRatio(const QSizeF &originalSize);

/// The frame after dragging the handle by delta (y downward) from where the drag began, in the coordinates of
/// the block's parent. The drag is led by its height when |dy| >= |dx| × ratio, else by its width; the other
/// side follows the ratio, then each side is raised to minimumSide on its own (dropping the ratio there). The
/// corner opposite the handle stays where it was.
QRectF resizedFrame(ResizeHandle handle, const QRectF &startFrame, const QPointF &delta, const QSizeF &originalSize);
} // namespace ImageResize
