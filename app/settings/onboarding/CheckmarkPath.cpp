/*
 * Turns a progress value into one or two straight strokes, placed as shares of the box.
 */
#include "app/settings/onboarding/CheckmarkPath.h"

QPainterPath checkmarkPath(qreal progress, const QSizeF &size)
{
    QPainterPath path;
    if (progress <= 0)
        return path;
    const QPointF start(0.25 * size.width(), 0.52 * size.height());
    const QPointF corner(0.42 * size.width(), 0.68 * size.height());
    const QPointF end(0.75 * size.width(), 0.35 * size.height());
    constexpr qreal shortStroke = 0.4;
    path.moveTo(start);
    if (progress <= shortStroke) {
        path.lineTo(start + (progress / shortStroke) * (corner - start));
        return path;
    }
    path.lineTo(corner);
    // At progress 0.7 the long stroke is half drawn, since (0.7 - 0.4) / 0.6 is 0.5.
    path.lineTo(corner + ((progress - shortStroke) / (1 - shortStroke)) * (end - corner));
    return path;
}
