/*
 * Draws a checkable button as a rounded track with a round knob, at the right when on and at the
 * left when off.
 */
#include "app/settings/SettingsSwitch.h"

#include "Components/KorvexTokens.h"

#include <QPainter>
#include <QPainterPath>

SettingsSwitch::SettingsSwitch(const QString &accessibleName, QWidget *parent) : QAbstractButton(parent)
{
    // Makes QAbstractButton flip the checked state on a click, which paintEvent then reads.
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A switch that cannot be turned shows so.
    if (!isEnabled())
        painter.setOpacity(0.5);
    const bool dark = korvexIsDark(palette());
    // The inset of one pixel keeps the smoothed edge inside the widget.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(track, radius, radius);
    const QColor primary = palette().color(QPalette::WindowText);
    painter.fillPath(shape, isChecked() ? primary : korvexTint(dark, 0.2, 0.12));
    // The knob keeps a gap of 2 all round: a track 22 high gets a knob of 18.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    // When on, the track has the text colour, so the knob takes the window colour to stand out in
    // light and dark palettes.
    painter.setBrush(isChecked() ? palette().color(QPalette::Window) : QColor(Qt::white));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}
