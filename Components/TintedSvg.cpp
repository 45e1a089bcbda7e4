/*
 * Recolours an SVG by text replacement, then renders it to a square pixmap.
 */
#include "Components/TintedSvg.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap tintedSvgPixmap(QByteArray svg, int size, const QColor &colour, qreal devicePixelRatio)
{
    // The hex name leaves out alpha, so the painter's opacity has to supply it.
    svg.replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    // Size 24 at ratio 2 allocates 48 by 48 pixels, while painting keeps to 24 by 24 units.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setOpacity(colour.alphaF());
    renderer.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}
