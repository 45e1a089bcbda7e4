#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

/// Small drawn symbols standing for the system symbol names the chart views use: "chart.bar.fill",
/// "chart.line.uptrend.xyaxis", "chart.pie.fill", "chart.dots.scatter", "chart.xyaxis.line", "chart.bar.xaxis" and
/// "xmark.circle.fill".
namespace ChartSymbols {

/// Draws the named symbol in one colour, fitted into the box; an unknown name draws nothing.
void paint(QPainter &painter, const QString &name, const QRectF &box, const QColor &color);
/// The named symbol on a transparent square pixmap of the given side in logical pixels.
QPixmap pixmap(const QString &name, int side, const QColor &color, qreal devicePixelRatio = 1);

} // namespace ChartSymbols
