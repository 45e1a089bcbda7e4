#pragma once

#include <QSizeF>

class QImage;

namespace ImagePointSize {
/// The picture's size in points (1/72 inch) from its pixels and its own resolution: a 144-dpi picture is half
/// its pixel size. A picture that carries no resolution counts as 72 dpi, so that a point is a pixel.
QSizeF of(const QImage &picture);
} // namespace ImagePointSize
