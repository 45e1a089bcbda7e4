#include "Images/ImagePointSize.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal metresPerInch = 0.0254;
constexpr qreal pointsPerInch = 72;

/// Whole dots per inch: files keep whole dots per metre, so 72 dpi comes back as 2835, a hair over 72.
qreal dotsPerInch(int dotsPerMetre)
{
    return std::max<qreal>(1, std::round(dotsPerMetre * metresPerInch));
}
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
    return QSizeF(pixels.width() * pointsPerInch / dotsPerInch(xDots),
                  pixels.height() * pointsPerInch / dotsPerInch(yDots));
}
