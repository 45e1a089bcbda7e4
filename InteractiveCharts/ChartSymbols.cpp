/*
 * Draws a fixed set of named glyphs from coordinates in a unit square, so that one description
 * serves any size. paint looks the name up in a table, maps the unit square onto the centred
 * square that fits the box, sets pen and brush to the one colour and runs the drawing. pixmap
 * takes the same path on a transparent image. The drawings may change pen and brush freely,
 * because paint saves and restores the painter around them.
 */
#include "InteractiveCharts/ChartSymbols.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <functional>

namespace {

/// A symbol drawn in a unit square (0 to 1 on both axes, y downwards) with the painter's pen and brush.
using UnitDrawing = std::function<void(QPainter &)>;

// In unit-square terms, so it scales with the symbol: at a side of 16 a line is 1.6 wide.
constexpr qreal strokeWidth = 0.1;

void barsFilled(QPainter &painter)
{
    // With the pen left on, each bar would grow by half the stroke width, 0.05, on every side.
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0.05, 0.55, 0.22, 0.4), 0.04, 0.04);
    painter.drawRoundedRect(QRectF(0.39, 0.3, 0.22, 0.65), 0.04, 0.04);
    painter.drawRoundedRect(QRectF(0.73, 0.05, 0.22, 0.9), 0.04, 0.04);
}

// Leaves the brush off on return, which axisLine relies on.
void axes(QPainter &painter)
{
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QList<QPointF>{{0.05, 0.05}, {0.05, 0.95}, {0.95, 0.95}});
}

void lineUptrend(QPainter &painter)
{
    axes(painter);
    painter.drawPolyline(QList<QPointF>{{0.2, 0.75}, {0.45, 0.5}, {0.6, 0.62}, {0.9, 0.2}});
}

void pieFilled(QPainter &painter)
{
    painter.setPen(Qt::NoPen);
    // Three quarters of a disc, and the last quarter set slightly apart.
    painter.drawPie(QRectF(0.05, 0.1, 0.85, 0.85), 90 * 16, 270 * 16);
    // Qt counts pie angles in sixteenths of a degree, counter-clockwise from three o'clock, so
    // this is the top right quarter. Its box lies 0.07 further right and 0.07 higher than the one
    // above, which makes the gap.
    painter.drawPie(QRectF(0.12, 0.03, 0.85, 0.85), 0, 90 * 16);
}

void dotsScatter(QPainter &painter)
{
    painter.setPen(Qt::NoPen);
    for (const QPointF &dot :
         {QPointF(0.2, 0.75), QPointF(0.4, 0.45), QPointF(0.65, 0.6), QPointF(0.8, 0.2), QPointF(0.25, 0.3)})
        painter.drawEllipse(dot, 0.09, 0.09);
}

void axisLine(QPainter &painter)
{
    axes(painter);
    QPainterPath wave(QPointF(0.15, 0.7));
    wave.cubicTo(QPointF(0.35, 0.2), QPointF(0.6, 0.9), QPointF(0.9, 0.3));
    // drawPath would fill the area between the wave and its chord if axes had not switched the
    // brush off.
    painter.drawPath(wave);
}

void barsOnAxis(QPainter &painter)
{
    // Drawn before the pen is dropped. The line's upper edge is at 0.9 and the bars end at 0.85,
    // which leaves a gap of 0.05.
    painter.drawLine(QPointF(0.02, 0.95), QPointF(0.98, 0.95));
    painter.setPen(Qt::NoPen);
    painter.drawRect(QRectF(0.12, 0.5, 0.18, 0.35));
    painter.drawRect(QRectF(0.41, 0.2, 0.18, 0.65));
    painter.drawRect(QRectF(0.7, 0.38, 0.18, 0.47));
}

void crossInCircle(QPainter &painter)
{
    QPainterPath disc;
    disc.addEllipse(QRectF(0, 0, 1, 1));
    QPainterPath cross(QPointF(0.33, 0.33));
    cross.lineTo(0.67, 0.67);
    cross.moveTo(0.67, 0.33);
    cross.lineTo(0.33, 0.67);
    // A path of open lines has no area to subtract, so the stroker first turns the cross into an
    // outline 0.12 wide.
    QPainterPathStroker crossStroke;
    crossStroke.setWidth(0.12);
    crossStroke.setCapStyle(Qt::RoundCap);
    // The cross is cut out of the disc.
    painter.setPen(Qt::NoPen);
    painter.drawPath(disc.subtracted(crossStroke.createStroke(cross)));
}

UnitDrawing drawingFor(const QString &name)
{
    static const QHash<QString, UnitDrawing> drawings{
        {QStringLiteral("chart.bar.fill"), barsFilled},
        {QStringLiteral("chart.line.uptrend.xyaxis"), lineUptrend},
        {QStringLiteral("chart.pie.fill"), pieFilled},
        {QStringLiteral("chart.dots.scatter"), dotsScatter},
        {QStringLiteral("chart.xyaxis.line"), axisLine},
        {QStringLiteral("chart.bar.xaxis"), barsOnAxis},
        {QStringLiteral("xmark.circle.fill"), crossInCircle},
    };
    // An unknown name gives an empty function, which paint tests for before calling.
    return drawings.value(name);
}

} // namespace

namespace ChartSymbols {

void paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &color)
{
    const UnitDrawing drawing = drawingFor(name);
    if (!drawing)
        return;
    const qreal side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Translating before scaling keeps the offset in the caller's units. A box 30 by 16 gives a
    // side of 16, starting 7 from the left edge.
    painter.translate(box.center() - QPointF(side / 2, side / 2));
    painter.scale(side, side);
    painter.setPen(QPen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(color);
    drawing(painter);
    painter.restore();
}

QPixmap pixmap(const QString &name, int side, const QColor &color, qreal devicePixelRatio)
{
    // The image is sized in device pixels: side 16 at ratio 2 gives 32 by 32. Setting the ratio
    // lets the painter below go on in logical units.
    QPixmap image(QSize(side, side) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, so it must be cleared before the symbol is drawn over
    // it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, name, QRectF(0, 0, side, side), color);
    return image;
}

} // namespace ChartSymbols
