/*
 * Paints a page-size choice as a capsule whose colours follow its selected flag and the darkness
 * of the palette. A click does not change the flag here: the owner listens to clicked and calls
 * setSelected.
 */
#include "app/export-views/PageSizeChip.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 10;

// Judges by contrast, not by a fixed threshold: text of lightness 230 on a window of 30 is dark.
// Equal values count as light.
bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::WindowText).lightness() > palette.color(QPalette::Window).lightness();
}

} // namespace

PageSizeChip::PageSizeChip(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
}

void PageSizeChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // The selected label is bolder and usually wider, so the size hint changes with the flag.
    updateGeometry();
    update();
    Q_EMIT isSelectedChanged(selected);
}

QFont PageSizeChip::labelFont() const
{
    QFont font = this->font();
    font.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    return font;
}

QSize PageSizeChip::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void PageSizeChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark(palette());
    // A pen one pixel wide straddles its outline; the half-pixel inset keeps the border inside the
    // widget. An 80 by 36 chip gives a capsule of 79 by 35 with a radius of 17.5.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    QColor fill;
    QColor label;
    if (m_selected) {
        fill = dark ? Qt::white : Qt::black;
        label = dark ? Qt::black : Qt::white;
        painter.setPen(Qt::NoPen);
    } else {
        fill = dark ? QColor(255, 255, 255, 15) : QColor(0, 0, 0, 8);
        label = palette().color(QPalette::WindowText);
        painter.setPen(QPen(dark ? QColor(255, 255, 255, 51) : QColor(0, 0, 0, 26), 1));
    }
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, radius, radius);
    painter.setPen(label);
    // The same font sizeHint measures with, so the label fits the capsule.
    painter.setFont(labelFont());
    painter.drawText(rect(), Qt::AlignCenter, text());
}
