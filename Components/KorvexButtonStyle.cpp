/*
 * Resolves a button's variant, palette, enabled flag and press progress into one value of colours,
 * opacity and scale, and paints its capsule. Each style picks its colours for the light or dark
 * appearance and passes them through one shared helper that fades and scales them. The capsule
 * painting uses only the fill and border, so the caller has to apply opacity and scale to the
 * painter first.
 */
#include "Components/KorvexButtonStyle.h"

#include "Components/KorvexTokens.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace {
constexpr qreal disabledOpacity = 0.5;
constexpr qreal pressedScale = 0.98;
constexpr qreal borderWidth = 1.0;

/// Fades and scales a look for the enabled flag and the press, which runs from
/// 0 to 1.
KorvexButtonLook pressedLook(KorvexButtonLook look, bool enabled, qreal pressed, qreal pressedOpacity)
{
    // With pressedOpacity 0.8 and the press halfway at 0.5, the opacity is 1 - 0.2 * 0.5 = 0.9 and
    // the scale 0.99. Being disabled replaces the opacity only; the scale still follows the press.
    look.opacity = enabled ? 1 - (1 - pressedOpacity) * pressed : disabledOpacity;
    look.scale = 1 - (1 - pressedScale) * pressed;
    return look;
}

QPainterPath capsule(const QRectF &rect)
{
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}
} // namespace

KorvexButtonLook KorvexPrimaryButtonStyle::look(const QPalette &palette, bool enabled, qreal pressed)
{
    const bool dark = korvexIsDark(palette);
    const QColor ink = dark ? QColor(Qt::black) : QColor(Qt::white);
    const QColor pill = dark ? QColor(Qt::white) : QColor(Qt::black);
    return pressedLook({.label = ink, .fill = pill, .border = {}}, enabled, pressed, 0.8);
}

KorvexButtonLook KorvexSecondaryButtonStyle::look(const QPalette &palette, bool enabled, qreal pressed)
{
    const bool dark = korvexIsDark(palette);
    // The Active group is named so that a disabled button or an inactive window doesn't change the
    // label's colour; the opacity alone shows the disabled state.
    return pressedLook({.label = palette.color(QPalette::Active, QPalette::WindowText),
                        .fill = korvexTint(dark, 0.08, 0.03),
                        .border = korvexTint(dark, 0.2, 0.1)},
                       enabled, pressed, 0.7);
}

KorvexButtonLook korvexButtonLook(KorvexButtonVariant variant, const QPalette &palette, bool enabled, qreal pressed)
{
    return variant == KorvexButtonVariant::primary ? KorvexPrimaryButtonStyle::look(palette, enabled, pressed)
                                                   : KorvexSecondaryButtonStyle::look(palette, enabled, pressed);
}

void paintKorvexCapsule(QPainter &painter, const QRectF &rect, const KorvexButtonLook &look)
{
    painter.fillPath(capsule(rect), look.fill);
    if (!look.border.isValid())
        return;
    QPen pen(look.border, borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // The stroke is centred on its path, so an inset of half its width keeps it inside the
    // rectangle. The radius follows the inset: 22 for a 44-high fill, 21.5 for its border.
    painter.strokePath(capsule(rect.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2)),
                       pen);
}
