/*
 * Holds the shared fonts, animations and colours that the components draw with, as functions
 * without state of their own. The named fonts all go through korvexFont, which scales the
 * application's font, so changing that font moves every style with it. Colours depend on one test
 * of the palette's window colour, whose result callers pass on to korvexTint.
 */
#include "Components/KorvexTokens.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {
/// The size of a text style against the body size; the body is the
/// application's own font.
qreal sizeFactor(KorvexTextStyle style)
{
    // The factors are sizes over a 13-point body, so title2 is 17 points with a 13-point
    // application font and about 13.1 with a 10-point one.
    switch (style) {
    case KorvexTextStyle::largeTitle:
        return 2.0;
    case KorvexTextStyle::title2:
        return 17.0 / 13;
    case KorvexTextStyle::title3:
        return 15.0 / 13;
    case KorvexTextStyle::headline:
    case KorvexTextStyle::body:
        return 1.0;
    case KorvexTextStyle::subheadline:
        return 11.0 / 13;
    case KorvexTextStyle::footnote:
    case KorvexTextStyle::caption2:
        return 10.0 / 13;
    }
    return 1.0;
}
} // namespace

QFont korvexFont(KorvexTextStyle style, QFont::Weight weight)
{
    // A default-constructed font is the application's font, read anew at each call.
    QFont font;
    font.setPointSizeF(font.pointSizeF() * sizeFactor(style));
    // The headline is bold by nature; a lighter weight asked for it still reads
    // as a headline.
    font.setWeight(style == KorvexTextStyle::headline ? std::max(weight, QFont::DemiBold) : weight);
    return font;
}

QFont korvexScaledFont(const QFont &base, qreal factor, QFont::Weight weight)
{
    QFont font = base;
    // A font sized in pixels reports a point size of -1, which selects the pixel branch. There 13
    // pixels at 0.8 give 10.4, rounded to 10, and a result of 0 is raised to 1 because Qt accepts
    // only positive pixel sizes.
    if (base.pointSizeF() > 0)
        font.setPointSizeF(base.pointSizeF() * factor);
    else
        font.setPixelSize(qMax(1, qRound(base.pixelSize() * factor)));
    font.setWeight(weight);
    return font;
}

KorvexAnimation korvexSpring()
{
    return KorvexAnimation::spring(0.35, 0.7);
}

KorvexAnimation korvexSmoothSpring()
{
    return KorvexAnimation::spring(0.3, 1.0);
}

KorvexAnimation korvexSnappySpring()
{
    return KorvexAnimation::spring(0.25, 0.85);
}

KorvexAnimation korvexQuickEase()
{
    return KorvexAnimation::easeOut(0.15);
}

KorvexAnimation korvexPulse()
{
    KorvexAnimation pulse = KorvexAnimation::easeInOut(2.0);
    pulse.repeatsForever = true;
    pulse.autoreverses = true;
    return pulse;
}

KorvexAnimation korvexSlowEase()
{
    return KorvexAnimation::easeInOut(0.6);
}

KorvexAnimation korvexAdaptiveSpring(bool reduced)
{
    return reduced ? KorvexAnimation::easeInOut(0.2) : korvexSpring();
}

QFont korvexBodyMedium()
{
    return korvexFont(KorvexTextStyle::body, QFont::Medium);
}

QFont korvexFootnote()
{
    return korvexFont(KorvexTextStyle::footnote);
}

QFont korvexCaptionSemibold()
{
    return korvexFont(KorvexTextStyle::caption2, QFont::DemiBold);
}

QFont korvexSubheadline()
{
    return korvexFont(KorvexTextStyle::subheadline);
}

QFont korvexFootnoteMedium()
{
    return korvexFont(KorvexTextStyle::footnote, QFont::Medium);
}

bool korvexIsDark(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so a window colour of 127 counts as dark and 128 as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor korvexTint(bool dark, qreal alphaWhenDark, qreal alphaWhenLight)
{
    QColor color = dark ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(dark ? alphaWhenDark : alphaWhenLight);
    return color;
}

namespace {
/// The relative luminance of an sRGB colour, 0 for black to 1 for white.
qreal luminance(const QColor &color)
{
    // Undoes the sRGB transfer curve, since luminance is a sum of linear light and not of stored
    // channel values.
    const auto linear = [](qreal channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white gives exactly 1; green counts most and blue least.
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}
} // namespace

QColor korvexTextColor(const QColor &fill)
{
    constexpr qreal boldTextContrast = 3.0;
    // The contrast ratio is the lighter luminance plus 0.05 over the darker plus 0.05, and white's
    // is 1 + 0.05. Pure red has luminance 0.2126 and gives about 4.0, so its text is white; pure
    // green has 0.7152 and gives about 1.4, so its text is black. The fill's alpha plays no part.
    const qreal againstWhite = 1.05 / (luminance(fill) + 0.05);
    // White wins whenever it reaches the limit, even where black would contrast more, as on pure
    // red with 5.25 against 4.0.
    return againstWhite >= boldTextContrast ? QColor(Qt::white) : QColor(Qt::black);
}
