#include "Images/ImagePointSize.h"

#include <QImage>

namespace {
constexpr qreal pointsPerMetre = 72 / 0.0254;
} // namespace

QSizeF ImagePointSize::of(const QImage &picture)
{
    const QSizeF pixels(picture.size());
    // A file without a resolution leaves the image at the one every new image gets (the screen's), which says
    // nothing about the picture.
    const QImage fresh(1, 1, QImage::Format_ARGB32);
    const int xDots = picture.dotsPerMeterX();
    const int yDots = picture.dotsPerMeterY();
    if (xDots <= 0 || yDots <= 0 || (xDots == fresh.dotsPerMeterX() && yDots == fresh.dotsPerMeterY()))
        return pixels;
    return QSizeF(pixels.width() * pointsPerMetre / xDots, pixels.height() * pointsPerMetre / yDots);
}
