#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

/// The look the inline review views share: the platform colours they use, scaled fonts and the rounded
/// card they are drawn on.
namespace CardStyle {
inline const QColor red(0xFF, 0x3B, 0x30);
inline const QColor orange(0xFF, 0x95, 0x00);
inline const QColor green(0x34, 0xC7, 0x59);
inline const QColor blue(0x00, 0x7A, 0xFF);

/// The colour as a style-sheet value, at the opacity.
QString colorName(const QColor &color, qreal alpha = 1.0);
/// The font at a factor of its size and at the weight.
QFont scaled(QFont font, qreal factor, QFont::Weight weight = QFont::Normal);
/// Draws the widget's whole rectangle as a card with rounded corners of the radius, in the window colour.
void paintCard(QWidget &widget, qreal radius);
} // namespace CardStyle
