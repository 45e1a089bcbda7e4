#pragma once

#include "Components/KorvexAnimation.h"

#include <QColor>
#include <QFont>

class QPalette;

/// The text styles of the application's screens, from the largest to the
/// smallest.
enum class KorvexTextStyle { largeTitle, title2, title3, headline, body, subheadline, footnote, caption2 };

/// The font of a text style in a weight, sized from the application's body
/// font.
QFont korvexFont(KorvexTextStyle style, QFont::Weight weight = QFont::Normal);
/// The base font at factor times its size, in points or, for a font sized in pixels, in whole pixels (at least
/// one), in the weight.
QFont korvexScaledFont(const QFont &base, qreal factor, QFont::Weight weight = QFont::Normal);

/// Spring of 0.35 s response and 0.7 damping: a lively move with a little
/// overshoot.
KorvexAnimation korvexSpring();
/// Spring of 0.3 s response and damping 1, which never overshoots; the text
/// field's focus change.
KorvexAnimation korvexSmoothSpring();
/// Spring of 0.25 s response and 0.85 damping; the press of the button styles.
KorvexAnimation korvexSnappySpring();
/// Ease-out curve of 0.15 s.
KorvexAnimation korvexQuickEase();
/// Ease-in-out curve of 2 s, repeated forever, going back and forth.
KorvexAnimation korvexPulse();
/// Ease-in-out curve of 0.6 s.
KorvexAnimation korvexSlowEase();
/// An ease-in-out curve of 0.2 s when motion is to be reduced, korvexSpring
/// otherwise.
KorvexAnimation korvexAdaptiveSpring(bool reduced);

/// The colour of text drawn on the fill: white while it keeps a contrast of at least 3:1 with the fill (enough
/// for the bold text of buttons and badges), else black.
QColor korvexTextColor(const QColor &fill);

/// The height of large controls.
constexpr qreal korvexLargeControlHeight = 48;
/// The height of KorvexButton.
constexpr qreal korvexControlHeight = 44;

/// Body text, medium weight.
QFont korvexBodyMedium();
/// Footnote text, regular weight.
QFont korvexFootnote();
/// The smaller caption text, semibold.
QFont korvexCaptionSemibold();
/// Subheadline text, regular weight.
QFont korvexSubheadline();
/// Footnote text, medium weight.
QFont korvexFootnoteMedium();

/// Whether a palette is the dark appearance: its window colour is dark.
bool korvexIsDark(const QPalette &palette);
/// White at alphaWhenDark in the dark appearance, black at alphaWhenLight in
/// the light one: the fills and borders that sit on glass.
QColor korvexTint(bool dark, qreal alphaWhenDark, qreal alphaWhenLight);
