/*
 * Turns colours into style-sheet text, derives fonts from a given one and paints the card
 * background, all without state.
 */
#include "app/suggestions/CardStyle.h"

#include <QPainter>
#include <QWidget>

namespace CardStyle {
QString colorName(const QColor &color, qreal alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

QFont scaled(QFont font, qreal factor, QFont::Weight weight)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

void paintCard(QWidget &widget, qreal radius)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(widget.palette().color(QPalette::Mid));
    painter.setBrush(widget.palette().color(QPalette::Window));
    // The inset of half a pixel keeps the one-pixel outline inside the widget: at a width of 100
    // it runs from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
} // namespace CardStyle
