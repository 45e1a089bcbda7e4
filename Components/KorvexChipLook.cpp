/*
 * Paints a chip's capsule for its selected or unselected state and returns the colour in which the
 * caller should draw the content.
 */
#include "Components/KorvexChipLook.h"

#include "Components/KorvexTokens.h"

#include <QPainter>
#include <QPalette>

QColor korvexPaintChip(QPainter &painter, const QRectF &rect, bool selected, const QPalette &palette)
{
    // This hint and the brush and pen set below stay on the painter after the return.
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = korvexIsDark(palette);
    // The border's line lies inside the edge: its centre half a point in.
    const QRectF capsule = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    // A rectangle 32 high gives a capsule 31 high with radius 15.5.
    const qreal radius = capsule.height() / 2;
    QColor foreground;
    if (selected) {
        painter.setBrush(dark ? Qt::white : Qt::black);
        painter.setPen(Qt::NoPen);
        foreground = dark ? Qt::black : Qt::white;
    } else {
        painter.setBrush(korvexTint(dark, 0.06, 0.03));
        painter.setPen(QPen(korvexTint(dark, 0.20, 0.10), 1));
        foreground = palette.color(QPalette::WindowText);
    }
    painter.drawRoundedRect(capsule, radius, radius);
    return foreground;
}
