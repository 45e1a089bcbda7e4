#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QPalette;

/// The two looks of the application's buttons.
enum class KorvexButtonVariant { primary, secondary };

/// What a button style draws for one state of a button: the label's colour, the
/// capsule behind it and how the whole button is faded and scaled about its
/// centre.
struct KorvexButtonLook
{
    QColor label;
    QColor fill;
    /// The capsule's 1-wide border, drawn inside its edge; none when invalid.
    QColor border;
    qreal opacity = 1.0;
    qreal scale = 1.0;

    friend bool operator==(const KorvexButtonLook &, const KorvexButtonLook &) = default;
};

/// The primary style: a black pill with a white label in the light appearance,
/// a white pill with a black label in the dark one.
class KorvexPrimaryButtonStyle
{
public:
    /// The look for a state; pressed runs from 0 (up) to 1 (down) as the press
    /// animates. A disabled button is at half opacity however it is pressed.
    static KorvexButtonLook look(const QPalette &palette, bool enabled, qreal pressed);
};

/// The secondary style: the label in the standard text colour on a faint
/// capsule with a thin border.
class KorvexSecondaryButtonStyle
{
public:
    /// As KorvexPrimaryButtonStyle::look.
    static KorvexButtonLook look(const QPalette &palette, bool enabled, qreal pressed);
};

/// The look of the variant's style.
KorvexButtonLook korvexButtonLook(KorvexButtonVariant variant, const QPalette &palette, bool enabled, qreal pressed);

/// Draws the capsule of a look (fill, then border) in the rectangle: a rounded
/// rectangle whose corner radius is half its shorter side.
void paintKorvexCapsule(QPainter &painter, const QRectF &rect, const KorvexButtonLook &look);
