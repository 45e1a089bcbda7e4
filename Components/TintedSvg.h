#pragma once

#include <QByteArray>
#include <QColor>
#include <QPixmap>

/// A square picture of an SVG whose shapes are drawn in "currentColor", drawn in the colour (its alpha as the
/// painter's opacity) at the size in device-independent pixels; empty when the SVG cannot be read.
QPixmap tintedSvgPixmap(QByteArray svg, int size, const QColor &colour, qreal devicePixelRatio);
