#pragma once

#include <QColor>
#include <QImage>
#include <QString>

/// Draws typeset formulas and plain source text into images at twice their size in points (device pixel ratio 2), so
/// that they stay sharp on high-density screens.
namespace EquationImage {
/// The pixel ratio of every image made here.
inline constexpr qreal scale = 2.0;

/// The pixels of one em of a font of the point size, at the screen's logical resolution.
qreal emPixels(qreal fontSize);
/// An SVG made by the TeX helper, its "currentColor" replaced by the colour (the colour's alpha becomes the opacity),
/// drawn on a transparent image; one em of the SVG's view box (1000 units) takes emPixels. A null image when the SVG
/// cannot be read or is empty. Safe on any thread, so that large formulas are drawn away from the UI thread.
QImage fromSvg(const QString &svg, qreal emPixels, const QColor &color);
/// The text on one line in the system font of the point size, medium weight, in the colour, on a transparent image. A
/// null image for an empty text.
QImage ofText(const QString &text, qreal fontSize, const QColor &color);
} // namespace EquationImage
