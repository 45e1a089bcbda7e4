#include "app/export-views/PageSizeChip.h"

#include "Components/KorvexChipLook.h"

#include <QPainter>

namespace {

constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 10;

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
    const QColor label = korvexPaintChip(painter, QRectF(rect()), m_selected, palette());
    painter.setPen(label);
    painter.setFont(labelFont());
    painter.drawText(rect(), Qt::AlignCenter, text());
}
